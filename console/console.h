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

#include "console/keys.h"
#include "console/ports.h"
#include "console/runtime_error.h"

namespace console {

struct Options {
  Display* display = nullptr;  // null: no screen (no terminal at all)
  KeySource* keys = nullptr;   // never null
  TextOut* text_out = nullptr; // non-null: standard output is redirected, written text goes here
  int rows = 25;               // R, kept for the whole run (2 to 255)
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
  // returns "", one character, or 0 and a scan code, without waiting. When
  // input has ended for good, both end the program normally (raise_error(0)).
  // Every wait of the console (these, idle and serve) ends the program the
  // same way once the key source says the console was closed.
  std::string read_key();
  std::string poll_key();
  // Waits (without spinning) for up to timeout, moving arriving keys into the
  // type-ahead buffer; they answer later key reads in order. Returns early when
  // a key arrives.
  void idle(std::chrono::milliseconds timeout);
  // What other waits (a tune's) run on the main thread: the screen put up,
  // arriving keys moved into the type-ahead buffer for up to timeout. Returns
  // early when a key arrives or another thread wakes the key source; false
  // when input has ended and it could not wait.
  bool serve(std::chrono::milliseconds timeout);
  // The screen reaches the display by itself only at key waits; this puts it
  // there now, for work that takes time without a wait (a tune playing).
  void present() { flush(); }

  // Exit hooks run in registration order at every end of the program
  // (files first, then sound); the display comes back after them.
  void add_exit_hook(std::function<void()> hook);
  // The bell waits on this while music plays. Unset: the bell does not wait.
  void set_music_wait(std::function<void()> wait_until_silent);

  // The normal end: runs the exit hooks and gives the exit status (0).
  int end_program();
  // The error stop: writes the report at the cursor, runs the exit hooks, the
  // key prompt (when keys and screen are the console) and gives the exit status.
  // Code 0 is the normal end: no report, the same as end_program().
  int error_stop(const RuntimeError& error);
  // The report text for an error, with its leading and trailing CR LF.
  static std::string report(const RuntimeError& error);

  // Read access for tests and the display.
  int width() const;
  int rows() const;
  int cursor_row() const;
  int cursor_column() const;  // width() + 1 while a wrap is pending
  std::uint8_t text_attribute() const;
  int foreground() const;
  int background() const;
  // The border as set; the image carries the same 0-15 colour. A background of
  // 8 or more also lights the border's bright form (+16), given here.
  int border() const;
  Cell cell(int row, int column) const;  // 1-based
  ScreenImage image() const;
  std::size_t keys_waiting() const { return type_ahead_.size(); }

 private:
  void touch();
  void flush();
  void blank_rows(int first, int last, std::uint8_t attr);
  void new_line();
  void put_printable(std::uint8_t c);
  void put_control(std::uint8_t c);
  void put_tab();
  void move_cursor(std::uint8_t c);
  void cursor_right();
  void cursor_left();
  void put_report_text(std::string_view bytes);
  ClassifiedKey take_key();
  bool wait_keys(std::chrono::milliseconds timeout);
  void bell();
  void run_exit_hooks();
  void key_prompt();
  bool redirected() const { return text_out_ != nullptr; }
  Cell& at(int row, int column);

  Display* display_;
  KeySource* keys_;
  TextOut* text_out_;
  int rows_;
  int width_ = 80;
  int row_ = 1;
  int column_ = 1;
  int foreground_ = 7;
  int background_ = 0;
  int border_ = 0;
  std::uint8_t attribute_ = 7;  // text and clear attribute: always equal here
  std::vector<Cell> cells_;
  bool in_use_ = false;
  bool dirty_ = false;
  std::uint16_t error_code_ = 0;
  std::deque<RawKey> type_ahead_;
  std::vector<std::function<void()>> exit_hooks_;
  std::function<void()> music_wait_;
};

// The exit status for an error: its number for an ordinary error, 255 for the
// fatal, start-up and low-level classes, 0 for a normal end.
int exit_status_for(std::uint16_t code);

}  // namespace console
