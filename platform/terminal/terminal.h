// The screen and keyboard on the user's terminal (ncursesw on /dev/tty).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "console/ports.h"
#include "platform/waker.h"

namespace platform {

// What the terminal takes from the environment, read by the console choice.
struct TerminalOptions {
  std::string type;          // TERM; empty when not set
  std::string escape_delay;  // ESCDELAY as set (milliseconds), else empty
  // The first of LC_ALL, LC_CTYPE and LANG that is set, else empty.
  std::string locale;
};

// Shows the console's cell screen centred in the terminal, one terminal
// column per cell, every code as its code page 437 glyph; cells around it show
// the border colour. Delivers the terminal's keys as PC (character, scan)
// pairs. Blinking cells blink by timer while a wait runs.
class Terminal : public console::Display, public console::KeySource {
 public:
  // Opens the screen on /dev/tty (standard output may be redirected). A
  // terminal type without a description here gets the screen of a fallback
  // type, with a note on standard error. Null when there is no controlling
  // terminal; also when the terminal cannot hold the screen (no description
  // at all, or one that cannot place the cursor or clear), and then why_not
  // says so for the user.
  static std::unique_ptr<Terminal> open(const TerminalOptions& options,
                                        std::string* why_not = nullptr);
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void show(const console::ScreenImage& image) override;
  void bell() override;
  bool wait(std::deque<console::RawKey>& type_ahead, std::chrono::milliseconds timeout) override;
  bool is_console() const override { return true; }
  // Any thread.
  void wake() noexcept override;
  // What ends a wait early: the playback tick may wake it directly.
  Waker& waker();

  // Gives the terminal back: normal screen, modes, visible cursor. Idempotent;
  // after it the object draws and reads nothing.
  void restore();

  struct State;

 private:
  explicit Terminal(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

}  // namespace platform
