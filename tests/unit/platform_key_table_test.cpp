// PC codes of keys and typed characters, whichever screen reports them.
#include <gtest/gtest.h>

#include <optional>

#include "console/keys.h"
#include "platform/key_table.h"

namespace {

using console::RawKey;
using platform::KeyId;
using platform::KeyMods;

// Checks how a key with its modifiers, or a typed character, becomes a PC key: a character paired
// with a key code. pc_key and pc_char are compared with fixed tables, where an empty optional
// means that no key results. The last test instead walks a range of key ids and hands each result
// of pc_key to the console's classify_key, so that the table and its consumer are held to agree.
constexpr KeyMods shift{.shift = true};
constexpr KeyMods ctrl{.ctrl = true};
constexpr KeyMods alt{.alt = true};

struct KeyRow {
  const char* name;
  KeyId key;
  KeyMods mods;
  std::optional<RawKey> pc;
};

TEST(KeyTable, KeysGiveTheirPcCodes) {
  // A character of 0 marks a key known by its code alone. One modifier decides the code, Alt
  // before Ctrl before Shift: F1 is 0x3B plain, 0x54 with Shift, 0x5E with Ctrl and 0x68 with Alt.
  // F1 to F10 run from 0x3B to 0x44, but F11 jumps to 0x85, so its code can't be had by counting
  // on. The keypad's slash and Enter share 0xE0 and differ only in their character.
  const KeyRow rows[] = {
      {"Esc", KeyId::escape, {}, RawKey{27, 0x01}},
      {"Enter", KeyId::enter, {}, RawKey{13, 0x1C}},
      {"Ctrl-Enter", KeyId::enter, ctrl, RawKey{10, 0x1C}},
      {"Alt-Enter", KeyId::enter, alt, RawKey{0, 0x1C}},
      {"Backspace", KeyId::backspace, {}, RawKey{8, 0x0E}},
      {"Ctrl-Backspace", KeyId::backspace, ctrl, RawKey{127, 0x0E}},
      {"Shift-Tab", KeyId::tab, shift, RawKey{0, 0x0F}},
      {"up", KeyId::up, {}, RawKey{0, 0x48}},
      {"Shift-up is up", KeyId::up, shift, RawKey{0, 0x48}},
      {"Ctrl-left", KeyId::left, ctrl, RawKey{0, 0x73}},
      {"Alt-Page Down", KeyId::page_down, alt, RawKey{0, 0xA1}},
      {"Del", KeyId::del, {}, RawKey{0, 0x53}},
      {"F1", KeyId::f1, {}, RawKey{0, 0x3B}},
      {"F10", KeyId::f10, {}, RawKey{0, 0x44}},
      {"F11", KeyId::f11, {}, RawKey{0, 0x85}},
      {"Shift-F1", KeyId::f1, shift, RawKey{0, 0x54}},
      {"Ctrl-F10", KeyId::f10, ctrl, RawKey{0, 0x67}},
      {"Alt-F12", KeyId::f12, alt, RawKey{0, 0x8C}},
      {"Alt wins over Ctrl", KeyId::f1, {.ctrl = true, .alt = true}, RawKey{0, 0x68}},
      {"Ctrl wins over Shift", KeyId::f1, {.shift = true, .ctrl = true}, RawKey{0, 0x5E}},
      {"keypad 1 types 1", KeyId::kp_1, {}, RawKey{'1', 0x4F}},
      {"keypad 5", KeyId::kp_5, {}, RawKey{'5', 0x4C}},
      {"keypad centre types 5", KeyId::keypad_centre, {}, RawKey{'5', 0x4C}},
      {"keypad plus", KeyId::kp_plus, {}, RawKey{'+', 0x4E}},
      {"keypad minus", KeyId::kp_minus, {}, RawKey{'-', 0x4A}},
      {"grey slash", KeyId::kp_divide, {}, RawKey{'/', 0xE0}},
      {"keypad Enter", KeyId::kp_enter, {}, RawKey{13, 0xE0}},
      {"Alt-keypad digit has no code", KeyId::kp_7, alt, std::nullopt},
  };
  for (const KeyRow& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(platform::pc_key(r.key, r.mods), r.pc);
  }
}

// Alt is the only modifier passed, because Shift and Ctrl already show in the character: 'A'
// against 'a', or 1 for Ctrl-A.
struct CharRow {
  const char* name;
  char32_t ch;
  bool alt;
  std::optional<RawKey> pc;
};

TEST(KeyTable, CharactersGiveTheirPcCodes) {
  // A code of 0 goes with characters outside ASCII, which have no PC key of their own here. Alt
  // replaces the character by 0, so Alt-x and Alt-X give the same pair, and a character without a
  // key code, such as e acute, then gives nothing at all.
  const CharRow rows[] = {
      {"a", U'a', false, RawKey{'a', 0x1E}},
      {"A shares a's key", U'A', false, RawKey{'A', 0x1E}},
      {"plus", U'+', false, RawKey{'+', 0x0D}},
      {"minus", U'-', false, RawKey{'-', 0x0C}},
      {"space", U' ', false, RawKey{' ', 0x39}},
      {"tilde", U'~', false, RawKey{'~', 0x29}},
      {"Ctrl-A", 1, false, RawKey{1, 0x1E}},
      {"Ctrl-C", 3, false, RawKey{3, 0x2E}},
      {"Ctrl-@ is extended 03h", 0, false, RawKey{0, 0x03}},
      {"Ctrl-\\", 28, false, RawKey{28, 0x2B}},
      {"DEL", 0x7F, false, RawKey{127, 0x0E}},
      {"e acute in code page 437", U'\u00E9', false, RawKey{0x82, 0}},
      {"box corner", U'\u2554', false, RawKey{201, 0}},
      {"no code page 437 form: Cyrillic", U'\u0416', false, RawKey{'?', 0}},
      {"no code page 437 form: the euro sign", U'\u20AC', false, RawKey{'?', 0}},
      {"a C1 control is no key", 0x85, false, std::nullopt},
      {"a surrogate is no key", 0xD800, false, std::nullopt},
      {"past Unicode is no key", 0x110000, false, std::nullopt},
      {"Alt-x", U'x', true, RawKey{0, 0x2D}},
      {"Alt-X", U'X', true, RawKey{0, 0x2D}},
      {"Alt-1", U'1', true, RawKey{0, 0x78}},
      {"Alt-0", U'0', true, RawKey{0, 0x81}},
      {"Alt-=", U'=', true, RawKey{0, 0x83}},
      {"Alt-Ctrl-A is Alt-A", 1, true, RawKey{0, 0x1E}},
      {"Alt with a non-ASCII letter", U'\u00E9', true, std::nullopt},
  };
  for (const CharRow& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(platform::pc_char(r.ch, r.alt), r.pc);
  }
}

// Every key the drill relies on reaches it: what the table gives for a key
// the PC has is a character or an extended key the console accepts.
TEST(KeyTable, EveryCursorAndFunctionKeyIsAcceptedByTheConsole) {
  // The walk relies on the order of KeyId: an id placed between up and f12 is tested without
  // further change, and one moved outside that range drops out.
  for (int k = static_cast<int>(KeyId::up); k <= static_cast<int>(KeyId::f12); ++k) {
    auto id = static_cast<KeyId>(k);
    // This id lies within the range but types '5', so it is a character and not an extended key.
    if (id == KeyId::keypad_centre) continue;
    SCOPED_TRACE(k);
    std::optional<RawKey> pc = platform::pc_key(id);
    // This must stop the test, since the next line dereferences the optional.
    ASSERT_TRUE(pc.has_value());
    EXPECT_EQ(console::classify_key(*pc).kind, console::KeyClass::extended);
  }
}

}  // namespace
