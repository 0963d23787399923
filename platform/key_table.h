// TEMPORARY stand-in for the shared key table (removed when the real one is merged).
#pragma once

#include <cstdint>
#include <optional>

#include "console/ports.h"

namespace platform {
enum class KeyId : std::uint8_t { escape, enter, backspace, tab, up, down, left, right, home, end,
                                  page_up, page_down, insert, del, keypad_centre,
                                  f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12 };
struct KeyMods { bool shift = false; bool ctrl = false; bool alt = false; };
std::optional<console::RawKey> pc_key(KeyId key, KeyMods mods = {});
std::optional<console::RawKey> pc_char(char32_t ch, bool alt = false);  // Ctrl+letter as 1-26
}  // namespace platform
