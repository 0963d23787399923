#include "drill/word_list.h"

#include <algorithm>
#include <memory>
#include <new>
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
  // A source that never ends a word (a device of NUL bytes, which take no
  // room) is stopped here, as a word too long.
  void take() {
    if (++since_word_ > longest_word_bytes) console::raise_error(console::err::out_of_string_space);
    const std::uint8_t b = buffer_[pos_++];
    const bool was_utf8 = utf8_.may_be_utf8();
    const bool continuing = utf8_.in_sequence();
    if (!continuing && b >= 0x80) lead_ = b;
    utf8_.feed(b);
    // A character cut short is the fault of the byte that began it.
    if (was_utf8 && !utf8_.may_be_utf8()) first_non_utf8_ = continuing ? lead_ : b;
  }
  // The byte that made the data not UTF-8, once there is one.
  std::optional<std::uint8_t> first_non_utf8() const { return first_non_utf8_; }
  void word_done() { since_word_ = 0; }

  bool skip_byte_order_mark() {
    while (end_ < std::size(byte_order_mark) && !physical_end_) fill();
    if (end_ < std::size(byte_order_mark) ||
        !std::equal(std::begin(byte_order_mark), std::end(byte_order_mark), buffer_.begin()))
      return false;
    pos_ = std::size(byte_order_mark);
    return true;
  }
  // A UTF-16 byte-order mark (what Notepad saves as "Unicode") at the very
  // start: the rest is read as UTF-16 in that byte order and handed on as
  // UTF-8, so the word grammar sees its CRs, commas and letters as in any
  // other list. Called before any other read.
  bool take_utf16_mark() {
    while (end_ < 2 && !physical_end_) fill();
    if (end_ < 2) return false;
    const bool little = buffer_[0] == 0xFF && buffer_[1] == 0xFE;
    const bool big = buffer_[0] == 0xFE && buffer_[1] == 0xFF;
    if (!little && !big) return false;
    utf16_ = little ? Utf16::little : Utf16::big;
    raw_.assign(buffer_.begin() + 2, buffer_.begin() + static_cast<std::ptrdiff_t>(end_));
    pos_ = end_ = 0;
    decode_utf16();
    return true;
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
    if (utf16_ != Utf16::none) return fill_utf16();
    const std::size_t got = source_.read(std::span{buffer_}.subspan(end_));
    if (got == 0) physical_end_ = true;
    end_ += got;
  }
  // Reads UTF-16 bytes and appends their UTF-8 form: at most three bytes for
  // every two read, so a read asks for two thirds of the room left.
  // A read that ends inside a code unit adds nothing yet: reading goes on
  // until a character comes or the source ends.
  void fill_utf16() {
    const std::size_t before = end_;
    while (end_ == before && !physical_end_) {
      const std::size_t kept = raw_.size();
      const std::size_t room = (buffer_.size() - end_) / 3 * 2;
      if (room <= kept + 4) return decode_utf16();
      raw_.resize(room);
      const std::size_t got = source_.read(std::span{raw_}.subspan(kept, room - kept));
      raw_.resize(kept + got);
      if (got == 0) physical_end_ = true;
      decode_utf16();
    }
  }
  // Turns the whole code units in raw_ into UTF-8 after end_; a lone
  // surrogate becomes U+FFFD, and a unit or pair cut by the read waits for
  // the next one (at the physical end it is dropped).
  void decode_utf16() {
    auto unit = [&](std::size_t at) {
      return utf16_ == Utf16::little ? raw_[at] | raw_[at + 1] << 8 : raw_[at] << 8 | raw_[at + 1];
    };
    std::size_t at = 0;
    std::string out;
    while (at + 2 <= raw_.size()) {
      char32_t c = static_cast<char32_t>(unit(at));
      std::size_t used = 2;
      if (c >= 0xD800 && c <= 0xDBFF) {
        if (at + 4 > raw_.size() && !physical_end_) break;
        const char32_t low = at + 4 <= raw_.size() ? static_cast<char32_t>(unit(at + 2)) : 0;
        if (low >= 0xDC00 && low <= 0xDFFF) {
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
          used = 4;
        } else {
          c = 0xFFFD;
        }
      } else if (c >= 0xDC00 && c <= 0xDFFF) {
        c = 0xFFFD;
      }
      console::append_utf8(out, c);
      at += used;
    }
    raw_.erase(raw_.begin(), raw_.begin() + static_cast<std::ptrdiff_t>(at));
    if (physical_end_) raw_.clear();
    std::copy(out.begin(), out.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(end_));
    end_ += out.size();
  }

  ByteSource& source_;
  std::vector<std::uint8_t> buffer_;
  std::size_t pos_ = 0, end_ = 0;
  bool physical_end_ = false;
  std::size_t since_word_ = 0;
  console::Utf8Check utf8_;
  std::optional<std::uint8_t> first_non_utf8_;
  std::uint8_t lead_ = 0;  // the first byte of the character being read
  enum class Utf16 { none, little, big } utf16_ = Utf16::none;
  std::vector<std::uint8_t> raw_;  // UTF-16 bytes read and not yet decoded
};

// The bounded room all words share; every character is counted before it is kept.
// Characters are counted as the card will hold them: while the list still
// reads as UTF-8, a continuation byte is part of the character before it and
// adds nothing, so 20,000 letters "\u00e9" are 20,000 characters, not 40,000.
class StringSpace {
 public:
  explicit StringSpace(const console::Utf8Check& text) : text_(text) {}

  void append(std::string& word, std::uint8_t c) {
    const bool continues = c >= 0x80 && c <= 0xBF && text_.may_be_utf8();
    reserve(word, continues ? 0 : 1);
    word.push_back(static_cast<char>(c));
  }
  void append_spaces(std::string& word, std::size_t n) {
    reserve(word, n);
    word.append(n, ' ');
  }

 private:
  void reserve(const std::string& word, std::size_t n) {
    if (word.empty()) word_characters_ = 0;
    if (n > longest_word - word_characters_ || n > string_space - used_)
      console::raise_error(console::err::out_of_string_space);
    word_characters_ += n;
    used_ += n;
  }
  const console::Utf8Check& text_;
  std::size_t word_characters_ = 0;  // of the word being read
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

// True when the CR just taken had an LF after it.
bool take_line_end_rest(DataReader& in) {
  if (in.at_end() || in.peek() != lf) return false;
  in.take();
  return true;
}

// After a closing quote: spaces, then a comma or a line end is consumed; any
// other character begins the next word.
void finish_quoted_word(DataReader& in, ListShape& shape) {
  skip_spaces(in);
  if (in.at_end()) return;
  if (in.peek() == comma) {
    in.take();
  } else if (in.peek() == cr) {
    in.take();
    ++(take_line_end_rest(in) ? shape.crlf_ends : shape.cr_ends);
  }
}

// Everything up to the next double quote, NUL dropped; the end of data also ends it.
std::string read_quoted_word(DataReader& in, StringSpace& room, ListShape& shape) {
  in.take();
  std::string word;
  while (!in.at_end()) {
    const std::uint8_t c = in.peek();
    in.take();
    if (c == quote) {
      finish_quoted_word(in, shape);
      break;
    }
    if (c != nul) room.append(word, c);
  }
  return word;
}

// Up to a comma, a CR (with an LF after it) or the end of data. An LF is
// dropped and the word goes on; so is a CR right after dropped LFs, and NUL.
ReadWord read_unquoted_word(DataReader& in, StringSpace& room, ListShape& shape) {
  UnquotedText text{room};
  bool after_lf = false;
  int dropped_lfs = 0;
  while (!in.at_end()) {
    const std::uint8_t c = in.peek();
    in.take();
    if (c == comma) break;
    if (c == cr && !after_lf) {
      ++(take_line_end_rest(in) ? shape.crlf_ends : shape.cr_ends);
      break;
    }
    after_lf = c == lf;
    if (c == lf) {
      ++dropped_lfs;
      ++shape.joining_lfs;
    }
    if (c != lf && c != cr && c != nul) text.add(c);
  }
  return {text.take_word(), dropped_lfs > 0};
}

ReadWord read_word(DataReader& in, StringSpace& room, ListShape& shape) {
  skip_spaces(in);
  if (in.at_end()) console::raise_error(console::err::input_past_end);
  if (in.peek() == quote) return {read_quoted_word(in, room, shape), false};
  return read_unquoted_word(in, room, shape);
}

}  // namespace

void WordTable::add(std::string word) {
  if (count_ >= last_slot) return;
  ++count_;
  if (count_ <= last_drawn_slot && !word.empty()) drawable_ = true;
  slots_[static_cast<std::size_t>(count_)] = std::move(word);
}

struct WordReader::State {
  State(ByteSource& source, ListShape& seen) : in(source), room(in.utf8()), shape(seen) {}
  DataReader in;
  StringSpace room;
  ListShape& shape;
  int words = 0;  // read so far, the one being read included
};

WordReader::WordReader(ByteSource& source, ListShape& shape)
    : state_(std::make_unique<State>(source, shape)) {
  shape.utf16 = state_->in.take_utf16_mark();
  shape.byte_order_mark = shape.utf16 || state_->in.skip_byte_order_mark();
}

WordReader::~WordReader() = default;

std::optional<ReadWord> WordReader::next() {
  DataReader& in = state_->in;
  if (in.at_end()) return std::nullopt;
  ++state_->words;
  ListShape& shape = state_->shape;
  const bool known = shape.non_utf8_slot != 0;
  ReadWord word = read_word(in, state_->room, shape);
  in.word_done();
  shape.utf8 = in.utf8().is_utf8_text();
  if (!known && in.first_non_utf8()) {
    shape.non_utf8_slot = state_->words;
    shape.non_utf8_byte = *in.first_non_utf8();
  }
  return word;
}

bool WordReader::utf8_so_far() const { return state_->in.utf8().is_utf8_text(); }

WordTable load_word_table(ByteSource& source, ListShape* shape) try {
  ListShape ignored;
  WordReader reader{source, shape ? *shape : ignored};
  WordTable loaded;
  while (loaded.count() < last_slot) {
    std::optional<ReadWord> word = reader.next();
    if (!word) break;
    loaded.add(std::move(word->text));
  }
  if (!reader.utf8_so_far()) return loaded;
  WordTable converted;
  for (int n = 1; n <= loaded.count(); ++n) converted.add(console::cp437_from_utf8(loaded.slot(n)));
  return converted;
} catch (const std::bad_alloc&) {
  // No room for a word being loaded.
  console::raise_error(console::err::out_of_string_space);
}

}  // namespace drill
