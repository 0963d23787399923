#include "platform/key_map.h"

#include <curses.h>

#include <array>
#include <string_view>

#include "console/cp437.h"

namespace platform {
namespace {

using console::RawKey;

// US-layout scan code of the key that types each ASCII character 32-126
// (shifted characters share their key's scan code).
constexpr std::array<std::uint8_t, 95> printable_scan = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //   ! " # $ % & '
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ( ) * + , - . /
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 0 1 2 3 4 5 6 7
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 8 9 : ; < = > ?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ A B C D E F G
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // H I J K L M N O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // P Q R S T U V W
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // X Y Z [ \ ] ^ _
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // ` a b c d e f g
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // h i j k l m n o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // p q r s t u v w
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // x y z { | } ~
};

std::uint8_t scan_of_printable(char32_t ch) { return printable_scan[ch - 0x20]; }

// Control characters 0-31 as the PC gives them: Ctrl+letter is the letter's
// key; a few have keys of their own.
RawKey control_key(char32_t ch) {
  switch (ch) {
    case 0: return {0, 0x03};  // Ctrl-@ (Ctrl-2): an extended key on the PC
    case 8: return {8, 0x0E};
    case 9: return {9, 0x0F};
    case 10: return {10, 0x1C};  // Ctrl-Enter
    case 13: return {13, 0x1C};
    case 27: return {27, 0x01};
    case 28: return {28, 0x2B};
    case 29: return {29, 0x1B};
    case 30: return {30, 0x07};
    case 31: return {31, 0x0C};
    default: return {static_cast<std::uint8_t>(ch), scan_of_printable(ch + 0x60)};
  }
}

// Alt+key: character 0 and the key's scan code; the digit row and - = have
// Alt codes of their own (Alt-1 is 78h ... Alt-= 83h).
std::optional<RawKey> alt_key(char32_t ch) {
  if (ch >= '1' && ch <= '9') return RawKey{0, static_cast<std::uint8_t>(0x78 + (ch - '1'))};
  switch (ch) {
    case '0': return RawKey{0, 0x81};
    case '-': return RawKey{0, 0x82};
    case '=': return RawKey{0, 0x83};
    case 8:
    case 127: return RawKey{0, 0x0E};
    case 9: return RawKey{0, 0xA5};
    case 13: return RawKey{0, 0x1C};
    case 27: return RawKey{0, 0x01};
  }
  if (ch >= 0x20 && ch < 0x7F) return RawKey{0, scan_of_printable(ch)};
  return std::nullopt;
}

// The cursor-block keys: PC scan codes plain, with Ctrl and with Alt.
struct EditKey {
  int code;            // ncurses code of the plain key
  int shifted;         // ncurses code of its Shift form
  std::string_view name;  // keyname stem of the modified forms (kUP5 ...)
  std::uint8_t plain, ctrl, alt;
};
constexpr std::array<EditKey, 10> edit_keys = {{
    {KEY_UP, KEY_SR, "kUP", 0x48, 0x8D, 0x98},
    {KEY_DOWN, KEY_SF, "kDN", 0x50, 0x91, 0xA0},
    {KEY_LEFT, KEY_SLEFT, "kLFT", 0x4B, 0x73, 0x9B},
    {KEY_RIGHT, KEY_SRIGHT, "kRIT", 0x4D, 0x74, 0x9D},
    {KEY_HOME, KEY_SHOME, "kHOM", 0x47, 0x77, 0x97},
    {KEY_END, KEY_SEND, "kEND", 0x4F, 0x75, 0x9F},
    {KEY_PPAGE, KEY_SPREVIOUS, "kPRV", 0x49, 0x84, 0x99},
    {KEY_NPAGE, KEY_SNEXT, "kNXT", 0x51, 0x76, 0xA1},
    {KEY_IC, KEY_SIC, "kIC", 0x52, 0x92, 0xA2},
    {KEY_DC, KEY_SDC, "kDC", 0x53, 0x93, 0xA3},
}};

// Function keys: terminfo numbers F13-F24 as Shift+F1-F12, F25-F36 as Ctrl,
// F49-F60 as Alt (F37-F48, Ctrl+Shift, has no PC code).
std::optional<RawKey> function_key(int n) {
  struct Band {
    int first;
    std::uint8_t f1, f11;  // scan of F1 (F1-F10 run on) and of F11 (F12 follows)
  };
  constexpr std::array<Band, 4> bands = {{
      {1, 0x3B, 0x85}, {13, 0x54, 0x87}, {25, 0x5E, 0x89}, {49, 0x68, 0x8B}}};
  for (const Band& b : bands) {
    int k = n - b.first;
    if (k < 0 || k >= 12) continue;
    return RawKey{0, static_cast<std::uint8_t>(k < 10 ? b.f1 + k : b.f11 + (k - 10))};
  }
  return std::nullopt;
}

// Modified cursor keys by name: stem plus the xterm modifier digit
// (2 Shift, 3 Alt, 4 Shift-Alt, 5 Ctrl, 6 Shift-Ctrl).
std::optional<RawKey> named_edit_key(std::string_view name) {
  for (const EditKey& k : edit_keys) {
    if (name.size() != k.name.size() + 1 || !name.starts_with(k.name)) continue;
    switch (name.back()) {
      case '2': return RawKey{0, k.plain};
      case '3':
      case '4': return RawKey{0, k.alt};
      case '5':
      case '6': return RawKey{0, k.ctrl};
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<RawKey> key_from_char(char32_t ch, bool alt) {
  if (alt) return alt_key(ch);
  if (ch < 0x20) return control_key(ch);
  if (ch < 0x7F) return RawKey{static_cast<std::uint8_t>(ch), scan_of_printable(ch)};
  if (ch == 0x7F) return RawKey{8, 0x0E};  // the Backspace key of terminals that send DEL
  if (auto code = console::cp437_from_unicode(ch)) return RawKey{*code, 0};
  return std::nullopt;
}

std::optional<RawKey> key_from_code(int code, std::string_view name) {
  if (code > KEY_MAX) return named_edit_key(name);
  if (code >= KEY_F(1) && code <= KEY_F(60)) return function_key(code - KEY_F0);
  for (const EditKey& k : edit_keys) {
    if (code == k.code || code == k.shifted) return RawKey{0, k.plain};
  }
  switch (code) {
    case KEY_BACKSPACE: return RawKey{8, 0x0E};
    case KEY_ENTER: return RawKey{13, 0x1C};
    case KEY_BTAB: return RawKey{0, 0x0F};
    case KEY_B2: return RawKey{0, 0x4C};  // keypad centre
  }
  return std::nullopt;
}

}  // namespace platform
