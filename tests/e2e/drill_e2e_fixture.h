// What the drill's end-to-end tests and benchmarks share: a temporary
// directory holding the word list, the way to start the program in it, and
// reading the 40-column screen back out of the 80-column terminal.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pty_harness.h"

namespace e2e {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mirodane-e2e-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  void write(std::string_view name, std::string_view bytes) const {
    std::ofstream out(file(name), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // The word list: words separated by CR LF.
  void write_words(const std::vector<std::string>& words) const {
    std::string bytes;
    for (const std::string& w : words) bytes += w + "\r\n";
    write("wordlist.txt", bytes);
  }

 private:
  std::string path_;
};

inline Launch drill_in(const TempDir& dir, std::vector<std::string> args,
                       std::vector<std::pair<std::string, std::string>> env = {}) {
  return Launch{MIRODANE, std::move(args), dir.path(), std::move(env), 80, 25};
}

// The drill's 40-column screen sits in the middle of the 80-column terminal.
inline constexpr int screen_left = 20;

// Text of drill row `row` (1-based), all 40 cells, blanks kept.
inline std::string drill_row(const PtySession& s, int row) {
  std::string out;
  for (int col = 0; col < 40; ++col) out += s.cell(row - 1, screen_left + col).text;
  return out;
}

// Every row of the drill screen, one after another with no line break, so a
// text that wraps at column 40 is still found whole.
inline std::string drill_text(const PtySession& s) {
  std::string out;
  for (int row = 1; row <= 25; ++row) out += drill_row(s, row);
  return out;
}

// The card's top left corner is drawn (drill row 10, column 7).
inline bool card_up(const PtySession& s) {
  return s.cell(9, screen_left + 6).text == "\u2554";
}

// The word on the card: row 12 between the side bars, blanks trimmed.
inline std::string card_word(const PtySession& s) {
  std::string inside;
  for (int col = 8; col <= 31; ++col) inside += s.cell(11, screen_left + col - 1).text;
  const auto first = inside.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return inside.substr(first, inside.find_last_not_of(' ') + 1 - first);
}

}  // namespace e2e
