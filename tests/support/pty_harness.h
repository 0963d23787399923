// Runs a program in a pseudo-terminal and reads its screen back through
// libvterm.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "child_process.h"

namespace testing_support {

// One cell of the terminal screen. Colours are palette indices; -1 is the
// terminal's default colour, -2 a direct RGB colour.
struct ScreenCell {
  std::string text;  // UTF-8; " " for an empty cell
  int fg = -1;
  int bg = -1;
};

// The child gets TERM=xterm-256color and LC_ALL=C.UTF-8; LINES, COLUMNS and
// ESCDELAY are removed from its environment.
class PtySession {
 public:
  explicit PtySession(const Launch& launch);
  ~PtySession();  // kills the child if it still runs
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  void type(std::string_view bytes);
  // Reads output until pred holds or the timeout passes; true when it held.
  bool wait_for(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 10s);
  bool wait_for_text(std::string_view text, std::chrono::milliseconds timeout = 10s);
  // Reads whatever output is there now.
  void pump();
  // Reads output until none has come for the quiet span (a screen is drawn
  // in more than one write), at most for the timeout.
  void settle(std::chrono::milliseconds quiet = 150ms, std::chrono::milliseconds timeout = 5s);

  // 0-based row and column.
  ScreenCell cell(int row, int col) const;
  std::string row_text(int row) const;
  std::string screen_text() const;  // rows joined with '\n'
  bool cursor_visible() const;
  bool alt_screen() const;
  // The window title the program last set; empty when it never set one.
  std::string title() const;
  // True when the terminal's line discipline is back in its usual modes: lines
  // edited and echoed (what a program in raw mode has switched off).
  bool line_modes_cooked() const;
  // True while the terminal reports mouse events to the program.
  bool mouse_reporting() const;
  int rows() const;
  int cols() const;

  // Waits for the child to end, reading its output meanwhile.
  std::optional<ExitStatus> wait_exit(std::chrono::milliseconds timeout = 10s);
  void send_signal(int sig);
  void resize(int rows, int cols);
  // Closes the terminal's master side, as a terminal window that goes away
  // does: the child's terminal hangs up. The screen keeps what it showed.
  void hang_up();
  int pid() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace testing_support
