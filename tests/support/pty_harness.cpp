/*
 * Starts a child on a pseudo-terminal and keeps a libvterm screen of what it draws. No thread
 * reads in the background: output moves from the master into libvterm only inside Impl::pump,
 * which the waiting calls run over and over, so the screen, title and mode flags are as old as the
 * last pump. libvterm calls back during that feeding, to update the flags or to answer the child's
 * queries. The child's end is collected separately by Impl::reap.
 */
#include "pty_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <array>
#include <cerrno>
#include <stdexcept>

#include "console/cp437.h"

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;

int palette_index(const VTermColor& c, bool foreground) {
  // Asked first, because a default colour also carries an indexed or RGB value and would pass for
  // one.
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return -2;
}

// The master does not block, so a full terminal gives EAGAIN and the write is tried again once
// there is room, with no time limit. Any other error drops the remaining bytes silently, as when
// typing after hang_up().
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t w = ::write(fd, bytes.data(), bytes.size());
    if (w < 0 && (errno == EINTR || errno == EAGAIN)) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 100);
      continue;
    }
    if (w <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(w));
  }
}

}  // namespace

struct PtySession::Impl {
  pid_t pid = -1;
  int master = -1;
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  bool cursor_visible = true;
  bool alt_screen = false;
  bool mouse = false;
  std::string title;
  bool ended = false;  // the master reported EIO: no one holds the slave
  std::optional<ExitStatus> status;
  // A member, not a local of the constructor, because libvterm keeps a pointer to it.
  VTermScreenCallbacks callbacks{};

  static int on_prop(VTermProp prop, VTermValue* val, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible = val->boolean;
    if (prop == VTERM_PROP_ALTSCREEN) self->alt_screen = val->boolean;
    if (prop == VTERM_PROP_TITLE && val->string != nullptr) self->title = val->string;
    if (prop == VTERM_PROP_MOUSE) self->mouse = val->number != VTERM_PROP_MOUSE_NONE;
    return 1;
  }
  // libvterm's answers to the program's queries go back to the program.
  static void on_output(const char* bytes, size_t len, void* user) {
    write_all(static_cast<Impl*>(user)->master, std::string_view(bytes, len));
  }

  // True when any output came.
  bool pump() {
    // Reads until the master has nothing more for now. End of file or an error other than EINTR
    // and EAGAIN sets ended for good, and later calls then return false at once.
    std::array<char, 8192> buffer;
    bool got = false;
    while (!ended) {
      ssize_t n = ::read(master, buffer.data(), buffer.size());
      if (n > 0) {
        vterm_input_write(vt, buffer.data(), static_cast<size_t>(n));
        got = true;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) break;
      ended = true;  // EIO (or 0): the child and its children closed the terminal
    }
    return got;
  }
  void reap(bool block) {
    // A child is collected once only: after that its pid may belong to another process.
    if (status || pid < 0) return;
    int raw = 0;
    if (waitpid(pid, &raw, block ? 0 : WNOHANG) == pid) status = exit_status_of(raw);
  }
  void idle(std::chrono::milliseconds at_most) {
    pollfd p{master, POLLIN, 0};
    // Once ended, the master is left out of the poll: a hung-up terminal reports at once, and the
    // waiting loops would spin.
    poll(&p, ended ? 0 : 1, static_cast<int>(at_most.count()));
    if (ended) usleep(static_cast<useconds_t>(at_most.count()) * 1000);
  }
};

PtySession::PtySession(const Launch& launch) : impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  const ChildArgs args(launch, true);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(launch.rows);
  size.ws_col = static_cast<unsigned short>(launch.cols);
  s.pid = forkpty(&s.master, nullptr, nullptr, &size);
  if (s.pid < 0) throw std::runtime_error("forkpty failed");
  if (s.pid == 0) args.exec();
  // Programs the test starts later must not inherit the master, or a copy left open there would
  // keep hang_up() from hanging up the terminal.
  fcntl(s.master, F_SETFD, FD_CLOEXEC);
  fcntl(s.master, F_SETFL, fcntl(s.master, F_GETFL) | O_NONBLOCK);

  s.vt = vterm_new(launch.rows, launch.cols);
  vterm_set_utf8(s.vt, 1);
  vterm_output_set_callback(s.vt, &Impl::on_output, &s);
  s.screen = vterm_obtain_screen(s.vt);
  s.callbacks.settermprop = &Impl::on_prop;
  vterm_screen_set_callbacks(s.screen, &s.callbacks, &s);
  vterm_screen_enable_altscreen(s.screen, 1);
  vterm_screen_reset(s.screen, 1);
}

PtySession::~PtySession() {
  Impl& s = *impl_;
  // A child that has already ended is collected here and not signalled. SIGKILL cannot be caught,
  // so the blocking reap that follows it comes to an end.
  s.reap(false);
  if (!s.status && s.pid > 0) {
    kill(s.pid, SIGKILL);
    s.reap(true);
  }
  if (s.master >= 0) close(s.master);
  if (s.vt != nullptr) vterm_free(s.vt);
}

void PtySession::type(std::string_view bytes) { write_all(impl_->master, bytes); }

void PtySession::pump() { impl_->pump(); }

void PtySession::settle(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  auto last = Clock::now();
  // Output restarts the quiet span: with the defaults, a last write at 100 ms ends the wait at
  // about 250 ms. Without output it ends after one quiet span.
  while (Clock::now() < deadline && Clock::now() - last < quiet) {
    if (impl_->pump()) last = Clock::now();
    impl_->idle(10ms);
  }
}

bool PtySession::wait_for(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    // Pumping comes before the test and the test before the deadline, so pred sees fresh output at
    // least once, even with a timeout of zero.
    impl_->pump();
    if (pred()) return true;
    if (Clock::now() >= deadline) return false;
    impl_->idle(10ms);
  }
}

bool PtySession::wait_for_text(std::string_view text, std::chrono::milliseconds timeout) {
  // Rows are joined without their trailing blanks, so text that wraps onto the next row is not
  // found as one piece.
  return wait_for([&] { return screen_text().find(text) != std::string::npos; }, timeout);
}

ScreenCell PtySession::cell(int row, int col) const {
  VTermScreenCell c{};
  ScreenCell out;
  // Off the screen the text stays empty, unlike the " " of a blank cell.
  if (!vterm_screen_get_cell(impl_->screen, VTermPos{row, col}, &c)) return out;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) {
    console::append_utf8(out.text, c.chars[i]);
  }
  if (out.text.empty()) out.text = " ";
  out.fg = palette_index(c.fg, true);
  out.bg = palette_index(c.bg, false);
  return out;
}

std::string PtySession::row_text(int row) const {
  std::string out;
  for (int col = 0; col < cols(); ++col) out += cell(row, col).text;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string PtySession::screen_text() const {
  std::string out;
  for (int row = 0; row < rows(); ++row) {
    if (row > 0) out += '\n';
    out += row_text(row);
  }
  return out;
}

bool PtySession::cursor_visible() const { return impl_->cursor_visible; }
bool PtySession::alt_screen() const { return impl_->alt_screen; }
std::string PtySession::title() const { return impl_->title; }
bool PtySession::mouse_reporting() const { return impl_->mouse; }

bool PtySession::line_modes_cooked() const {
  termios modes{};
  // The master and the child's side share one set of modes, so this sees what the child has set.
  // After hang_up() the answer is false.
  if (impl_->master < 0 || tcgetattr(impl_->master, &modes) != 0) return false;
  return (modes.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO);
}

int PtySession::rows() const {
  int r = 0, c = 0;
  vterm_get_size(impl_->vt, &r, &c);
  return r;
}

int PtySession::cols() const {
  int r = 0, c = 0;
  vterm_get_size(impl_->vt, &r, &c);
  return c;
}

std::optional<ExitStatus> PtySession::wait_exit(std::chrono::milliseconds timeout) {
  Impl& s = *impl_;
  auto deadline = Clock::now() + timeout;
  for (;;) {
    // Output is read in each round, since a child blocked on a full terminal would never exit. On
    // timeout the child is left running.
    s.pump();
    s.reap(false);
    if (s.status) {
      s.pump();  // what it wrote last
      return s.status;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    s.idle(10ms);
  }
}

void PtySession::send_signal(int sig) { kill(impl_->pid, sig); }

void PtySession::resize(int rows, int cols) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  // The kernel tells the child with SIGWINCH; its redrawing shows only after a later pump.
  ioctl(impl_->master, TIOCSWINSZ, &size);
  vterm_set_size(impl_->vt, rows, cols);
}

void PtySession::hang_up() {
  Impl& s = *impl_;
  if (s.master < 0) return;
  // Output not read before the close would be lost. Setting master to -1 then keeps the destructor
  // from closing it again, and ended stops further reads.
  s.pump();
  close(s.master);
  s.master = -1;
  s.ended = true;
}

int PtySession::pid() const { return impl_->pid; }

}  // namespace testing_support
