#include "platform/session.h"

#include <time.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {
namespace {

// Everything the signal handlers touch is plain data prepared beforehand, so
// the handlers make only async-signal-safe calls.
int tty_fd = -1;
termios saved_modes{};
std::array<char, 256> restore_bytes{};
std::size_t restore_length = 0;
void (*normal_restore)() = nullptr;
std::atomic<bool> screen_is_up{false};

int saved_stderr = -1;  // the original standard error while fd 2 is captured
int capture_fd = -1;    // the memory file behind fd 2
std::atomic<bool> capturing{false};

std::atomic<bool (*)() noexcept> sound_fade{nullptr};

// SIGINT only comes from kill (the terminal is raw, so Ctrl-C is a key);
// taken here, it also keeps ncurses from installing its own handler.
constexpr std::array<int, 4> stop_signals = {SIGTERM, SIGHUP, SIGQUIT, SIGINT};
constexpr std::array<int, 5> crash_signals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Every other signal whose default action ends the program. XFSZ is a real
// one (a file size limit with the text going to a file); SYS and TRAP can be
// faults, so these too run on the alternate stack.
constexpr std::array<int, 12> ending_signals = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                                                SIGPROF, SIGXCPU, SIGXFSZ, SIGSYS,
                                                SIGTRAP, SIGPWR,  SIGSTKFLT, SIGIO};
constexpr int signal_slots = 32;
std::array<struct sigaction, signal_slots> previous_actions{};
bool installed = false;

// 64 KiB: room for the handler even when the crash was a stack overflow.
alignas(16) std::array<char, 64 * 1024> alternate_stack;

void write_all(int fd, const char* bytes, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, bytes, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    bytes += w;
    n -= static_cast<std::size_t>(w);
  }
}

// The terminal back, without ncurses: safe inside a signal handler.
void restore_tty_raw() {
  if (!screen_is_up.exchange(false)) return;
  write_all(tty_fd, restore_bytes.data(), restore_length);
  tcsetattr(tty_fd, TCSADRAIN, &saved_modes);
}

// Text on its way to the terminal with its control bytes made harmless: each
// C0 control but line feed and tab, and DEL, becomes its control picture
// (ESC shows as U+241B), and a C1 control in its UTF-8 form (U+0080-U+009F,
// which a terminal may take as CSI or OSC) becomes "?". So a string from
// outside (a TERM named in a note, a library's message) cannot move the
// cursor, set the title or change a mode. Fed in pieces; plain byte work,
// safe in a signal handler.
class ControlPictures {
 public:
  // Room for the longest output of n input bytes.
  static constexpr std::size_t most_out(std::size_t n) { return 3 * n + 1; }

  std::size_t filter(const char* in, std::size_t n, char* out) {
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const auto b = static_cast<unsigned char>(in[i]);
      if (after_c2_) {
        after_c2_ = false;
        if (b >= 0x80 && b <= 0x9F) {
          out[k++] = '?';
          continue;
        }
        out[k++] = static_cast<char>(0xC2);
      }
      if (b == 0xC2) {
        after_c2_ = true;
      } else if ((b < 0x20 && b != '\n' && b != '\t') || b == 0x7F) {
        const unsigned picture = b == 0x7F ? 0x2421 : 0x2400 + b;
        out[k++] = static_cast<char>(0xE0 | (picture >> 12));
        out[k++] = static_cast<char>(0x80 | ((picture >> 6) & 0x3F));
        out[k++] = static_cast<char>(0x80 | (picture & 0x3F));
      } else {
        out[k++] = static_cast<char>(b);
      }
    }
    return k;
  }
  // What a held first byte of a pair still owes at the end.
  std::size_t finish(char* out) {
    if (!after_c2_) return 0;
    after_c2_ = false;
    out[0] = static_cast<char>(0xC2);
    return 1;
  }

 private:
  bool after_c2_ = false;
};

void replay_captured() {
  if (!capturing.exchange(false)) return;
  dup2(saved_stderr, STDERR_FILENO);
  close(saved_stderr);
  std::array<char, 4096> buffer;
  std::array<char, ControlPictures::most_out(4096)> shown;
  ControlPictures pictures;
  off_t at = 0;
  for (;;) {
    ssize_t n = pread(capture_fd, buffer.data(), buffer.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    write_all(STDERR_FILENO, shown.data(),
              pictures.filter(buffer.data(), static_cast<std::size_t>(n), shown.data()));
    at += n;
  }
  write_all(STDERR_FILENO, shown.data(), pictures.finish(shown.data()));
  close(capture_fd);
}

// A tone cut at full level clicks: it fades out first, and the fade is heard
// (two device buffers and the device's latency) before the end.
void fade_sound() {
  if (bool (*faded)() noexcept = sound_fade.load(); faded != nullptr && faded()) {
    timespec fade{0, 40'000'000};
    while (nanosleep(&fade, &fade) != 0 && errno == EINTR) {
    }
  }
}

void on_fatal_signal(int sig) {
  int saved_errno = errno;
  fade_sound();
  restore_tty_raw();
  replay_captured();
  // Take the action that was there before us (the default outside sanitizer
  // builds) and let the signal through again: raised now it stays blocked
  // until the handler returns; a fault re-faults on return.
  if (sig >= 0 && sig < signal_slots) sigaction(sig, &previous_actions[sig], nullptr);
  raise(sig);
  errno = saved_errno;
}

void at_exit() {
  Session::restore();
  Session::replay_stderr();
}

// A standard descriptor left closed by whoever started us would go to the
// next file opened (the word list as descriptor 0 would hand its unread rest
// to the key reads); /dev/null holds its place instead.
void hold_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int held = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
}

void install(int sig, bool on_alternate_stack) {
  struct sigaction action{};
  action.sa_handler = on_fatal_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = on_alternate_stack ? SA_ONSTACK : 0;
  sigaction(sig, &action, &previous_actions[sig]);
}

}  // namespace

Session::Session() {
  if (installed) return;
  installed = true;
  hold_standard_descriptors();
  stack_t stack{};
  stack.ss_sp = alternate_stack.data();
  stack.ss_size = alternate_stack.size();
  sigaltstack(&stack, nullptr);
  for (int sig : stop_signals) {
    // A stop signal ignored by whoever started us (nohup) stays ignored:
    // caught, it would give the terminal back while the drill runs on.
    struct sigaction inherited{};
    if (sigaction(sig, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
    install(sig, false);
  }
  for (int sig : crash_signals) install(sig, true);
  for (int sig : ending_signals) {
    // Ignored at start, it stays ignored; one that already has a handler (a
    // profiler's PROF) is left to it.
    struct sigaction inherited{};
    if (sigaction(sig, nullptr, &inherited) != 0 || inherited.sa_handler != SIG_DFL) continue;
    install(sig, true);
  }
  std::atexit(at_exit);
}

Session::~Session() {
  restore();
  replay_stderr();
}

void Session::restore() {
  if (!screen_is_up.load()) return;
  if (normal_restore != nullptr) normal_restore();  // ends in screen_down()
  restore_tty_raw();
}

void Session::replay_stderr() { replay_captured(); }

std::string shown_on_terminal(std::string_view text) {
  ControlPictures pictures;
  std::string out(ControlPictures::most_out(text.size()), '\0');
  std::size_t n = pictures.filter(text.data(), text.size(), out.data());
  n += pictures.finish(out.data() + n);
  out.resize(n);
  return out;
}

void fade_sound_on_signal(bool (*fade)() noexcept) { sound_fade.store(fade); }

void end_at_once(std::string_view text, int status) {
  fade_sound();
  Session::restore();
  Session::replay_stderr();
  write_all(STDERR_FILENO, text.data(), text.size());
  std::exit(status);
}

namespace screen_guard {

void screen_up(int fd, const termios& saved, std::string_view bytes, void (*restore)()) {
  tty_fd = fd;
  saved_modes = saved;
  restore_length = std::min(bytes.size(), restore_bytes.size());
  if (restore_length > 0) std::memcpy(restore_bytes.data(), bytes.data(), restore_length);
  normal_restore = restore;
  screen_is_up = true;

  if (capturing.load() || !isatty(STDERR_FILENO)) return;
  int memory = memfd_create("stderr", MFD_CLOEXEC);
  if (memory < 0) return;
  saved_stderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved_stderr < 0) {
    close(memory);
    return;
  }
  capture_fd = memory;
  dup2(capture_fd, STDERR_FILENO);
  capturing = true;
}

void screen_down() { screen_is_up = false; }

}  // namespace screen_guard

HoldSignals::HoldSignals() {
  sigset_t held;
  sigemptyset(&held);
  for (int sig : stop_signals) sigaddset(&held, sig);
  for (int sig : ending_signals) sigaddset(&held, sig);
  pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

// A signal that came meanwhile arrives here.
HoldSignals::~HoldSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
}  // namespace platform
