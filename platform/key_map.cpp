#include "platform/key_map.h"

#include <curses.h>

#include <array>
#include <string_view>

#include "platform/key_table.h"

namespace platform {
namespace {

using console::RawKey;

// The cursor-block keys as ncurses reports them.
struct EditKey {
  int code;               // ncurses code of the plain key
  int shifted;            // ncurses code of its Shift form
  std::string_view name;  // keyname stem of the modified forms (kUP5 ...)
  KeyId id;
};
constexpr std::array<EditKey, 10> edit_keys = {{
    {KEY_UP, KEY_SR, "kUP", KeyId::up},
    {KEY_DOWN, KEY_SF, "kDN", KeyId::down},
    {KEY_LEFT, KEY_SLEFT, "kLFT", KeyId::left},
    {KEY_RIGHT, KEY_SRIGHT, "kRIT", KeyId::right},
    {KEY_HOME, KEY_SHOME, "kHOM", KeyId::home},
    {KEY_END, KEY_SEND, "kEND", KeyId::end},
    {KEY_PPAGE, KEY_SPREVIOUS, "kPRV", KeyId::page_up},
    {KEY_NPAGE, KEY_SNEXT, "kNXT", KeyId::page_down},
    {KEY_IC, KEY_SIC, "kIC", KeyId::insert},
    {KEY_DC, KEY_SDC, "kDC", KeyId::del},
}};

// xterm modifier digit: 1 + (1 Shift, 2 Alt, 4 Ctrl).
KeyMods xterm_mods(int digit) {
  int bits = digit - 1;
  return {.shift = (bits & 1) != 0, .ctrl = (bits & 4) != 0, .alt = (bits & 2) != 0};
}

// Function keys: terminfo numbers F13-F24 as Shift+F1-F12, F25-F36 as Ctrl,
// F37-F48 as Ctrl+Shift, F49-F60 as Alt.
std::optional<RawKey> function_key(int n) {
  constexpr std::array<KeyMods, 5> bands = {
      {{}, {.shift = true}, {.ctrl = true}, {.shift = true, .ctrl = true}, {.alt = true}}};
  int band = (n - 1) / 12;
  if (n < 1 || band >= static_cast<int>(bands.size())) return std::nullopt;
  auto id = static_cast<KeyId>(static_cast<int>(KeyId::f1) + (n - 1) % 12);
  return pc_key(id, bands[static_cast<std::size_t>(band)]);
}

std::optional<RawKey> named_edit_key(std::string_view name) {
  for (const EditKey& k : edit_keys) {
    if (name.size() != k.name.size() + 1 || !name.starts_with(k.name)) continue;
    char digit = name.back();
    if (digit < '2' || digit > '8') return std::nullopt;
    return pc_key(k.id, xterm_mods(digit - '0'));
  }
  return std::nullopt;
}

}  // namespace

std::optional<RawKey> key_from_char(char32_t ch, bool alt) {
  // Terminals send these bytes for keys of their own.
  switch (ch) {
    case 8:
    case 127: return pc_key(KeyId::backspace, {.alt = alt});
    case 9: return pc_key(KeyId::tab, {.alt = alt});
    case 13: return pc_key(KeyId::enter, {.alt = alt});
    case 27: return pc_key(KeyId::escape, {.alt = alt});
  }
  return pc_char(ch, alt);
}

std::optional<RawKey> key_from_code(int code, std::string_view name) {
  if (code > KEY_MAX) return named_edit_key(name);
  if (code >= KEY_F(1) && code <= KEY_F(60)) return function_key(code - KEY_F0);
  for (const EditKey& k : edit_keys) {
    if (code == k.code) return pc_key(k.id);
    if (code == k.shifted) return pc_key(k.id, {.shift = true});
  }
  switch (code) {
    case KEY_BACKSPACE: return pc_key(KeyId::backspace);
    case KEY_ENTER: return pc_key(KeyId::kp_enter);
    case KEY_BTAB: return pc_key(KeyId::tab, {.shift = true});
    case KEY_B2: return pc_key(KeyId::keypad_centre);
  }
  return std::nullopt;
}

}  // namespace platform
