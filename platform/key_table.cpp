#include "platform/key_table.h"

#include <array>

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

// A key's PC codes plain and with each modifier. The PC keyboard gives Alt
// precedence over Ctrl, and Ctrl over Shift. ch 0 with scan 0 in a column:
// that combination has no PC code.
struct PcCodes {
  RawKey plain, shift, ctrl, alt;
};
constexpr RawKey no_code{0, 0};

// By KeyId, in the enum's order. The cursor block gives character 0 (the
// keypad form of the keys: the console treats E0h the same); Shift leaves it
// as it is. The numeric keypad types its characters (the PC's usual Num Lock
// on); Alt there starts a code typed on the keypad, which is no key; grey /
// and grey Enter carry scan code E0h as on the enhanced keyboard.
constexpr std::array<PcCodes, 43> key_codes = {{
    {{27, 0x01}, {27, 0x01}, {27, 0x01}, {0, 0x01}},      // escape
    {{13, 0x1C}, {13, 0x1C}, {10, 0x1C}, {0, 0x1C}},      // enter
    {{8, 0x0E}, {8, 0x0E}, {127, 0x0E}, {0, 0x0E}},       // backspace
    {{9, 0x0F}, {0, 0x0F}, {0, 0x94}, {0, 0xA5}},         // tab
    {{0, 0x48}, {0, 0x48}, {0, 0x8D}, {0, 0x98}},         // up
    {{0, 0x50}, {0, 0x50}, {0, 0x91}, {0, 0xA0}},         // down
    {{0, 0x4B}, {0, 0x4B}, {0, 0x73}, {0, 0x9B}},         // left
    {{0, 0x4D}, {0, 0x4D}, {0, 0x74}, {0, 0x9D}},         // right
    {{0, 0x47}, {0, 0x47}, {0, 0x77}, {0, 0x97}},         // home
    {{0, 0x4F}, {0, 0x4F}, {0, 0x75}, {0, 0x9F}},         // end
    {{0, 0x49}, {0, 0x49}, {0, 0x84}, {0, 0x99}},         // page_up
    {{0, 0x51}, {0, 0x51}, {0, 0x76}, {0, 0xA1}},         // page_down
    {{0, 0x52}, {0, 0x52}, {0, 0x92}, {0, 0xA2}},         // insert
    {{0, 0x53}, {0, 0x53}, {0, 0x93}, {0, 0xA3}},         // del
    {{'5', 0x4C}, {'5', 0x4C}, {0, 0x8F}, no_code},       // keypad_centre
    {{0, 0x3B}, {0, 0x54}, {0, 0x5E}, {0, 0x68}},         // f1
    {{0, 0x3C}, {0, 0x55}, {0, 0x5F}, {0, 0x69}},         // f2
    {{0, 0x3D}, {0, 0x56}, {0, 0x60}, {0, 0x6A}},         // f3
    {{0, 0x3E}, {0, 0x57}, {0, 0x61}, {0, 0x6B}},         // f4
    {{0, 0x3F}, {0, 0x58}, {0, 0x62}, {0, 0x6C}},         // f5
    {{0, 0x40}, {0, 0x59}, {0, 0x63}, {0, 0x6D}},         // f6
    {{0, 0x41}, {0, 0x5A}, {0, 0x64}, {0, 0x6E}},         // f7
    {{0, 0x42}, {0, 0x5B}, {0, 0x65}, {0, 0x6F}},         // f8
    {{0, 0x43}, {0, 0x5C}, {0, 0x66}, {0, 0x70}},         // f9
    {{0, 0x44}, {0, 0x5D}, {0, 0x67}, {0, 0x71}},         // f10
    {{0, 0x85}, {0, 0x87}, {0, 0x89}, {0, 0x8B}},         // f11
    {{0, 0x86}, {0, 0x88}, {0, 0x8A}, {0, 0x8C}},         // f12
    {{'0', 0x52}, {'0', 0x52}, {0, 0x92}, no_code},       // kp_0
    {{'1', 0x4F}, {'1', 0x4F}, {0, 0x75}, no_code},       // kp_1
    {{'2', 0x50}, {'2', 0x50}, {0, 0x91}, no_code},       // kp_2
    {{'3', 0x51}, {'3', 0x51}, {0, 0x76}, no_code},       // kp_3
    {{'4', 0x4B}, {'4', 0x4B}, {0, 0x73}, no_code},       // kp_4
    {{'5', 0x4C}, {'5', 0x4C}, {0, 0x8F}, no_code},       // kp_5
    {{'6', 0x4D}, {'6', 0x4D}, {0, 0x74}, no_code},       // kp_6
    {{'7', 0x47}, {'7', 0x47}, {0, 0x77}, no_code},       // kp_7
    {{'8', 0x48}, {'8', 0x48}, {0, 0x8D}, no_code},       // kp_8
    {{'9', 0x49}, {'9', 0x49}, {0, 0x84}, no_code},       // kp_9
    {{'.', 0x53}, {'.', 0x53}, {0, 0x93}, no_code},       // kp_decimal
    {{'+', 0x4E}, {'+', 0x4E}, {0, 0x90}, {0, 0x4E}},     // kp_plus
    {{'-', 0x4A}, {'-', 0x4A}, {0, 0x8E}, {0, 0x4A}},     // kp_minus
    {{'*', 0x37}, {'*', 0x37}, {0, 0x96}, {0, 0x37}},     // kp_multiply
    {{'/', 0xE0}, {'/', 0xE0}, {0, 0x95}, {0, 0xA4}},     // kp_divide
    {{13, 0xE0}, {13, 0xE0}, {10, 0xE0}, {0, 0xA6}},      // kp_enter
}};
static_assert(key_codes.size() == static_cast<std::size_t>(KeyId::kp_enter) + 1);

// Control characters 0-31: Ctrl and the key of the character 64 above
// (Ctrl-A is 1 on the A key; Ctrl-@ is the PC's extended key 0, 03h).
RawKey control_char(char32_t ch) {
  if (ch == 0) return {0, 0x03};
  return {static_cast<std::uint8_t>(ch), scan_of_printable(ch + 0x40)};
}

// Alt+character: character 0 and the key's scan code; the digit row and - =
// have Alt codes of their own (Alt-1 is 78h ... Alt-= 83h).
std::optional<RawKey> alt_char(char32_t ch) {
  if (ch >= '1' && ch <= '9') return RawKey{0, static_cast<std::uint8_t>(0x78 + (ch - '1'))};
  switch (ch) {
    case '0': return RawKey{0, 0x81};
    case '-': return RawKey{0, 0x82};
    case '=': return RawKey{0, 0x83};
    case 0: return std::nullopt;
    case 127: return RawKey{0, 0x0E};
  }
  if (ch < 0x20) return RawKey{0, scan_of_printable(ch + 0x40)};
  if (ch < 0x7F) return RawKey{0, scan_of_printable(ch)};
  return std::nullopt;
}

}  // namespace

std::optional<RawKey> pc_key(KeyId key, KeyMods mods) {
  const PcCodes& codes = key_codes[static_cast<std::size_t>(key)];
  RawKey code = mods.alt ? codes.alt : mods.ctrl ? codes.ctrl : mods.shift ? codes.shift : codes.plain;
  if (code == no_code) return std::nullopt;
  return code;
}

std::optional<char32_t> ctrl_char(char32_t key) {
  if (key >= 'a' && key <= 'z') return key - 'a' + 1;
  switch (key) {
    case '2': return 0;
    case '[': return 27;
    case '\\': return 28;
    case ']': return 29;
    case '6': return 30;
    case '-': return 31;
    default: return std::nullopt;
  }
}

std::optional<RawKey> pc_char(char32_t ch, bool alt) {
  if (alt) return alt_char(ch);
  if (ch < 0x20) return control_char(ch);
  if (ch < 0x7F) return RawKey{static_cast<std::uint8_t>(ch), scan_of_printable(ch)};
  if (ch == 0x7F) return RawKey{127, 0x0E};  // Ctrl-Backspace's character
  if (auto code = console::cp437_from_unicode(ch)) return RawKey{*code, 0};
  // A letter the PC had no code for (Cyrillic, Czech, the euro sign) is still
  // a key: it types "?", the PC's own stand-in for such a character, so that
  // it answers a key wait as any other key does. Control codes and what is no
  // character at all give nothing.
  const bool character = ch > 0x9F && ch <= 0x10FFFF && (ch < 0xD800 || ch > 0xDFFF);
  if (character) return RawKey{'?', 0};
  return std::nullopt;
}

}  // namespace platform
