/*
 * Joins the arguments into one string, then narrows a view of it step by step before copying it
 * out in upper case.
 */
#include "drill/command_line.h"

#include <algorithm>

namespace drill {

namespace {

// The room the system gives the text after the program name.
constexpr std::size_t command_line_room = 126;

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string command_line_text(int argc, const char* const* argv) {
  std::string joined;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) joined.push_back(' ');
    joined += argv[i];
  }
  std::string_view text{joined};
  // Cut before the leading blanks go, so those blanks use up part of the 126.
  text = text.substr(0, command_line_room);
  text = text.substr(0, text.find_first_of(std::string_view{"\r\0", 2}));
  // An all-blank text gives npos, which min turns into the full size, leaving nothing.
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  std::string out;
  for (char c : text) out.push_back(upper(c));
  return out;
}

}  // namespace drill
