#include "platform/terminal/key_decoder.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <utility>

namespace platform {
namespace {

using console::RawKey;

constexpr unsigned char esc = 0x1B;

// What the grammar found, before it becomes PC codes: a key by id or a typed
// character, with its modifiers.
struct Found {
  bool is_id = false;
  KeyId id = KeyId::escape;
  char32_t ch = 0;
  KeyMods mods;
};

Found id_key(KeyId id, KeyMods mods = {}) { return {true, id, 0, mods}; }
Found char_key(char32_t ch, bool alt) { return {false, KeyId::escape, ch, {.alt = alt}}; }

// What a run of bytes at the front of the input is. more: the bytes so far
// are the start of a longer key.
struct Parse {
  enum Kind { key, dropped, more } kind;
  std::size_t length = 0;
  std::optional<Found> found;
};

Parse key_of(std::size_t length, Found found) { return {Parse::key, length, found}; }
Parse dropped(std::size_t length) { return {Parse::dropped, length, std::nullopt}; }
Parse more() { return {Parse::more, 0, std::nullopt}; }

std::optional<RawKey> pc_of(const Found& f) {
  return f.is_id ? pc_key(f.id, f.mods) : pc_char(f.ch, f.mods.alt);
}

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta, taken as Alt).
KeyMods xterm_mods(int m) {
  int bits = std::max(m, 1) - 1;
  return {.shift = (bits & 1) != 0, .ctrl = (bits & 4) != 0, .alt = (bits & 10) != 0};
}

// A byte below 80h as a key: terminals send these for keys of their own
// (Backspace as DEL or Ctrl-H, Tab, Enter as CR, Esc); the rest are characters.
Found byte_key(unsigned char b, bool alt) {
  switch (b) {
    case 8:
    case 127: return id_key(KeyId::backspace, {.alt = alt});
    case 9: return id_key(KeyId::tab, {.alt = alt});
    case 13: return id_key(KeyId::enter, {.alt = alt});
    case esc: return id_key(KeyId::escape, {.alt = alt});
  }
  return char_key(b, alt);
}

// One UTF-8 character. A byte that cannot start or continue one is dropped
// alone, so the key after it still counts.
Parse utf8_char(std::string_view bytes, bool closed, bool alt) {
  auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
  if (length == 0) return dropped(1);
  char32_t ch = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if (k >= bytes.size()) return closed ? dropped(k) : more();
    auto c = static_cast<unsigned char>(bytes[k]);
    // The second byte's range also shuts out overlong forms, surrogates and
    // code points above 10FFFFh.
    unsigned char lo = 0x80, hi = 0xBF;
    if (k == 1) {
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
    }
    if (c < lo || c > hi) return dropped(k);
    ch = (ch << 6) | (c & 0x3F);
  }
  return key_of(length, char_key(ch, alt));
}

// The cursor and editing keys by the final byte that xterm gives them after
// CSI or SS3 (A up ... E the keypad centre), and F1-F4 as SS3 P-S.
std::optional<KeyId> letter_key(char final) {
  switch (final) {
    case 'A': return KeyId::up;
    case 'B': return KeyId::down;
    case 'C': return KeyId::right;
    case 'D': return KeyId::left;
    case 'H': return KeyId::home;
    case 'F': return KeyId::end;
    case 'E': return KeyId::keypad_centre;
    case 'P': return KeyId::f1;
    case 'Q': return KeyId::f2;
    case 'R': return KeyId::f3;
    case 'S': return KeyId::f4;
  }
  return std::nullopt;
}

// CSI n ~ keys, by n (1 and 7 home, 4 and 8 end in the forms of various terminals).
std::optional<KeyId> tilde_key(int n) {
  struct Row {
    int n;
    KeyId key;
  };
  constexpr std::array<Row, 20> rows = {{
      {1, KeyId::home},   {2, KeyId::insert}, {3, KeyId::del},      {4, KeyId::end},
      {5, KeyId::page_up}, {6, KeyId::page_down}, {7, KeyId::home}, {8, KeyId::end},
      {11, KeyId::f1},    {12, KeyId::f2},    {13, KeyId::f3},      {14, KeyId::f4},
      {15, KeyId::f5},    {17, KeyId::f6},    {18, KeyId::f7},      {19, KeyId::f8},
      {20, KeyId::f9},    {21, KeyId::f10},   {23, KeyId::f11},     {24, KeyId::f12},
  }};
  for (const Row& r : rows)
    if (r.n == n) return r.key;
  return std::nullopt;
}

// The numeric keypad in application mode: SS3 and a letter of its own.
std::optional<KeyId> keypad_key(char final) {
  if (final >= 'p' && final <= 'y') return static_cast<KeyId>(static_cast<int>(KeyId::kp_0) + (final - 'p'));
  switch (final) {
    case 'M': return KeyId::kp_enter;
    case 'k': return KeyId::kp_plus;
    case 'm': return KeyId::kp_minus;
    case 'j': return KeyId::kp_multiply;
    case 'o': return KeyId::kp_divide;
    case 'n': return KeyId::kp_decimal;
  }
  return letter_key(final);
}

// Semicolon-separated decimal parameters; an empty one is 0. False for a
// parameter text this program never receives from a key (private markers,
// sub-parameters).
bool read_parameters(std::string_view text, std::array<int, 2>& out) {
  out = {0, 0};
  std::size_t index = 0;
  while (!text.empty()) {
    std::size_t end = std::min(text.find(';'), text.size());
    std::string_view part = text.substr(0, end);
    int value = 0;
    if (!part.empty()) {
      auto [at, error] = std::from_chars(part.data(), part.data() + part.size(), value);
      if (error != std::errc() || at != part.data() + part.size()) return false;
    }
    if (index < out.size()) out[index] = value;
    ++index;
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return true;
}

// CSI code ; modifiers u, the form some terminals give keys with modifiers:
// the key by its character code; Ctrl with a letter is its control character.
std::optional<Found> coded_key(int code, KeyMods mods) {
  if (code <= 0 || code > 0x10FFFF) return std::nullopt;
  if (code < 0x80) {
    Found f = byte_key(static_cast<unsigned char>(code), mods.alt);
    if (f.is_id) f.mods = mods;
    else if (mods.ctrl && code >= 0x40) f.ch = static_cast<char32_t>(code & 0x1F);
    return f;
  }
  return char_key(static_cast<char32_t>(code), mods.alt);
}

// The Linux console's F1-F5: ESC [ [ and A to E.
Parse linux_function_key(std::string_view bytes, bool closed) {
  if (bytes.size() < 4) return closed ? dropped(bytes.size()) : more();
  char final = bytes[3];
  if (final >= 'A' && final <= 'E')
    return key_of(4, id_key(static_cast<KeyId>(static_cast<int>(KeyId::f1) + (final - 'A'))));
  return dropped(4);
}

// An old-style mouse report: ESC [ M and three raw bytes (button, column and
// row, each plus 32), any of which may look like a key. Dropped whole, so a
// click left reported by an earlier program is not an answer.
Parse mouse_report(std::string_view bytes, bool closed) {
  constexpr std::size_t length = 6;
  if (bytes.size() < length) return closed ? dropped(bytes.size()) : more();
  return dropped(length);
}

// What a complete CSI sequence with numeric parameters p and final byte
// `final` is as a key.
Parse csi_key(char final, const std::array<int, 2>& p, std::size_t length) {
  KeyMods mods = xterm_mods(p[1]);
  std::optional<Found> found;
  if (final == '~') {
    if (auto key = tilde_key(p[0])) found = id_key(*key, mods);
  } else if (final == 'Z') {
    mods.shift = true;
    found = id_key(KeyId::tab, mods);
  } else if (final == 'u') {
    found = coded_key(p[0], mods);
  } else if (p[0] <= 1) {
    if (auto key = letter_key(final)) found = id_key(*key, mods);
  }
  return found ? key_of(length, *found) : dropped(length);
}

// CSI: ESC [, parameter bytes 30h-3Fh, intermediate bytes 20h-2Fh, one final
// byte 40h-7Eh.
Parse csi(std::string_view bytes, bool closed) {
  if (bytes.size() > 2 && bytes[2] == '[') return linux_function_key(bytes, closed);
  if (bytes.size() > 2 && bytes[2] == 'M') return mouse_report(bytes, closed);
  std::size_t i = 2;
  while (i < bytes.size() && bytes[i] >= 0x30 && bytes[i] <= 0x3F) ++i;
  std::size_t parameters_end = i;
  while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x2F) ++i;
  if (i >= bytes.size()) {
    if (!closed) return more();
    // Alt+[ sends ESC [ and nothing after it.
    return bytes.size() == 2 ? key_of(2, char_key('[', true)) : dropped(bytes.size());
  }
  char final = bytes[i];
  if (final < 0x40 || final > 0x7E) return dropped(i);  // the stray byte starts the next key
  std::array<int, 2> p{};
  if (parameters_end != i || !read_parameters(bytes.substr(2, parameters_end - 2), p))
    return dropped(i + 1);
  return csi_key(final, p, i + 1);
}

// An operating-system command (ESC ]) or device control string (ESC P): a
// terminal's reply such as a colour report, ended by BEL or ESC \. Dropped
// whole. Alone, ESC ] and ESC P are Alt+] and Alt+P; an Esc inside that does
// not end the string starts the next key.
Parse control_string(std::string_view bytes, bool closed) {
  if (bytes.size() == 2 && closed) return key_of(2, char_key(static_cast<unsigned char>(bytes[1]), true));
  for (std::size_t i = 2; i < bytes.size(); ++i) {
    if (bytes[i] == '\a') return dropped(i + 1);
    if (static_cast<unsigned char>(bytes[i]) != esc) continue;
    if (i + 1 >= bytes.size()) break;
    return dropped(bytes[i + 1] == '\\' ? i + 2 : i);
  }
  return closed ? dropped(bytes.size()) : more();
}

// SS3: ESC O, an optional modifier number (some terminals put it here), one
// final byte.
Parse ss3(std::string_view bytes, bool closed) {
  std::size_t i = 2;
  if (i >= bytes.size()) {
    if (!closed) return more();
    return key_of(2, char_key('O', true));  // Alt+O
  }
  while (i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) ++i;
  if (i >= bytes.size()) return closed ? dropped(bytes.size()) : more();
  char final = bytes[i];
  if (final < 0x40 || final > 0x7E) return dropped(i);
  std::string_view digits = bytes.substr(2, i - 2);
  digits.remove_prefix(std::min(digits.rfind(';') + 1, digits.size()));
  int m = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), m);
  if (auto key = keypad_key(final)) return key_of(i + 1, id_key(*key, xterm_mods(m)));
  return dropped(i + 1);
}

// The terminal description's key strings: the longest one that the burst
// starts with. While the burst is still open and is the start of a longer
// one, more bytes are asked for first.
std::optional<Parse> known_key(const std::vector<KeyString>& known, std::string_view bytes,
                               bool closed) {
  const KeyString* best = nullptr;
  bool longer = false;
  for (const KeyString& k : known) {
    if (bytes.starts_with(k.bytes)) {
      if (best == nullptr || k.bytes.size() > best->bytes.size()) best = &k;
    } else if (k.bytes.starts_with(bytes)) {
      longer = true;
    }
  }
  if (longer && !closed) return more();
  if (best == nullptr) return std::nullopt;
  return key_of(best->bytes.size(), id_key(best->key, best->mods));
}

// A burst that starts with Esc and a byte that is not Esc: a key's
// sequence, a reply, or Alt and the key after the Esc.
Parse escape_sequence(std::string_view bytes, bool closed) {
  auto second = static_cast<unsigned char>(bytes[1]);
  if (second == '[') return csi(bytes, closed);
  if (second == 'O') return ss3(bytes, closed);
  if (second == ']' || second == 'P') return control_string(bytes, closed);
  Parse rest = second >= 0x80 ? utf8_char(bytes.substr(1), closed, true) : key_of(1, byte_key(second, true));
  if (rest.kind == Parse::more) return rest;
  rest.length += 1;
  if (rest.found) rest.found->mods.alt = true;
  return rest;
}

// A burst that starts with Esc: the Esc key alone, a key's sequence, or
// Alt and the key after it. Each Esc before another Esc is Alt on the key
// the rest makes (Alt+Esc and a sequence: Alt with that key), so a run of
// Esc bytes is one key, found by a loop rather than a call per Esc.
Parse escape_burst(const std::vector<KeyString>& known, std::string_view bytes, bool closed) {
  std::size_t alts = 0;
  Parse inner;
  for (;; ++alts) {
    std::string_view rest = bytes.substr(alts);
    if (rest.size() == 1) {
      inner = closed ? key_of(1, id_key(KeyId::escape)) : more();
      break;
    }
    if (auto k = known_key(known, rest, closed)) {
      inner = *k;
      break;
    }
    if (static_cast<unsigned char>(rest[1]) != esc) {
      inner = escape_sequence(rest, closed);
      break;
    }
  }
  if (inner.kind == Parse::more || alts == 0) return inner;
  inner.length += alts;
  if (inner.found) inner.found->mods.alt = true;
  return inner;
}

}  // namespace

KeyDecoder::KeyDecoder(std::vector<KeyString> known, std::chrono::milliseconds escape_delay)
    : delay_(escape_delay) {
  // Only strings that begin with Esc can be mistaken for typed keys.
  for (KeyString& k : known)
    if (k.bytes.size() >= 2 && static_cast<unsigned char>(k.bytes[0]) == esc)
      known_.push_back(std::move(k));
}

void KeyDecoder::feed(std::string_view bytes, Clock::time_point at) {
  for (char c : bytes) pending_.push_back({static_cast<unsigned char>(c), at});
}

std::size_t KeyDecoder::burst(Clock::time_point now, bool& closed) const {
  std::size_t end = 1;
  // A byte a whole delay after the one before starts anew, so a burst that
  // is closed at some moment stays closed whatever arrives at that moment.
  // A burst longer than any key is decided by its first bytes, so a flood
  // (a long run of Esc, a long paste of accented letters) costs each key a
  // bounded look rather than the whole flood.
  while (end < pending_.size() && end < longest_key &&
         pending_[end].at - pending_[end - 1].at < delay_)
    ++end;
  closed = end < pending_.size() || now - pending_[end - 1].at >= delay_;
  return end;
}

void KeyDecoder::take(Clock::time_point now, std::deque<RawKey>& out) {
  while (!pending_.empty()) {
    unsigned char first = pending_.front().value;
    Parse p;
    if (first == esc || first >= 0x80) {
      bool closed = false;
      std::size_t n = burst(now, closed);
      std::string bytes;
      for (std::size_t i = 0; i < n; ++i) bytes += static_cast<char>(pending_[i].value);
      p = first == esc ? escape_burst(known_, bytes, closed) : utf8_char(bytes, closed, false);
    } else {
      p = key_of(1, byte_key(first, false));
    }
    if (p.kind == Parse::more) return;
    if (p.found)
      if (std::optional<RawKey> pc = pc_of(*p.found)) out.push_back(*pc);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(p.length));
  }
}

KeyDecoder::Clock::time_point KeyDecoder::deadline() const {
  if (pending_.empty()) return Clock::time_point::max();
  return pending_.back().at + delay_;
}

std::chrono::milliseconds escape_delay_from(const char* escdelay) {
  constexpr std::chrono::milliseconds standard(25);
  if (escdelay == nullptr) return standard;
  std::string_view text(escdelay);
  int ms = 0;
  auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
  if (error != std::errc() || at != text.data() + text.size() || ms < 0) return standard;
  return std::chrono::milliseconds(ms);
}

}  // namespace platform
