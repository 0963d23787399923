// The console: the character-cell screen, the keyboard's type-ahead buffer,
// the run-time error stop and the program end. One instance for the run.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/ports.h"
#include "console/runtime_error.h"

namespace console {

struct Options {
  Display* display = nullptr;  // null: no screen (no terminal at all)
  KeySource* keys = nullptr;   // never null
  TextOut* text_out = nullptr; // non-null: standard output is redirected, written text goes here
  int rows = 25;
};

class Console {
 public:
  explicit Console(const Options& options);

  // Screen operations. Every numeric argument outside 0-255, and every value the
  // operation cannot take, raises error 5 before anything changes.
  void set_text_width(std::optional<int> columns, std::optional<int> rows = std::nullopt);
  void set_colours(std::optional<int> foreground, std::optional<int> background = std::nullopt,
                   std::optional<int> border = std::nullopt);
  void clear_screen();
  void place_cursor(std::optional<int> row, std::optional<int> column);
  void write_text(std::string_view bytes, bool line_end);

  // Keyboard. read_key waits for a key and returns its character; poll_key
  // returns "", one character, or 0 and a scan code, without waiting.
  std::string read_key();
  std::string poll_key();
  // Waits (without spinning) for up to timeout, moving arriving keys into the
  // type-ahead buffer; they answer later key reads in order.
  void idle(std::chrono::milliseconds timeout);

  static std::string chr(int code);

  // Exit hooks run in registration order at every end of the program
  // (files first, then sound); the display comes back after them.
  void add_exit_hook(std::function<void()> hook);
  // The bell waits on this while music plays. Unset: the bell does not wait.
  void set_music_wait(std::function<void()> wait_until_silent);

  // The normal end: runs the exit hooks and gives the exit status (0).
  int end_program();
  // The error stop: writes the report at the cursor, runs the exit hooks, the
  // key prompt (when keys and screen are the console) and gives the exit status.
  int error_stop(const RuntimeError& error);
  // The report text for an error, with its leading and trailing CR LF.
  static std::string report(const RuntimeError& error);

  // Read access for tests and the display.
  int width() const;
  int rows() const;
  int cursor_row() const;
  int cursor_column() const;  // width() + 1 while a wrap is pending
  std::uint8_t text_attribute() const;
  Cell cell(int row, int column) const;  // 1-based
  ScreenImage image() const;

 private:
  struct State;
  // (implementation detail: see console.cpp)
};

// The exit status for an error: its number for an ordinary error, 255 for the
// fatal, start-up and low-level classes, 0 for a normal end.
int exit_status_for(std::uint16_t code);

}  // namespace console
