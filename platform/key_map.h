// Terminal keys to PC keys: every key ncurses reports becomes the (character
// code, scan code) pair a PC keyboard would give for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "console/ports.h"

namespace platform {

// A character from get_wch. alt: it came right after an Esc, as terminals send
// Alt+key. None: the character has no PC key (a non-ASCII character outside
// code page 437).
std::optional<console::RawKey> key_from_char(char32_t ch, bool alt = false);

// A function-key code from get_wch, with its keyname(): codes above KEY_MAX
// differ between terminal types and are told apart by name ("kUP5").
// None: a key the PC keyboard does not have.
std::optional<console::RawKey> key_from_code(int code, std::string_view name);

}  // namespace platform
