// The versions of the sound and terminal libraries the program runs with.
#pragma once

#include <string>

namespace platform {

// "SDL 2.26.5": the SDL library linked at run time, which may be newer than
// the headers the program was built with. Needs no SDL start-up.
std::string sound_library_version();

// "ncurses 6.4.20221231", as the library names itself. Opens no screen.
std::string terminal_library_version();

}  // namespace platform
