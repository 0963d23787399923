// The command lines that describe the program or its word list instead of
// running the drill.
#pragma once

#include <string>
#include <string_view>

namespace drill {

enum class InfoRequest { none, help, version, check };

// help, version or check when the arguments after the program name, joined
// with single blanks and otherwise untouched, are exactly "--help",
// "--version" or "--check"; every other command line (even "-h") is the
// drill's command-line text.
InfoRequest info_request(int argc, const char* const* argv);

// The usage text for --help, ending in a line end.
std::string usage_text();

// The --version text: the program's version and the sound and terminal
// library versions in use, ending in a line end.
std::string version_text(std::string_view sound_library, std::string_view terminal_library);

}  // namespace drill
