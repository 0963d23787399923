// The number of the run-time error a call raises, for tests of code that
// ends the program through the error stop.
#pragma once

#include <cstdint>
#include <optional>

#include "console/runtime_error.h"

namespace testing_support {

// None when the call returns normally.
template <class F>
std::optional<std::uint16_t> error_of(F&& f) {
  try {
    f();
  } catch (const console::RuntimeError& e) {
    return e.code();
  }
  return std::nullopt;
}

}  // namespace testing_support
