// libasound's entry points as the direct ALSA output calls them, looked up
// when the drill first needs the sound card (see sdl_calls.h for why).
//
//   if (!alsa_library()) ...no libasound here...;
//   alsa().snd_pcm_open(...);
#pragma once

#include <alsa/asoundlib.h>

// Every libasound call the platform layer makes; a missing one makes the table null.
#define MIRODANE_ALSA_CALLS(X)                                                            \
  X(snd_lib_error_set_handler) X(snd_pcm_close) X(snd_pcm_delay) X(snd_pcm_drop)          \
  X(snd_pcm_open) X(snd_pcm_prepare) X(snd_pcm_recover) X(snd_pcm_set_params)             \
  X(snd_pcm_state) X(snd_pcm_wait) X(snd_pcm_writei)

namespace platform {

struct AlsaCalls {
#define MIRODANE_ALSA_SLOT(name) decltype(&::name) name = nullptr;
  MIRODANE_ALSA_CALLS(MIRODANE_ALSA_SLOT)
#undef MIRODANE_ALSA_SLOT
};

// Loads the library on the first call (any thread; later calls wait for the
// first), its messages silenced. Null when libasound is not installed or
// lacks a call above.
const AlsaCalls* alsa_library();

// The table, once alsa_library() has answered non-null.
inline const AlsaCalls& alsa() { return *alsa_library(); }

}  // namespace platform
