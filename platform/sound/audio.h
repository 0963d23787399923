// The chooser: which sound output (output.h) a run gets. The sound server
// first, as it says when each sample is heard, unless SDL_AUDIODRIVER names
// an SDL driver; then an SDL device that keeps time (sdl_output.h), its tick
// counted from the samples in the device's callback; else the clock output
// (clock_output.h), whose ticks come on the steady clock with the same timing
// and no sound. Each opens attached to playback:
//
//   music::Playback playback;
//   auto audio = platform::open_audio_at_first_start(playback, no_ticker);
//   playback.program_start();
//   ...
//   playback.program_end();
//   audio->close();
//
// After a second with playback stopped the SDL device is closed, so an idle
// drill costs nothing, and the next start opens it again; should that fail,
// the ticks of that run come from the steady clock. Nothing is ever printed:
// ALSA's and SDL's messages are silenced. SDL_AUDIODRIVER=disk with
// SDL_DISKAUDIOFILE records the exact samples (SDL_DISKAUDIODELAY=0 renders
// faster than real time, and the waits then take no real time either); SDL
// opens that file anew at every open of the device, so a recording that
// outlasts a second of silence goes to a FIFO with a reader, not to a
// regular file.
#pragma once

#include <functional>
#include <memory>

#include "music/playback.h"
#include "platform/sound/output.h"

namespace platform {

// Null when not even the clock output's keeper thread can be had (thread or
// memory limits): the caller reports that playback's resources are missing.
std::unique_ptr<AudioOutput> open_audio(music::Playback& playback);

// The drill's way: the sound libraries are loaded now on a thread of their
// own, and the output is opened when playback first starts, so nothing of the
// sound device stands between the start and the first card. When the ticker
// turns out not to be had at that start, `no_ticker` is called (it raises the
// run-time error; the start then does not return). Null as open_audio().
std::unique_ptr<AudioOutput> open_audio_at_first_start(music::Playback& playback,
                                                       std::function<void()> no_ticker);

}  // namespace platform
