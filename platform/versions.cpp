/*
 * Reports the SDL and curses versions from the libraries loaded at run time, not from the headers
 * compiled against.
 */
#include "platform/versions.h"

#include <SDL.h>
#include <curses.h>

namespace platform {

std::string sound_library_version() {
  SDL_version linked;
  SDL_GetVersion(&linked);
  return "SDL " + std::to_string(linked.major) + "." + std::to_string(linked.minor) + "." +
         std::to_string(linked.patch);
}

std::string terminal_library_version() { return curses_version(); }

}  // namespace platform
