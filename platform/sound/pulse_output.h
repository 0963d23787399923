// The sound server's output (PulseAudio, or PipeWire's pulse layer): the same
// tone renderer as the SDL device, with the server's own stream timing saying
// when each sample is heard. Opened by the chooser (audio.h).
//
// A server that goes away, stops answering, or comes only after the drill
// started is asked again at each tune start; meanwhile the ticks run in
// silence on the steady clock. Between tunes the stream is let go after a
// second of silence (the connection stays), so the server can sleep.
#pragma once

#include <memory>
#include <thread>

#include "music/playback.h"
#include "platform/sound/output.h"

namespace platform {

// Main thread, both. Null when no server answers (none running, or it refuses the connection)
// and `keep_without_server` is false; the chooser then goes on to SDL. Kept,
// the output runs silently until a server answers at a tune start. A server
// that neither answers nor refuses within a tenth of a second (a stopped
// one) is kept as one that will answer later. `join_at_close` (SDL's audio
// being shut down, say) is joined when the output closes.
std::unique_ptr<AudioOutput> open_pulse_output(music::Playback& playback,
                                               bool keep_without_server = false,
                                               std::thread join_at_close = {});

// True when a server's socket takes the connection but the server does not
// answer within a tenth of a second: SDL's own sound-server paths would
// hang on it. Blocks for at most that long.
bool pulse_server_stalled();

}  // namespace platform
