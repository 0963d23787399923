// The drill as the end-to-end tests and benchmarks start it and read it: a
// temporary folder holding the word list, the way to start the program in it,
// and the 40-column screen and its card read back out of the 80-column
// terminal. The program is MIRODANE, defined by the target.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "disk_capture.h"
#include "pty_harness.h"
#include "temp_dir.h"

namespace testing_support {

// A sound "device" that records what it plays is DiskCapture's env() (SDL's
// disk driver writing into a FIFO that the capture drains into a file).

// No sound device at all: the drill runs on in silence.
inline const Env no_device = {{"SDL_AUDIODRIVER", "none-such"}};

// The drill in the folder, with the sound device SDL finds.
inline Launch drill_in(const TempDir& dir, std::vector<std::string> args, Env env = {},
                       int cols = 80, int rows = 25) {
  return Launch{MIRODANE, std::move(args), dir.path(), std::move(env), cols, rows};
}

// The drill in the folder, with no sound device unless one is given.
inline Launch drill(const TempDir& dir, std::vector<std::string> args, Env env = no_device,
                    int cols = 80, int rows = 25) {
  return drill_in(dir, std::move(args), std::move(env), cols, rows);
}

// The drill started by a bash script in the folder, with no sound device
// unless one is given: the script runs it as "$0" "$@" (after a trap or a
// ulimit, into a pipe, with a writer beside it...).
inline Launch drill_by_shell(const TempDir& dir, std::string script,
                             std::vector<std::string> args, Env env = no_device) {
  Launch launch = drill(dir, {}, std::move(env));
  launch.program = "/bin/bash";
  launch.args = {"-c", std::move(script), MIRODANE};
  for (std::string& a : args) launch.args.push_back(std::move(a));
  return launch;
}

// The drill's 40-column screen sits at columns 21-60 of the 80-column
// terminal (0-based 20 to 59); the card's top bar is on row 10 of the screen,
// the word on row 12 (0-based terminal rows 9 and 11).
inline constexpr int screen_left = 20;
inline constexpr int pty_left = screen_left;
inline constexpr int pty_card_top = 9;
inline constexpr int pty_word_row = 11;

// The screen's colours as the terminal shows them, xterm-256color palette
// entries: yellow on blue, and black around the screen.
inline constexpr int pty_blue = 19;
inline constexpr int pty_yellow = 227;
inline constexpr int pty_black = 16;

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
  return s.cell(pty_card_top, pty_left + 6).text == "\u2554";
}

// The word on the card: row 12 between the side bars, blanks trimmed.
inline std::string card_word(const PtySession& s) {
  std::string inside;
  for (int col = 8; col <= 31; ++col) inside += s.cell(pty_word_row, pty_left + col - 1).text;
  const auto first = inside.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return inside.substr(first, inside.find_last_not_of(' ') + 1 - first);
}

inline std::string repeated(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// A bar of the card: a corner, 24 cells of fill, the other corner.
inline std::string bar(const char* left, const char* fill, const char* right) {
  return left + repeated(fill, 24) + right;
}
inline const std::string top_bar = bar("╔", "═", "╗");
inline const std::string bottom_bar = bar("╚", "═", "╝");

}  // namespace testing_support
