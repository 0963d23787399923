#include "drill/numeric.h"

#include "console/runtime_error.h"

namespace drill {

namespace {
// Halfway between the largest float and 2^128: from here on a double rounds to
// infinity when stored as a float.
constexpr double single_overflow_limit = 0x1.ffffffp127;
}  // namespace

std::int16_t round_to_int16(long double x) {
  // rintl follows the current rounding mode, which the program never changes
  // from round-to-nearest-even.
  const long double r = std::rint(x);
  if (!(r >= -32768.0L && r <= 32767.0L)) console::raise_error(console::err::overflow);
  return static_cast<std::int16_t>(r);
}

float to_single(double x) {
  if (std::fabs(x) >= single_overflow_limit) console::raise_error(console::err::overflow);
  return static_cast<float>(x);
}

int card_column(std::size_t length) {
  return round_to_int16((40.0L - static_cast<long double>(length)) / 2.0L);
}

}  // namespace drill
