// The sound card through ALSA directly, for a machine with no sound server:
// the same tone renderer as the other outputs, on a writer thread of its own,
// with ALSA's own delay (snd_pcm_delay) saying when each sample is heard.
// Internal to platform/sound/audio.cpp's chooser.
#pragma once

#include <memory>

#include "music/playback.h"
#include "platform/sound/audio.h"

namespace platform {

// Null when libasound is missing or the device (ALSA's name for it) cannot be
// opened at once (none, or busy) or within half a second (a plugin held by a
// server that stopped answering); the chooser then goes on to SDL.
std::unique_ptr<AudioOutput> open_alsa_output(music::Playback& playback,
                                              const char* device = "default");

}  // namespace platform
