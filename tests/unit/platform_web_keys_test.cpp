// Browser keydown events (position code, layout text, modifiers) to PC keys.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "platform/web/web_keys.h"

namespace {

using console::RawKey;
using platform::KeyMods;
using platform::web::pc_key_of;

constexpr KeyMods none{};
constexpr KeyMods shift{.shift = true};
constexpr KeyMods ctrl{.ctrl = true};
constexpr KeyMods alt{.alt = true};

struct Case {
  const char* name;
  std::string_view code;
  // Either the typed text in UTF-8 or the name of a key that types none, such as "ArrowUp" or
  // "Dead".
  std::string_view key;
  KeyMods mods;
  // Matters on the keypad: Numpad8 gives '8' with it and the bare scan code 0x48 without it.
  bool num_lock;
  // Empty when the event must give no key at all, as for a lone Shift or a dead key.
  std::optional<RawKey> want;
};

TEST(WebKeys, EventsGiveThePcKeysOfTheWindow) {
  // The scan code follows the typed character where it has one: "a" typed at KeyQ gives 0x1E, as
  // KeyA does. Ctrl turns a letter into its place in the alphabet, so a gives 1 and c gives 3.
  // With a text that has no PC code, Ctrl and Alt fall back to the position: Ctrl with the euro
  // sign at KeyZ gives 26 and 0x2C. A lone \xC3 is half of a two-byte character and gives nothing.
  const Case cases[] = {
      {"answer keys", "Minus", "-", none, true, RawKey{'-', 0x0C}},
      {"plus is shifted equals", "Equal", "+", shift, true, RawKey{'+', 0x0D}},
      {"escape by position", "Escape", "Escape", none, true, RawKey{27, 0x01}},
      {"enter", "Enter", "Enter", none, true, RawKey{13, 0x1C}},
      {"grey enter", "NumpadEnter", "Enter", none, true, RawKey{13, 0xE0}},
      {"keypad minus types minus", "NumpadSubtract", "-", none, false, RawKey{'-', 0x4A}},
      {"keypad plus", "NumpadAdd", "+", none, true, RawKey{'+', 0x4E}},
      {"keypad digit with num lock", "Numpad8", "8", none, true, RawKey{'8', 0x48}},
      {"keypad cursor without num lock", "Numpad8", "ArrowUp", none, false, RawKey{0, 0x48}},
      {"keypad centre without num lock", "Numpad5", "Clear", none, false, RawKey{'5', 0x4C}},
      {"arrow", "ArrowLeft", "ArrowLeft", none, true, RawKey{0, 0x4B}},
      {"shift f1", "F1", "F1", shift, true, RawKey{0, 0x54}},
      {"layout letter", "KeyQ", "a", none, true, RawKey{'a', 0x1E}},
      {"shifted letter", "KeyA", "A", shift, true, RawKey{'A', 0x1E}},
      {"code page 437 letter", "Semicolon", "\xC3\xA9", none, true, RawKey{130, 0}},
      {"ctrl letter of the layout", "KeyQ", "a", ctrl, true, RawKey{1, 0x1E}},
      {"ctrl c", "KeyC", "c", ctrl, true, RawKey{3, 0x2E}},
      {"alt letter", "KeyX", "x", alt, true, RawKey{0, 0x2D}},
      {"alt on a layout without latin text", "KeyX", "\xD1\x87", alt, true, RawKey{0, 0x2D}},
      {"alt digit row", "Digit1", "1", alt, true, RawKey{0, 0x78}},
      {"space", "Space", " ", none, true, RawKey{' ', 0x39}},
      {"shift alone", "ShiftLeft", "Shift", shift, true, std::nullopt},
      {"dead key", "BracketLeft", "Dead", none, true, std::nullopt},
      {"outside code page 437 types ?", "KeyZ", "\xE2\x82\xAC", none, true, RawKey{'?', 0}},
      {"broken text", "KeyZ", "\xC3", none, true, std::nullopt},
      {"ctrl with no pc code", "KeyZ", "\xE2\x82\xAC", ctrl, true, RawKey{26, 0x2C}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pc_key_of(c.code, c.key, c.mods, c.num_lock), c.want);
  }
}

}  // namespace
