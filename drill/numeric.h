// Numeric helpers shared by the drill: whole part, rounding to a 16-bit whole
// number, storing into single precision, and the card's word column.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace drill {

// Rounded down toward minus infinity; stays floating point, so it cannot overflow.
inline double whole_part(double x) { return std::floor(x); }

// Nearest whole number, ties to the even neighbour (0.5 -> 0, 2.5 -> 2,
// -1.5 -> -2). Error 6 "Overflow" outside -32768..32767 (and for NaN).
std::int16_t round_to_int16(long double x);

// x stored as a single-precision value, rounded to nearest. Error 6 "Overflow"
// when it rounds beyond the largest float (infinities included); NaN passes.
float to_single(double x);

// The column of a word's first character on the card's word row: (40 - L) / 2
// rounded, ties to even (1 -> 20, 3 -> 18, 5 -> 18, 38 -> 1, 39 -> 0).
int card_column(std::size_t length);

}  // namespace drill
