// Terminal input as a grammar: the bytes a terminal sends, each with the time
// it was read, become PC keys. A key alone, a key with Alt (Esc and the key),
// a key's escape sequence (from the terminal description, or the xterm CSI
// and SS3 forms with their modifiers) and UTF-8 characters are told apart by
// the bytes and by how far apart in time they came: Esc followed by a byte
// more than the escape delay later is the Esc key and then that byte.
// Pure: the caller reads the terminal and passes the time in.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/ports.h"
#include "platform/key_table.h"

namespace platform {

// A byte string a terminal sends for a key, as its description lists it.
struct KeyString {
  std::string bytes;
  KeyId key;
  KeyMods mods;
};

class KeyDecoder {
 public:
  using Clock = std::chrono::steady_clock;

  explicit KeyDecoder(std::vector<KeyString> known = {},
                      std::chrono::milliseconds escape_delay = std::chrono::milliseconds(25));

  // Bytes read from the terminal at time `at` (not earlier than any before).
  void feed(std::string_view bytes, Clock::time_point at);
  // Appends, oldest first, the PC code of every key the bytes fed so far make
  // by time `now`; bytes of no key (an unknown sequence, a broken UTF-8
  // character, a key without a PC code) are dropped. Bytes that may still be
  // part of a longer key are held back until deadline().
  void take(Clock::time_point now, std::deque<console::RawKey>& out);
  // When the bytes held back are decided by time alone; Clock::time_point::max()
  // when none are held back.
  Clock::time_point deadline() const;

 private:
  struct Byte {
    unsigned char value;
    Clock::time_point at;
  };
  // The most bytes one key or terminal reply takes; a reply of more
  // (a long clipboard report) is dropped in pieces of this length.
  static constexpr std::size_t longest_key = 1024;

  // How many of the pending bytes came each within the escape delay of the
  // one before (at most longest_key), and whether that run can still grow
  // by `now`.
  std::size_t burst(Clock::time_point now, bool& closed) const;

  std::vector<KeyString> known_;
  std::chrono::milliseconds delay_;
  std::deque<Byte> pending_;
};

// The escape delay: ESCDELAY (milliseconds) when set to a number, else 25 ms,
// long enough for a sequence's bytes to come together and short enough that
// Esc does not lag.
std::chrono::milliseconds escape_delay_from(const char* escdelay);

}  // namespace platform
