// The number at the front of the command-line text, over arbitrary bytes:
// first as the text itself, then as the command-line text made from the bytes
// given as one argument.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/runtime_error.h"
#include "drill/command_line.h"
#include "drill/numeric.h"
#include "fuzz/fuzz_check.h"

namespace {

struct Outcome {
  std::optional<double> value;
  std::uint16_t error = 0;
  bool operator==(const Outcome&) const = default;
};

Outcome value_of(std::string_view text) {
  Outcome out;
  try {
    out.value = drill::numeric_value(text);
    fuzz::check(std::isfinite(*out.value), "a number that is not finite");
  } catch (const console::RuntimeError& e) {
    out.error = e.code();
    fuzz::check(out.error == console::err::overflow || out.error == console::err::type_mismatch,
                "an error other than 6 or 13");
  }
  return out;
}

void check_command_line_text(const std::string& text) {
  fuzz::check(text.size() <= 126, "command-line text over 126 characters");
  fuzz::check(text.empty() || text.front() != ' ', "command-line text keeps a leading blank");
  for (char c : text) {
    fuzz::check(c != '\r' && c != '\0', "command-line text holds a CR or NUL");
    fuzz::check(c < 'a' || c > 'z', "command-line text holds a lower-case letter");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text{reinterpret_cast<const char*>(data), size};
  const Outcome plain = value_of(text);
  // Leading blanks never change the number, in either form.
  const Outcome blank_first = value_of(" " + std::string{text});
  fuzz::check(blank_first == plain, "a leading blank changes the number");

  // An argument ends at its first NUL, as a C string does.
  const std::string argument{text.substr(0, text.find('\0'))};
  const char* argv[] = {"mirodane", argument.c_str()};
  const std::string command_line = drill::command_line_text(2, argv);
  check_command_line_text(command_line);
  value_of(command_line);
  return 0;
}
