// The word table and the word grammar that loads it from the word list's bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace drill {

inline constexpr int last_slot = 300;        // slots 1-300 take words; 0 is never used
inline constexpr int last_drawn_slot = 200;  // only slots 1-200 are ever drawn
inline constexpr std::size_t longest_word = 32767;
inline constexpr std::size_t string_space = 4 * 1024 * 1024;  // all words together

class WordTable {
 public:
  // The word in slot n (0 to 300), code page 437 bytes; empty when unfilled.
  const std::string& slot(int n) const { return slots_.at(static_cast<std::size_t>(n)); }
  // Words loaded so far: slots 1 to count() are filled, empty words included.
  int count() const { return count_; }
  // True when one of slots 1-200 holds a non-empty word, so a draw can end.
  bool has_drawable_word() const { return drawable_; }
  // Puts a word into the next slot; a full table (300 words) ignores it.
  void add(std::string word);

 private:
  std::array<std::string, last_slot + 1> slots_;
  int count_ = 0;
  bool drawable_ = false;
};

// Where the word list's bytes come from, in order.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to into.size() bytes; 0 only at the physical end. A failed read
  // raises its run-time error.
  virtual std::size_t read(std::span<std::uint8_t> into) = 0;
};

// Reads words until the end of data (the physical end or the first Ctrl-Z) or
// until 300 words are in; the rest of the source is then left unread. A file
// saved as UTF-8 (with or without a byte-order mark) has its words turned into
// code page 437. Errors: 62 "Input past end of file" when a word begins but only
// spaces remain; 14 "Out of string space" for a word over 32,767 characters or
// all words over 4 MiB; any error of the source.
WordTable load_word_table(ByteSource& source);

}  // namespace drill
