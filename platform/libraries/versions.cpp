/*
 * Builds the version strings, asking SDL through its run-time table and ncurses by a direct call.
 */
#include "platform/libraries/versions.h"

#include "platform/libraries/sdl_calls.h"
#include <curses.h>

namespace platform {

std::string sound_library_version() {
  // This check must come first: sdl() dereferences the same pointer.
  if (sdl_library() == nullptr) return "SDL (not installed)";
  SDL_version linked;
  sdl().SDL_GetVersion(&linked);
  return "SDL " + std::to_string(linked.major) + "." + std::to_string(linked.minor) + "." +
         std::to_string(linked.patch);
}

std::string terminal_library_version() { return curses_version(); }

}  // namespace platform
