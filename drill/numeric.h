// The number reader and the conversions of the drill's numbers: the number at
// the front of a text, whole part, rounding to a 16-bit whole number, storing
// into single precision.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace drill {

// The number at the front of a text; 0 when there is none. Blanks (space, TAB,
// LF, CR) are ignored before, inside and after a decimal number; "&H", "&O" or
// "&" begins a hexadecimal or octal one. A type mark may follow ("#", "!", "%",
// "&"). Error 6 "Overflow" beyond the largest double or beyond 32 radix bits;
// error 13 "Type mismatch" for a "%" or "&" the number does not fit, or a "%"
// or "&" after no digit at all. The radix form takes the same type marks as a
// decimal number and always counts as a number ("&H" alone is 0).
double numeric_value(std::string_view text);

// Rounded down toward minus infinity; stays floating point, so it cannot overflow.
inline double whole_part(double x) { return std::floor(x); }

// Nearest whole number, ties to the even neighbour (0.5 -> 0, 2.5 -> 2,
// -1.5 -> -2). Error 6 "Overflow" outside -32768..32767 (and for NaN).
std::int16_t round_to_int16(long double x);

// x stored as a single-precision value, rounded to nearest. Error 6 "Overflow"
// when it rounds beyond the largest float (infinities included); NaN passes.
float to_single(double x);

}  // namespace drill
