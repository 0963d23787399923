// The command-line text: what follows the program name, as the drill reads it.
#pragma once

#include <string>
#include <string_view>

namespace drill {

// The arguments after the program name joined with single blanks, cut to 126
// characters, leading blanks (code 32 only) removed, ending before the first CR
// or NUL, a-z turned into A-Z; every other byte, trailing blanks too, kept.
std::string command_line_text(int argc, const char* const* argv);

}  // namespace drill
