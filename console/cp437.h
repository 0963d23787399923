// Code page 437: the glyph of every code 0-255, the way back, and text saved
// as UTF-8 turned into the code page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace console {

// The Unicode character that shows the glyph of a code page 437 code. Codes 0-31
// and 127 are glyphs here too (smileys, arrows, the house); code 0 shows blank.
char32_t cp437_glyph(std::uint8_t code);

// The code page 437 code whose glyph is the character, for characters at or
// above U+0080 (below that, a character is its own code). None when there is none.
std::optional<std::uint8_t> cp437_from_unicode(char32_t ch);

// Appends the UTF-8 form of a character.
void append_utf8(std::string& out, char32_t ch);

// Watches a text byte by byte and tells whether all of it is valid UTF-8
// holding at least one multi-byte character: text saved as UTF-8, not plain
// ASCII and not code page 437 bytes that happen to pass (those rarely form
// valid sequences for long).
class Utf8Check {
 public:
  void feed(std::uint8_t b);
  bool is_utf8_text() const { return !broken_ && pending_ == 0 && multi_byte_; }
  // True while the bytes so far can still be the start of UTF-8 text.
  bool may_be_utf8() const { return !broken_; }
  // True between a lead byte and the last byte of its character.
  bool in_sequence() const { return pending_ != 0; }

 private:
  int pending_ = 0;
  std::uint8_t low_ = 0x80, high_ = 0xBF;
  bool broken_ = false;
  bool multi_byte_ = false;
};

// The code page 437 form of valid UTF-8 text; a character with no code page
// 437 glyph becomes '?'.
std::string cp437_from_utf8(std::string_view utf8);

}  // namespace console
