#include "drill/word_list.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "console/cp437.h"
#include "console/runtime_error.h"

namespace drill {

namespace {

constexpr std::uint8_t nul = 0;
constexpr std::uint8_t tab = 9;
constexpr std::uint8_t lf = 10;
constexpr std::uint8_t cr = 13;
constexpr std::uint8_t ctrl_z = 26;  // ends the data; nothing after it is read
constexpr std::uint8_t space = 32;
constexpr std::uint8_t quote = 34;
constexpr std::uint8_t comma = 44;

constexpr std::size_t chunk_size = 64 * 1024;
constexpr std::uint8_t byte_order_mark[] = {0xEF, 0xBB, 0xBF};

// The data as a stream of bytes read from the source in chunks, ending at the
// physical end or at the first Ctrl-Z.
class DataReader {
 public:
  explicit DataReader(ByteSource& source) : source_(source), buffer_(chunk_size) {}

  bool at_end() { return !available() || buffer_[pos_] == ctrl_z; }
  std::uint8_t peek() const { return buffer_[pos_]; }  // only when !at_end()
  void take() { utf8_.feed(buffer_[pos_++]); }

  void skip_byte_order_mark() {
    while (end_ < std::size(byte_order_mark) && !physical_end_) fill();
    if (end_ >= std::size(byte_order_mark) &&
        std::equal(std::begin(byte_order_mark), std::end(byte_order_mark), buffer_.begin()))
      pos_ = std::size(byte_order_mark);
  }
  const console::Utf8Check& utf8() const { return utf8_; }

 private:
  bool available() {
    if (pos_ == end_) {
      pos_ = end_ = 0;
      if (!physical_end_) fill();
    }
    return pos_ < end_;
  }
  // Appends what the source gives, after the bytes still unread.
  void fill() {
    const std::size_t got = source_.read(std::span{buffer_}.subspan(end_));
    if (got == 0) physical_end_ = true;
    end_ += got;
  }

  ByteSource& source_;
  std::vector<std::uint8_t> buffer_;
  std::size_t pos_ = 0, end_ = 0;
  bool physical_end_ = false;
  console::Utf8Check utf8_;
};

// The bounded room all words share; every character is counted before it is kept.
class StringSpace {
 public:
  void append(std::string& word, std::uint8_t c) {
    reserve(word, 1);
    word.push_back(static_cast<char>(c));
  }
  void append_spaces(std::string& word, std::size_t n) {
    reserve(word, n);
    word.append(n, ' ');
  }

 private:
  void reserve(const std::string& word, std::size_t n) {
    if (n > longest_word - word.size() || n > string_space - used_)
      console::raise_error(console::err::out_of_string_space);
    used_ += n;
  }
  std::size_t used_ = 0;
};

// The cut of an unquoted word, applied as its characters arrive, so that
// blanks which will be cut never take room: leading spaces and TABs are
// dropped; a leading double quote keeps what follows up to the next one;
// otherwise trailing spaces (not TABs) are held back as a count and only
// written when a later character shows they are inside the word.
class UnquotedText {
 public:
  explicit UnquotedText(StringSpace& space) : space_(space) {}

  void add(std::uint8_t c) {
    switch (mode_) {
      case Mode::leading:
        if (c == space || c == tab) return;
        if (c == quote) {
          mode_ = Mode::quoted;
          return;
        }
        mode_ = Mode::plain;
        [[fallthrough]];
      case Mode::plain:
        if (c == space) {
          ++held_spaces_;
          return;
        }
        space_.append_spaces(word_, std::exchange(held_spaces_, 0));
        space_.append(word_, c);
        return;
      case Mode::quoted:
        if (c == quote) {
          mode_ = Mode::closed;
          return;
        }
        space_.append(word_, c);
        return;
      case Mode::closed:
        return;
    }
  }
  std::string take_word() { return std::move(word_); }

 private:
  enum class Mode { leading, plain, quoted, closed };
  StringSpace& space_;
  Mode mode_ = Mode::leading;
  std::string word_;
  std::size_t held_spaces_ = 0;
};

void skip_spaces(DataReader& in) {
  while (!in.at_end() && in.peek() == space) in.take();
}

void take_line_end_rest(DataReader& in) {
  if (!in.at_end() && in.peek() == lf) in.take();
}

// After a closing quote: spaces, then a comma or a line end is consumed; any
// other character begins the next word.
void finish_quoted_word(DataReader& in) {
  skip_spaces(in);
  if (in.at_end()) return;
  if (in.peek() == comma) {
    in.take();
  } else if (in.peek() == cr) {
    in.take();
    take_line_end_rest(in);
  }
}

// Everything up to the next double quote, NUL dropped; the end of data also ends it.
std::string read_quoted_word(DataReader& in, StringSpace& room) {
  in.take();
  std::string word;
  while (!in.at_end()) {
    const std::uint8_t c = in.peek();
    in.take();
    if (c == quote) {
      finish_quoted_word(in);
      break;
    }
    if (c != nul) room.append(word, c);
  }
  return word;
}

// Up to a comma, a CR (with an LF after it) or the end of data. An LF is
// dropped and the word goes on; so is a CR right after dropped LFs, and NUL.
std::string read_unquoted_word(DataReader& in, StringSpace& room) {
  UnquotedText text{room};
  bool after_lf = false;
  while (!in.at_end()) {
    const std::uint8_t c = in.peek();
    in.take();
    if (c == comma) break;
    if (c == cr && !after_lf) {
      take_line_end_rest(in);
      break;
    }
    after_lf = c == lf;
    if (c != lf && c != cr && c != nul) text.add(c);
  }
  return text.take_word();
}

std::string read_word(DataReader& in, StringSpace& room) {
  skip_spaces(in);
  if (in.at_end()) console::raise_error(console::err::input_past_end);
  return in.peek() == quote ? read_quoted_word(in, room) : read_unquoted_word(in, room);
}

}  // namespace

void WordTable::add(std::string word) {
  if (count_ >= last_slot) return;
  ++count_;
  if (count_ <= last_drawn_slot && !word.empty()) drawable_ = true;
  slots_[static_cast<std::size_t>(count_)] = std::move(word);
}

WordTable load_word_table(ByteSource& source) {
  DataReader in{source};
  in.skip_byte_order_mark();
  StringSpace room;
  WordTable loaded;
  while (loaded.count() < last_slot && !in.at_end()) loaded.add(read_word(in, room));
  if (!in.utf8().is_utf8_text()) return loaded;
  WordTable converted;
  for (int n = 1; n <= loaded.count(); ++n) converted.add(console::cp437_from_utf8(loaded.slot(n)));
  return converted;
}

}  // namespace drill
