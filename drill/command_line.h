// The command-line text and the number read from its front.
#pragma once

#include <string>
#include <string_view>

namespace drill {

// The arguments after the program name joined with single blanks, cut to 126
// characters, leading blanks (code 32 only) removed, ending before the first CR
// or NUL, a-z turned into A-Z; every other byte, trailing blanks too, kept.
std::string command_line_text(int argc, const char* const* argv);

// The number at the front of a text; 0 when there is none. Blanks (space, TAB,
// LF, CR) are ignored before, inside and after a decimal number; "&H", "&O" or
// "&" begins a hexadecimal or octal one. A type mark may follow ("#", "!", "%",
// "&"). Error 6 "Overflow" beyond the largest double or beyond 32 radix bits;
// error 13 "Type mismatch" for a "%" or "&" the number does not fit, or a "%"
// or "&" after no digit at all. The radix form takes the same type marks as a
// decimal number and always counts as a number ("&H" alone is 0).
double numeric_value(std::string_view text);

}  // namespace drill
