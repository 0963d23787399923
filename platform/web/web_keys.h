// Browser keyboard events to PC keys: the key's physical position
// (KeyboardEvent.code) names the keys that type no text and the keypad; the
// text the layout gives (KeyboardEvent.key) is typed through code page 437.
// Both go through the key table the terminal and the window use.
#pragma once

#include <optional>
#include <string_view>

#include "console/ports.h"
#include "platform/key_table.h"

namespace platform::web {

// The PC key one keydown event gives, or none (a modifier alone, a dead key,
// a chord the PC has no code for).
// num_lock tells the keypad's digits from its cursor keys.
std::optional<console::RawKey> pc_key_of(std::string_view code, std::string_view key, KeyMods mods,
                                         bool num_lock);

}  // namespace platform::web
