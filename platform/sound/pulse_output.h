// The sound server's output (PulseAudio, or PipeWire's pulse layer): the same
// tone renderer as the SDL device, with the server's own stream timing saying
// when each sample is heard. Opened by the chooser (audio.h).
#pragma once

#include <memory>

#include "music/playback.h"
#include "platform/sound/output.h"

namespace platform {

// Null when no server answers (none running, or it refuses the stream); the
// chooser then goes on to SDL.
std::unique_ptr<AudioOutput> open_pulse_output(music::Playback& playback);

}  // namespace platform
