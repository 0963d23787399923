#include <dlfcn.h>

#include "platform/libraries/alsa_calls.h"
#include "platform/libraries/pulse_calls.h"
#include "platform/libraries/sdl_calls.h"

namespace platform {

namespace {

// Fills `calls` from the library of that name; false when it cannot be
// loaded or lacks an entry. The library stays loaded for the run.
template <class Calls, class Fill>
bool load(const char* soname, Calls& calls, Fill fill) {
  // Every symbol bound now, on whichever thread loads it first, so no call
  // later stops to look one up.
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  return fill(library, calls);
}

template <class Slot>
bool find(void* library, const char* name, Slot& slot) {
  slot = reinterpret_cast<Slot>(dlsym(library, name));
  return slot != nullptr;
}

// ALSA's messages would garble the screen.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

const SdlCalls* sdl_library() {
  static SdlCalls calls;
  static const bool loaded = load("libSDL2-2.0.so.0", calls, [](void* library, SdlCalls& c) {
    bool all = true;
#define MIRODANE_SDL_FIND(name) all = find(library, #name, c.name) && all;
    MIRODANE_SDL_CALLS(MIRODANE_SDL_FIND)
#undef MIRODANE_SDL_FIND
    return all;
  });
  return loaded ? &calls : nullptr;
}

const PulseCalls* pulse_library() {
  static PulseCalls calls;
  static const bool loaded = load("libpulse.so.0", calls, [](void* library, PulseCalls& c) {
    bool all = true;
#define MIRODANE_PULSE_FIND(name) all = find(library, #name, c.name) && all;
    MIRODANE_PULSE_CALLS(MIRODANE_PULSE_FIND)
#undef MIRODANE_PULSE_FIND
    return all;
  });
  return loaded ? &calls : nullptr;
}

const AlsaCalls* alsa_library() {
  static AlsaCalls calls;
  static const bool loaded = load("libasound.so.2", calls, [](void* library, AlsaCalls& c) {
    bool all = true;
#define MIRODANE_ALSA_FIND(name) all = find(library, #name, c.name) && all;
    MIRODANE_ALSA_CALLS(MIRODANE_ALSA_FIND)
#undef MIRODANE_ALSA_FIND
    if (all) c.snd_lib_error_set_handler(quiet_alsa);
    return all;
  });
  return loaded ? &calls : nullptr;
}

}  // namespace platform
