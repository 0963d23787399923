/*
 * Converts between code page 437 bytes and Unicode, and checks byte streams for well-formed UTF-8.
 * One table gives the character for each code; a sorted inverse of its non-ASCII part is built
 * from it at compile time, so a change to the table carries over to both directions. UTF-8 text is
 * decoded, letters followed by a combining accent are merged, and each result is looked up in the
 * inverse, with '?' for what the code page lacks. The checker keeps its state between bytes and
 * shares nothing with the converter, which does not validate its input.
 */
#include "console/cp437.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace console {
namespace {

// Indexed directly by code, so the order is the mapping and there must be exactly 256 entries.
constexpr std::array<char16_t, 256> glyphs = {
    // 0-31: the picture characters the PC shows for control codes.
    u' ', u'\u263A', u'\u263B', u'\u2665', u'\u2666', u'\u2663', u'\u2660', u'\u2022',
    u'\u25D8', u'\u25CB', u'\u25D9', u'\u2642', u'\u2640', u'\u266A', u'\u266B', u'\u263C',
    u'\u25BA', u'\u25C4', u'\u2195', u'\u203C', u'\u00B6', u'\u00A7', u'\u25AC', u'\u21A8',
    u'\u2191', u'\u2193', u'\u2192', u'\u2190', u'\u221F', u'\u2194', u'\u25B2', u'\u25BC',
    // 32-126: ASCII.
    u' ', u'!', u'"', u'#', u'$', u'%', u'&', u'\'', u'(', u')', u'*', u'+', u',', u'-', u'.', u'/',
    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u':', u';', u'<', u'=', u'>', u'?',
    u'@', u'A', u'B', u'C', u'D', u'E', u'F', u'G', u'H', u'I', u'J', u'K', u'L', u'M', u'N', u'O',
    u'P', u'Q', u'R', u'S', u'T', u'U', u'V', u'W', u'X', u'Y', u'Z', u'[', u'\\', u']', u'^', u'_',
    u'`', u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i', u'j', u'k', u'l', u'm', u'n', u'o',
    u'p', u'q', u'r', u's', u't', u'u', u'v', u'w', u'x', u'y', u'z', u'{', u'|', u'}', u'~',
    u'\u2302',  // 127, the house
    // 128-255.
    u'\u00C7', u'\u00FC', u'\u00E9', u'\u00E2', u'\u00E4', u'\u00E0', u'\u00E5', u'\u00E7',
    u'\u00EA', u'\u00EB', u'\u00E8', u'\u00EF', u'\u00EE', u'\u00EC', u'\u00C4', u'\u00C5',
    u'\u00C9', u'\u00E6', u'\u00C6', u'\u00F4', u'\u00F6', u'\u00F2', u'\u00FB', u'\u00F9',
    u'\u00FF', u'\u00D6', u'\u00DC', u'\u00A2', u'\u00A3', u'\u00A5', u'\u20A7', u'\u0192',
    u'\u00E1', u'\u00ED', u'\u00F3', u'\u00FA', u'\u00F1', u'\u00D1', u'\u00AA', u'\u00BA',
    u'\u00BF', u'\u2310', u'\u00AC', u'\u00BD', u'\u00BC', u'\u00A1', u'\u00AB', u'\u00BB',
    u'\u2591', u'\u2592', u'\u2593', u'\u2502', u'\u2524', u'\u2561', u'\u2562', u'\u2556',
    u'\u2555', u'\u2563', u'\u2551', u'\u2557', u'\u255D', u'\u255C', u'\u255B', u'\u2510',
    u'\u2514', u'\u2534', u'\u252C', u'\u251C', u'\u2500', u'\u253C', u'\u255E', u'\u255F',
    u'\u255A', u'\u2554', u'\u2569', u'\u2566', u'\u2560', u'\u2550', u'\u256C', u'\u2567',
    u'\u2568', u'\u2564', u'\u2565', u'\u2559', u'\u2558', u'\u2552', u'\u2553', u'\u256B',
    u'\u256A', u'\u2518', u'\u250C', u'\u2588', u'\u2584', u'\u258C', u'\u2590', u'\u2580',
    u'\u03B1', u'\u00DF', u'\u0393', u'\u03C0', u'\u03A3', u'\u03C3', u'\u00B5', u'\u03C4',
    u'\u03A6', u'\u0398', u'\u03A9', u'\u03B4', u'\u221E', u'\u03C6', u'\u03B5', u'\u2229',
    u'\u2261', u'\u00B1', u'\u2265', u'\u2264', u'\u2320', u'\u2321', u'\u00F7', u'\u2248',
    u'\u00B0', u'\u2219', u'\u00B7', u'\u221A', u'\u207F', u'\u00B2', u'\u25A0', u'\u00A0',
};

// (character, code) pairs for the non-ASCII glyphs, sorted by character.
using Reverse = std::array<std::pair<char16_t, std::uint8_t>, 160>;
// Collects the codes whose character is not plain ASCII, then sorts them for the binary search in
// cp437_from_unicode.
constexpr Reverse make_reverse() {
  Reverse r{};
  std::size_t n = 0;
  for (int code = 0; code < 256; ++code) {
    if (code >= 32 && code < 127) continue;
    // Code 0 shows a space just as code 32 does; taking it in would also need a 161st place in the
    // array.
    if (code == 0) continue;
    r[n++] = {glyphs[code], static_cast<std::uint8_t>(code)};
  }
  std::sort(r.begin(), r.begin() + n);
  return r;
}
// 31 control glyphs + the house + 128 high codes.
constexpr std::size_t reverse_size = 31 + 1 + 128;
constexpr Reverse reverse = make_reverse();

// A UTF-8 lead byte: how many continuation bytes follow, and the range the
// first of them must lie in (the narrow ranges shut out overlong forms,
// surrogates and code points above U+10FFFF).
struct Utf8Lead {
  std::uint8_t first, last;
  int continuation;
  std::uint8_t low, high;
};
// Bytes in no row (0x80 to 0xC1, 0xF5 to 0xFF) cannot begin a sequence, and feed rejects them
// there.
constexpr Utf8Lead utf8_leads[] = {
    {0xC2, 0xDF, 1, 0x80, 0xBF}, {0xE0, 0xE0, 2, 0xA0, 0xBF}, {0xE1, 0xEC, 2, 0x80, 0xBF},
    {0xED, 0xED, 2, 0x80, 0x9F}, {0xEE, 0xEF, 2, 0x80, 0xBF}, {0xF0, 0xF0, 3, 0x90, 0xBF},
    {0xF1, 0xF3, 3, 0x80, 0xBF}, {0xF4, 0xF4, 3, 0x80, 0x8F},
};

}  // namespace

char32_t cp437_glyph(std::uint8_t code) { return glyphs[code]; }

// Characters below 0x80 keep their number, control codes included, so U+0007 and the bullet U+2022
// both give 7. Others are searched for in the inverse table; no match gives nullopt.
std::optional<std::uint8_t> cp437_from_unicode(char32_t ch) {
  if (ch < 0x80) return static_cast<std::uint8_t>(ch);
  // Without this the cast to 16 bits below would fold high characters onto table entries: U+1263A
  // would pass for U+263A.
  if (ch > 0xFFFF) return std::nullopt;
  auto end = reverse.begin() + reverse_size;
  // Code 0 sorts before every stored code, so the search lands on the character's own pair if
  // there is one.
  auto it = std::lower_bound(reverse.begin(), end, std::pair<char16_t, std::uint8_t>{
                                                       static_cast<char16_t>(ch), 0});
  if (it == end || it->first != ch) return std::nullopt;
  return it->second;
}

// Appends the shortest form: U+00E9 becomes C3 A9, U+2588 becomes E2 96 88.
void append_utf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

// Takes one byte at a time, so a sequence may be split between reads. Once broken it stays broken.
// Text that ends inside a sequence leaves pending_ above zero without setting broken_.
void Utf8Check::feed(std::uint8_t b) {
  if (broken_) return;
  if (pending_ == 0) {
    if (b < 0x80) return;
    multi_byte_ = true;
    for (const Utf8Lead& lead : utf8_leads) {
      if (b >= lead.first && b <= lead.last) {
        pending_ = lead.continuation;
        low_ = lead.low;
        high_ = lead.high;
        return;
      }
    }
    broken_ = true;
    return;
  }
  // For example ED A0 fails here, as ED allows only 80 to 9F next.
  if (b < low_ || b > high_) {
    broken_ = true;
    return;
  }
  // The narrow range binds only the first continuation byte: in E0 A0 80 the last byte would fail
  // against A0.
  low_ = 0x80;
  high_ = 0xBF;
  --pending_;
}

namespace {

// A letter and a combining accent after it (decomposed text, as macOS saves
// file names and often file text) and the one letter they make: the letters
// that have a code page 437 form.
struct Composition {
  char32_t base, accent, letter;
};
constexpr Composition compositions[] = {
    {U'a', 0x300, U'\u00E0'}, {U'e', 0x300, U'\u00E8'}, {U'i', 0x300, U'\u00EC'},
    {U'o', 0x300, U'\u00F2'}, {U'u', 0x300, U'\u00F9'},  // grave
    {U'a', 0x301, U'\u00E1'}, {U'e', 0x301, U'\u00E9'}, {U'i', 0x301, U'\u00ED'},
    {U'o', 0x301, U'\u00F3'}, {U'u', 0x301, U'\u00FA'}, {U'E', 0x301, U'\u00C9'},  // acute
    {U'a', 0x302, U'\u00E2'}, {U'e', 0x302, U'\u00EA'}, {U'i', 0x302, U'\u00EE'},
    {U'o', 0x302, U'\u00F4'}, {U'u', 0x302, U'\u00FB'},  // circumflex
    {U'n', 0x303, U'\u00F1'}, {U'N', 0x303, U'\u00D1'},  // tilde
    {U'a', 0x308, U'\u00E4'}, {U'e', 0x308, U'\u00EB'}, {U'i', 0x308, U'\u00EF'},
    {U'o', 0x308, U'\u00F6'}, {U'u', 0x308, U'\u00FC'}, {U'y', 0x308, U'\u00FF'},
    {U'A', 0x308, U'\u00C4'}, {U'O', 0x308, U'\u00D6'}, {U'U', 0x308, U'\u00DC'},  // diaeresis
    {U'a', 0x30A, U'\u00E5'}, {U'A', 0x30A, U'\u00C5'},  // ring
    {U'c', 0x327, U'\u00E7'}, {U'C', 0x327, U'\u00C7'},  // cedilla
};

std::optional<char32_t> composed(char32_t base, char32_t accent) {
  for (const Composition& c : compositions)
    if (c.base == base && c.accent == accent) return c.letter;
  return std::nullopt;
}

}  // namespace

// Expects well-formed UTF-8. "e" then CC 81 decodes to U+0301, and the pair leaves the single byte
// 0x82.
std::string cp437_from_utf8(std::string_view utf8) {
  std::string out;
  char32_t last = 0;  // the character before, while it can take an accent
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<std::uint8_t>(utf8[i++]);
    char32_t ch = lead;
    if (lead >= 0x80) {
      const int continuation = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
      // Keeps the lead's payload bits: mask 0x1F, 0x0F or 0x07 for one, two or three continuation
      // bytes.
      ch = lead & (0x3F >> continuation);
      // The size test keeps a sequence cut off at the end from reading past the view.
      for (int k = 0; k < continuation && i < utf8.size(); ++k)
        ch = (ch << 6) | (static_cast<std::uint8_t>(utf8[i++]) & 0x3F);
    }
    // The letter and its accent become one letter, counted and shown once.
    if (const auto letter = last != 0 ? composed(last, ch) : std::nullopt) {
      // A nonzero last means its byte was just pushed, so out is not empty here.
      out.back() = static_cast<char>(cp437_from_unicode(*letter).value_or('?'));
      // A second accent on the same letter finds no base and comes out as '?'.
      last = 0;
      continue;
    }
    last = ch;
    out.push_back(static_cast<char>(cp437_from_unicode(ch).value_or('?')));
  }
  return out;
}

}  // namespace console
