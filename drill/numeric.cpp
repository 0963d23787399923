#include "drill/numeric.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "console/runtime_error.h"

namespace drill {

namespace {
// Digits beyond these are not used; further integer digits only scale the value.
constexpr std::size_t significant_digits = 18;
// Far beyond any double's decimal exponent, so clamping never changes a result.
constexpr long exponent_clamp = 100000;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Reads the text left to right; a decimal number skips blanks between its
// characters, the radix form does not.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  char peek_raw() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool at_end() const { return pos_ >= text_.size(); }
  void take() { ++pos_; }

  char peek() {
    while (!at_end() && is_blank(text_[pos_])) ++pos_;
    return peek_raw();
  }

  void skip_leading_blanks() {
    while (!at_end() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n')) ++pos_;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// A decimal number as read: its used digits (no leading zeros) times ten to the exponent.
struct Decimal {
  bool negative = false;
  bool any_digit = false;
  std::string digits;
  long exponent = 0;
};

long clamp_exponent(long e) {
  return e > exponent_clamp ? exponent_clamp : e < -exponent_clamp ? -exponent_clamp : e;
}

bool read_sign(Cursor& in) {
  const char c = in.peek();
  if (c == '+' || c == '-') in.take();
  return c == '-';
}

void read_mantissa(Cursor& in, Decimal& d) {
  bool after_point = false;
  for (char c = in.peek(); !in.at_end(); c = in.peek()) {
    if (c == '.' && !after_point) {
      after_point = true;
    } else if (is_digit(c)) {
      d.any_digit = true;
      if (d.digits.empty() && c == '0') {
        if (after_point) --d.exponent;
      } else if (d.digits.size() < significant_digits) {
        d.digits.push_back(c);
        if (after_point) --d.exponent;
      } else if (!after_point) {
        ++d.exponent;
      }
    } else {
      return;
    }
    in.take();
  }
}

// E or D, then an optional sign and digits; the letter alone means exponent 0.
void read_exponent(Cursor& in, Decimal& d) {
  const char letter = upper(in.peek());
  if (letter != 'E' && letter != 'D') return;
  in.take();
  const bool negative = read_sign(in);
  long e = 0;
  for (char c = in.peek(); is_digit(c); c = in.peek()) {
    e = clamp_exponent(e * 10 + (c - '0'));
    in.take();
  }
  d.exponent = clamp_exponent(d.exponent + (negative ? -e : e));
}

// Correctly rounded through strtod on a form with no decimal point, so the
// locale's decimal separator never matters.
double to_double(const Decimal& d) {
  if (d.digits.empty()) return 0.0;
  const std::string normal = d.digits + "e" + std::to_string(d.exponent);
  errno = 0;
  const double magnitude = std::strtod(normal.c_str(), nullptr);
  if (errno == ERANGE && std::isinf(magnitude)) console::raise_error(console::err::overflow);
  return d.negative ? -magnitude : magnitude;
}

bool is_whole_in(double v, double low, double high) {
  return v == std::floor(v) && v >= low && v <= high;
}

// "#" and "!" are taken silently; "%" and "&" only when the number fits them.
void check_type_mark(Cursor& in, std::optional<double> number) {
  const char mark = in.peek();
  if (mark == '%' && !(number && is_whole_in(*number, -32768.0, 32767.0)))
    console::raise_error(console::err::type_mismatch);
  if (mark == '&' && !(number && is_whole_in(*number, -2147483648.0, 2147483647.0)))
    console::raise_error(console::err::type_mismatch);
}

int radix_digit(char c, int radix) {
  c = upper(c);
  const int v = is_digit(c) ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : radix;
  return v < radix ? v : -1;
}

// After the "&": H hexadecimal, O octal, anything else begins octal digits.
// Up to 16 bits the value is a signed 16-bit number, up to 32 bits a signed
// 32-bit one; more bits are an overflow.
double read_radix(Cursor& in) {
  int radix = 8;
  const char kind = upper(in.peek_raw());
  if (kind == 'H' || kind == 'O') {
    radix = kind == 'H' ? 16 : 8;
    in.take();
  }
  std::uint64_t value = 0;
  for (int digit = radix_digit(in.peek_raw(), radix); !in.at_end() && digit >= 0;
       digit = radix_digit(in.peek_raw(), radix)) {
    value = value * static_cast<unsigned>(radix) + static_cast<unsigned>(digit);
    if (value > 0xFFFFFFFFu) console::raise_error(console::err::overflow);
    in.take();
  }
  if (value <= 0xFFFFu) return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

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

double numeric_value(std::string_view text) {
  Cursor in{text};
  in.skip_leading_blanks();
  if (in.peek_raw() == '&') {
    in.take();
    const double value = read_radix(in);
    check_type_mark(in, value);
    return value;
  }
  Decimal d;
  d.negative = read_sign(in);
  read_mantissa(in, d);
  if (d.any_digit) read_exponent(in, d);
  const double value = to_double(d);
  check_type_mark(in, d.any_digit ? std::optional<double>{value} : std::nullopt);
  return value;
}

}  // namespace drill
