#include "platform/web/web_keys.h"

#include <array>
#include <utility>

namespace platform::web {
namespace {

using console::RawKey;

// Keys that type no text, by the position the browser reports.
constexpr std::array<std::pair<std::string_view, KeyId>, 27> named_keys = {{
    {"Escape", KeyId::escape},     {"Enter", KeyId::enter},       {"Backspace", KeyId::backspace},
    {"Tab", KeyId::tab},           {"ArrowUp", KeyId::up},        {"ArrowDown", KeyId::down},
    {"ArrowLeft", KeyId::left},    {"ArrowRight", KeyId::right},  {"Home", KeyId::home},
    {"End", KeyId::end},           {"PageUp", KeyId::page_up},    {"PageDown", KeyId::page_down},
    {"Insert", KeyId::insert},     {"Delete", KeyId::del},        {"F1", KeyId::f1},
    {"F2", KeyId::f2},             {"F3", KeyId::f3},             {"F4", KeyId::f4},
    {"F5", KeyId::f5},             {"F6", KeyId::f6},             {"F7", KeyId::f7},
    {"F8", KeyId::f8},             {"F9", KeyId::f9},             {"F10", KeyId::f10},
    {"F11", KeyId::f11},           {"F12", KeyId::f12},           {"NumpadEnter", KeyId::kp_enter},
}};

// The keypad: its signs always, its digits while Num Lock is on and the
// cursor block's keys while it is off.
struct KeypadKey {
  std::string_view code;
  KeyId with_num_lock;
  KeyId without;
};
constexpr std::array<KeypadKey, 15> keypad_keys = {{
    {"NumpadAdd", KeyId::kp_plus, KeyId::kp_plus},
    {"NumpadSubtract", KeyId::kp_minus, KeyId::kp_minus},
    {"NumpadMultiply", KeyId::kp_multiply, KeyId::kp_multiply},
    {"NumpadDivide", KeyId::kp_divide, KeyId::kp_divide},
    {"Numpad0", KeyId::kp_0, KeyId::insert},
    {"Numpad1", KeyId::kp_1, KeyId::end},
    {"Numpad2", KeyId::kp_2, KeyId::down},
    {"Numpad3", KeyId::kp_3, KeyId::page_down},
    {"Numpad4", KeyId::kp_4, KeyId::left},
    {"Numpad5", KeyId::kp_5, KeyId::keypad_centre},
    {"Numpad6", KeyId::kp_6, KeyId::right},
    {"Numpad7", KeyId::kp_7, KeyId::home},
    {"Numpad8", KeyId::kp_8, KeyId::up},
    {"Numpad9", KeyId::kp_9, KeyId::page_up},
    {"NumpadDecimal", KeyId::kp_decimal, KeyId::del},
}};

std::optional<KeyId> key_id(std::string_view code, bool num_lock) {
  for (const auto& [name, id] : named_keys)
    if (name == code) return id;
  for (const KeypadKey& k : keypad_keys)
    if (k.code == code) return num_lock ? k.with_num_lock : k.without;
  return std::nullopt;
}

// The one code point of a key's text; none when the text is a key name
// ("Shift", "Dead", "Unidentified") or not well-formed UTF-8.
std::optional<char32_t> single_char(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const auto b = static_cast<unsigned char>(s[0]);
  const std::size_t extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : 9;
  if (s.size() != extra + 1) return std::nullopt;
  char32_t ch = extra == 0 ? b : b & (0x3Fu >> extra);
  for (std::size_t i = 1; i <= extra; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) != 0x80) return std::nullopt;
    ch = (ch << 6) | (c & 0x3F);
  }
  return ch;
}

// The unshifted US character of the key at a position ("KeyA" a, "Digit2"
// 2, "Minus" -), for chords whose text the layout changes (Alt, Ctrl).
std::optional<char32_t> position_char(std::string_view code) {
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z')
    return static_cast<char32_t>(code[3] - 'A' + 'a');
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9')
    return static_cast<char32_t>(code[5]);
  constexpr std::array<std::pair<std::string_view, char32_t>, 11> signs = {{
      {"Minus", '-'}, {"Equal", '='}, {"BracketLeft", '['}, {"BracketRight", ']'},
      {"Backslash", '\\'}, {"Semicolon", ';'}, {"Quote", '\''}, {"Backquote", '`'},
      {"Comma", ','}, {"Period", '.'}, {"Slash", '/'},
  }};
  for (const auto& [name, ch] : signs)
    if (name == code) return ch;
  if (code == "Space") return U' ';
  return std::nullopt;
}

}  // namespace

std::optional<RawKey> pc_key_of(std::string_view code, std::string_view key, KeyMods mods,
                                bool num_lock) {
  if (const std::optional<KeyId> id = key_id(code, num_lock)) return pc_key(*id, mods);
  const std::optional<char32_t> typed = single_char(key);
  if (mods.alt || mods.ctrl) {
    // The layout's letter where it has one, else the key's US character.
    std::optional<char32_t> base = typed && *typed < 0x7F ? typed : position_char(code);
    if (base && *base >= 'A' && *base <= 'Z') base = *base - 'A' + 'a';
    if (!base) return std::nullopt;
    if (mods.alt) return pc_char(*base, true);
    if (const std::optional<char32_t> ch = ctrl_char(*base)) return pc_char(*ch);
    return std::nullopt;
  }
  if (!typed || *typed < 0x20 || *typed == 0x7F) return std::nullopt;
  return pc_char(*typed);
}

}  // namespace platform::web
