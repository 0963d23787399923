#include "drill/word_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <optional>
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

// A UTF-8 lead byte: how many continuation bytes follow, and the range the
// first of them must lie in (the narrow ranges shut out overlong forms,
// surrogates and code points above U+10FFFF).
struct Utf8Lead {
  std::uint8_t first, last;
  int continuation;
  std::uint8_t low, high;
};
constexpr Utf8Lead utf8_leads[] = {
    {0xC2, 0xDF, 1, 0x80, 0xBF}, {0xE0, 0xE0, 2, 0xA0, 0xBF}, {0xE1, 0xEC, 2, 0x80, 0xBF},
    {0xED, 0xED, 2, 0x80, 0x9F}, {0xEE, 0xEF, 2, 0x80, 0xBF}, {0xF0, 0xF0, 3, 0x90, 0xBF},
    {0xF1, 0xF3, 3, 0x80, 0xBF}, {0xF4, 0xF4, 3, 0x80, 0x8F},
};

// Watches every consumed byte: the words are turned from UTF-8 into code
// page 437 only when all of them form valid UTF-8 with a multi-byte character.
class Utf8Check {
 public:
  void feed(std::uint8_t b) {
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
    if (b < low_ || b > high_) {
      broken_ = true;
      return;
    }
    low_ = 0x80;
    high_ = 0xBF;
    --pending_;
  }
  bool is_utf8_text() const { return !broken_ && pending_ == 0 && multi_byte_; }

 private:
  int pending_ = 0;
  std::uint8_t low_ = 0x80, high_ = 0xBF;
  bool broken_ = false;
  bool multi_byte_ = false;
};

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
  const Utf8Check& utf8() const { return utf8_; }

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
  Utf8Check utf8_;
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

// Only called on valid UTF-8.
std::string cp437_from_utf8(const std::string& word) {
  std::string out;
  for (std::size_t i = 0; i < word.size();) {
    const auto lead = static_cast<std::uint8_t>(word[i++]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      continue;
    }
    const int continuation = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    char32_t ch = lead & (0x3F >> continuation);
    for (int k = 0; k < continuation; ++k) ch = (ch << 6) | (static_cast<std::uint8_t>(word[i++]) & 0x3F);
    out.push_back(static_cast<char>(console::cp437_from_unicode(ch).value_or('?')));
  }
  return out;
}


constexpr char list_name[] = "wordlist.txt";

// How the file system's refusals become run-time errors, for an open and for
// a read. An errno not listed: 53 for an open (the file cannot be had), 75
// for a read.
struct ErrnoMapping {
  int number;
  std::uint16_t on_open, on_read;
};
constexpr ErrnoMapping errno_table[] = {
    {ENOENT, console::err::file_not_found, console::err::path_file_access_error},
    {ENOTDIR, console::err::path_not_found, console::err::path_file_access_error},
    {ELOOP, console::err::path_not_found, console::err::path_file_access_error},
    {ENAMETOOLONG, console::err::path_not_found, console::err::path_file_access_error},
    {EACCES, console::err::permission_denied, console::err::permission_denied},
    {EPERM, console::err::permission_denied, console::err::permission_denied},
    {EISDIR, console::err::path_file_access_error, console::err::path_file_access_error},
    {EMFILE, console::err::file_not_found, console::err::path_file_access_error},
    {ENFILE, console::err::file_not_found, console::err::path_file_access_error},
    {EIO, console::err::device_io_error, console::err::device_io_error},
    {ENXIO, console::err::device_unavailable, console::err::device_unavailable},
    {ENODEV, console::err::device_unavailable, console::err::device_unavailable},
    {ENOMEDIUM, console::err::disk_not_ready, console::err::disk_not_ready},
    {EMEDIUMTYPE, console::err::disk_media_error, console::err::disk_media_error},
};

[[noreturn]] void raise_file_error(int number, bool opening) {
  for (const ErrnoMapping& m : errno_table)
    if (m.number == number) console::raise_error(opening ? m.on_open : m.on_read);
  console::raise_error(opening ? console::err::file_not_found
                               : console::err::path_file_access_error);
}

bool is_directory(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

// Lists saved elsewhere are often named WORDLIST.TXT. Of several such entries
// the first in byte order wins, so the choice does not depend on the directory's order.
std::optional<std::string> entry_ignoring_case(const std::string& directory) {
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name{entry->d_name};
    if (same_ignoring_case(name, list_name) && (!found || name < *found)) found = std::string{name};
  }
  ::closedir(dir);
  return found;
}

int open_for_reading(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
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
  for (int n = 1; n <= loaded.count(); ++n) converted.add(cp437_from_utf8(loaded.slot(n)));
  return converted;
}

WordFile WordFile::open(const std::string& directory) {
  int fd = open_for_reading(directory + "/" + list_name);
  int number = errno;
  if (fd < 0 && number == ENOENT) {
    if (const auto other = entry_ignoring_case(directory)) {
      fd = open_for_reading(directory + "/" + *other);
      number = errno;
    }
  }
  if (fd < 0) {
    // A missing directory on the way also reads as "no such file".
    if (number == ENOENT && !is_directory(directory)) console::raise_error(console::err::path_not_found);
    raise_file_error(number, true);
  }
  WordFile file{fd};
  struct stat st{};
  if (::fstat(fd, &st) != 0) raise_file_error(errno, true);
  if (S_ISDIR(st.st_mode)) raise_file_error(EISDIR, true);
  return file;
}

WordFile::WordFile(WordFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

WordFile& WordFile::operator=(WordFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

WordFile::~WordFile() { close(); }

std::size_t WordFile::read(std::span<std::uint8_t> into) {
  for (;;) {
    const ssize_t got = ::read(fd_, into.data(), into.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) raise_file_error(errno, false);
  }
}

void WordFile::close() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

}  // namespace drill
