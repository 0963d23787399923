// The run-time error message table and the error classes the report tells apart.
#pragma once

#include <cstdint>
#include <string_view>

namespace console {

struct ErrorEntry {
  std::uint16_t code;          // message class in the high byte, number in the low byte
  std::string_view text;
  std::string_view code_text;  // "R6000" for the low-level class, empty otherwise
};

// The entry for an error code: class 0 is looked up as class 10h, and a code
// without an entry gives the "Unprintable error" entry.
const ErrorEntry& error_entry(std::uint16_t code);

// Start-up and memory-manager errors (98h) and above: reported without a location
// and without the key prompt.
inline constexpr std::uint16_t first_startup_error = 0x9800;
// Low-level errors of the start-up layer (9Ah): "run-time error " and a code text.
inline constexpr std::uint8_t low_level_class = 0x9A;

}  // namespace console
