#include "console/keys.h"

#include <array>

namespace console {
namespace {

struct ScanRange {
  std::uint8_t first;
  std::uint8_t last;
};

// Ctrl-2 (03), Shift-Tab and the Alt letters of the top row (0F-19), Alt of the
// middle and bottom letter rows (1E-26, 2C-32), F1-F10 (3B-44), the cursor block
// (47-49, 4B, 4D, 4F-53) and the shifted, Ctrl and Alt function and cursor keys,
// Alt of the digit row, F11 and F12 (54-8C). Everything else (Alt-Enter, Alt-Backspace, ...) is dropped.
constexpr std::array<ScanRange, 9> accepted = {{
    {0x03, 0x03},
    {0x0F, 0x19},
    {0x1E, 0x26},
    {0x2C, 0x32},
    {0x3B, 0x44},
    {0x47, 0x49},
    {0x4B, 0x4B},
    {0x4D, 0x4D},
    {0x4F, 0x8C},
}};

// The plain key with this character code is dropped by both key operations.
constexpr std::uint8_t dropped_character = 253;

}  // namespace

bool accepted_scan_code(std::uint8_t scan) {
  for (const ScanRange& r : accepted) {
    if (scan >= r.first && scan <= r.last) return true;
  }
  return false;
}

ClassifiedKey classify_key(RawKey key) {
  if (key.ch == 0 && key.scan == 0) return {KeyClass::break_key, 0};
  bool extended = key.ch == 0 || key.ch == 0xE0 || key.ch == 0xF0;
  if (extended) {
    if (accepted_scan_code(key.scan)) return {KeyClass::extended, key.scan};
    return {KeyClass::discarded, key.scan};
  }
  if (key.ch == dropped_character) return {KeyClass::discarded, key.ch};
  return {KeyClass::character, key.ch};
}

}  // namespace console
