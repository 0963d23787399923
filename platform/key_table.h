// PC keys by what they are: every screen (the terminal, a window) reports its
// keys as a key id or a typed character, and this table gives the (character
// code, scan code) pair a PC keyboard delivers for it.
#pragma once

#include <cstdint>
#include <optional>

#include "console/ports.h"

namespace platform {

// Keys that type no character of their own, by what they are rather than how
// a screen reports them. The keypad keys (kp_...) are those of the numeric
// keypad when the screen reports them apart from the digit row.
enum class KeyId : std::uint8_t {
  escape, enter, backspace, tab, up, down, left, right, home, end,
  page_up, page_down, insert, del, keypad_centre,
  f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
  kp_0, kp_1, kp_2, kp_3, kp_4, kp_5, kp_6, kp_7, kp_8, kp_9,
  kp_decimal, kp_plus, kp_minus, kp_multiply, kp_divide, kp_enter,
};

struct KeyMods {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

// The PC (character, scan) pair of a key; none when the PC keyboard has no code for it.
std::optional<console::RawKey> pc_key(KeyId key, KeyMods mods = {});

// A typed character (Unicode; control characters 0-31 for Ctrl+letter), with
// Alt held or not. A character with no code page 437 form types "?".
std::optional<console::RawKey> pc_char(char32_t ch, bool alt = false);

// Ctrl with the key of an unshifted character of the layout: the control
// character it makes on the PC (letters 1-26, and Ctrl+2 [ \ ] 6 - as 0 27
// 28 29 30 31). None: that chord types no character.
std::optional<char32_t> ctrl_char(char32_t key);

}  // namespace platform
