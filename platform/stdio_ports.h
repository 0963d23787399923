// Keys and text when standard input or output is not the terminal: the bytes
// of a redirected standard input, and text written to standard output.
#pragma once

#include <chrono>
#include <deque>
#include <string_view>

#include "console/ports.h"
#include "platform/waker.h"

namespace platform {

// Each byte of standard input is a plain key (character code = the byte, scan
// code 0). At the end of input a finite wait still lets its timeout pass, so
// timed loops keep their pace; a wait without timeout returns false at once.
class StdinKeys : public console::KeySource {
 public:
  StdinKeys() = default;
  StdinKeys(const StdinKeys&) = delete;
  StdinKeys& operator=(const StdinKeys&) = delete;

  bool wait(std::deque<console::RawKey>& type_ahead, std::chrono::milliseconds timeout) override;
  bool is_console() const override { return false; }
  // Any thread.
  void wake() noexcept override { waker_.wake(); }
  // What ends a wait early: the playback tick may wake it directly.
  Waker& waker() { return waker_; }

 private:
  bool ended_ = false;
  Waker waker_;
};

// Writes the text to standard output. SIGPIPE is ignored from construction
// on; once a write fails (a reader that went away) it writes nothing more.
//
// No byte of a word may act as a control sequence wherever the output ends
// up (`| cat` shows it on a terminal): CR, LF and the bell go out as they
// are; the other control codes (0-31, 127) as their code page 437 glyphs in
// UTF-8; the rest as the code page 437 bytes they are. When standard output
// is a terminal that the screen could not be opened on, as_glyphs makes
// every byte but CR, LF and the bell go out as its glyph.
class StdoutText : public console::TextOut {
 public:
  explicit StdoutText(bool as_glyphs = false);
  void write(std::string_view bytes) override;

 private:
  void write_raw(std::string_view bytes);
  bool as_glyphs_;
  bool failed_ = false;
};

}  // namespace platform
