// The SDL device output: the tone renderer in SDL2's audio callback, the
// playback tick counted from the samples.
#pragma once

#include <memory>
#include <thread>

#include "music/playback.h"
#include "platform/sound/output.h"

namespace platform {

// Loads SDL with ALSA's and SDL's messages silenced (they would garble the
// screen). False when SDL is not there.
bool load_sdl_quietly();

// The device output, attached to playback, when SDL's audio opens a device
// that keeps time (not the dummy driver). Null otherwise, and SDL's audio is
// being shut down on `quitting` (joinable) or already is.
std::unique_ptr<AudioOutput> open_sdl_output(music::Playback& playback, std::thread& quitting);

}  // namespace platform
