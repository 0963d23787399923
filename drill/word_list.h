// The word table and the word grammar that loads it from the word list's bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace drill {

inline constexpr int last_slot = 300;        // slots 1-300 take words; 0 is never used
inline constexpr int last_drawn_slot = 200;  // only slots 1-200 are ever drawn
inline constexpr std::size_t longest_word = 32767;
inline constexpr std::size_t string_space = 4 * 1024 * 1024;  // all words together
// The most bytes one word may take from the file, the bytes it drops (NUL,
// line feeds, blanks that are cut) included: 32 times the longest word, far
// beyond any list a person writes, and a quick end for a source that never
// ends a word.
inline constexpr std::size_t longest_word_bytes = 1024 * 1024;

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

// What reading saw of the list's layout, counted as the words go by.
struct ListShape {
  int crlf_ends = 0;    // CR LF line ends between words
  int cr_ends = 0;      // CR line ends with no LF after them
  int joining_lfs = 0;  // LFs outside quotes, which end nothing: the lines join
  bool byte_order_mark = false;
  bool utf16 = false;   // a UTF-16 byte-order mark: read as UTF-16, held as UTF-8
  bool utf8 = false;    // all bytes so far are UTF-8 text (see Utf8Check)
  // The slot (1 on) of the first byte that cannot be UTF-8, and that byte;
  // 0 while every byte could be.
  int non_utf8_slot = 0;
  std::uint8_t non_utf8_byte = 0;
};

// One word as the file holds it, before any UTF-8 conversion.
struct ReadWord {
  std::string text;
  bool joined_at_lf = false;  // an LF inside it joined two lines into it
};

// The word grammar: reads one word after another from the source.
class WordReader {
 public:
  // Skips a UTF-8 byte-order mark at the very start, or reads the list as
  // UTF-16 after a UTF-16 one (either byte order); shape is kept up to date
  // from then on, so it still tells what was seen when a read raises.
  WordReader(ByteSource& source, ListShape& shape);
  ~WordReader();
  // The next word, or none at the end of data (the physical end or the first
  // Ctrl-Z). Errors: 62 "Input past end of file" when a word begins but only
  // spaces remain; 14 "Out of string space" for a word over 32,767 characters,
  // all words over 4 MiB, or a word that takes over 1 MiB of the file's
  // bytes; any error of the source.
  std::optional<ReadWord> next();
  // True when every byte taken so far forms UTF-8 text.
  bool utf8_so_far() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Reads words until the end of data or until 300 words are in; the rest of
// the source is then left unread. A file saved as UTF-8 (with or without a
// byte-order mark) or as UTF-16 (with one) has its words turned into code
// page 437. Raises what
// WordReader::next raises; shape, when given, tells what was seen even then.
WordTable load_word_table(ByteSource& source, ListShape* shape = nullptr);

}  // namespace drill
