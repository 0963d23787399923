#include "platform/stdio_ports.h"

#include <cstdint>
#include <string>

#include "console/cp437.h"
#include "platform/poll_timeout.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>

namespace platform {

bool StdinKeys::wait(std::deque<console::RawKey>& type_ahead, std::chrono::milliseconds timeout) {
  bool forever = timeout == console::wait_forever;
  WaitClock::time_point deadline = deadline_after(WaitClock::now(), timeout);
  for (;;) {
    if (ended_ && forever) return false;
    // At the end of input only the wake and the timeout are left to wait for.
    pollfd fds[2] = {{ended_ ? -1 : STDIN_FILENO, POLLIN, 0}, {waker_.fd(), POLLIN, 0}};
    int r = poll(fds, 2, poll_timeout(WaitClock::now(), deadline));
    if (r < 0) {
      if (errno == EINTR) continue;
      if (ended_) return false;
      ended_ = true;
      continue;
    }
    if (r == 0) {
      if (WaitClock::now() < deadline) continue;
      return !ended_;  // the timeout passed
    }
    if ((fds[1].revents & POLLIN) != 0 && waker_.take()) return !ended_;
    if (fds[0].revents == 0) continue;
    std::array<unsigned char, 256> bytes;
    ssize_t n = ::read(STDIN_FILENO, bytes.data(), bytes.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      ended_ = true;
      continue;
    }
    for (ssize_t i = 0; i < n; ++i) type_ahead.push_back({bytes[static_cast<std::size_t>(i)], 0});
    return true;
  }
}

StdoutText::StdoutText(bool as_glyphs) : as_glyphs_(as_glyphs) { std::signal(SIGPIPE, SIG_IGN); }

void StdoutText::write(std::string_view bytes) {
  std::string text;
  for (char c : bytes) {
    auto code = static_cast<std::uint8_t>(c);
    const bool line_or_bell = code == '\r' || code == '\n' || code == 7;
    // Redirected text keeps its code page 437 bytes; only the bytes a terminal
    // reading it would take as control functions (Esc, the other C0 codes,
    // DEL) go out as their glyphs.
    const bool control = code < 0x20 || code == 0x7F;
    if (!line_or_bell && (as_glyphs_ || control))
      console::append_utf8(text, console::cp437_glyph(code));
    else
      text += c;
  }
  write_raw(text);
}

void StdoutText::write_raw(std::string_view bytes) {
  while (!failed_ && !bytes.empty()) {
    ssize_t w = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      failed_ = true;  // EPIPE or a device error: the text has nowhere to go
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(w));
  }
}

}  // namespace platform
