// Code page 437: the glyph of every code 0-255, and the way back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace console {

// The Unicode character that shows the glyph of a code page 437 code. Codes 0-31
// and 127 are glyphs here too (smileys, arrows, the house); code 0 shows blank.
char32_t cp437_glyph(std::uint8_t code);

// The code page 437 code whose glyph is the character, for characters at or
// above U+0080 (below that, a character is its own code). None when there is none.
std::optional<std::uint8_t> cp437_from_unicode(char32_t ch);

// Appends the UTF-8 form of a character.
void append_utf8(std::string& out, char32_t ch);

}  // namespace console
