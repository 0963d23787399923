#include "platform/terminal.h"

#include <curses.h>
#include <term.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "console/cp437.h"
#include "platform/key_map.h"
#include "platform/session.h"

// term.h defines these as macros over the current terminal's capabilities.
#undef lines
#undef columns
#undef bell

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using console::RawKey;

// About the PC's blink rate: 16 frames at 60 Hz on, 16 off.
constexpr auto blink_phase = std::chrono::milliseconds(267);

enum class Palette { mono, eight, sixteen, xterm256 };

// Fixed xterm palette entries nearest the 16 PC colours (entries 16-255 look
// the same in nearly every terminal; 0-15 follow the user's theme).
constexpr std::array<short, 16> xterm256_of = {16, 19, 34, 37, 124, 127, 130, 248,
                                               240, 63, 83, 87, 203, 207, 227, 231};
// PC colour order (blue = 1) to ANSI order (red = 1).
constexpr std::array<short, 16> ansi_of = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// A glyph that could act on the terminal is never written: C0, DEL and C1.
char32_t safe_glyph(std::uint8_t code) {
  char32_t g = console::cp437_glyph(code);
  if (g < 0x20 || (g >= 0x7F && g < 0xA0)) return U' ';
  return g;
}

std::string capability(const char* name) {
  const char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return {};
  return s;
}

void end_screen() { endwin(); }

// Resets a wake eventfd; true when a wake() was pending.
bool take_wake(int fd) {
  std::uint64_t count = 0;
  return ::read(fd, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
}

// Sleeps until the deadline, or until a wake() arrives on the eventfd.
void sleep_unless_woken(int wake_fd, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return;
    pollfd p{wake_fd, POLLIN, 0};
    const int ms = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
    const int r = poll(&p, wake_fd >= 0 ? 1 : 0, ms);
    if (r > 0 && take_wake(wake_fd)) return;
  }
}

}  // namespace

struct Terminal::State {
  FILE* tty = nullptr;
  int fd = -1;
  // Readable once another thread has called wake(); it ends the wait in progress.
  int wake_fd = -1;
  SCREEN* screen = nullptr;
  bool up = true;
  bool hung_up = false;
  Palette palette = Palette::mono;
  std::array<short, 256> pair_of{};  // by 16 x background + foreground; 0: not made yet
  short next_pair = 1;

  // The screen model as last shown.
  std::vector<console::Cell> model;
  int width = 80;
  int rows = 25;
  int border = 0;
  bool have_model = false;

  // What is on the terminal now, per model cell.
  struct Drawn {
    console::Cell cell;
    bool lit = false;
    bool valid = false;
  };
  std::vector<Drawn> drawn;
  int drawn_lines = -1, drawn_cols = -1, drawn_width = -1, drawn_border = -1;

  bool blink_lit = true;
  bool any_blink = false;
  Clock::time_point next_blink{};

  short pair_for(int fg, int bg);
  void put_cell(int y, int x, console::Cell cell, bool lit);
  void render(bool full);
  void push(std::deque<RawKey>& out, std::optional<RawKey> key) {
    if (key) out.push_back(*key);
  }
  void drain(std::deque<RawKey>& out);
};

short Terminal::State::pair_for(int fg, int bg) {
  if (palette == Palette::mono) return 0;
  short& pair = pair_of[16 * bg + fg];
  if (pair != 0 || next_pair >= COLOR_PAIRS) return pair;
  short f = 0, b = 0;
  switch (palette) {
    case Palette::xterm256: f = xterm256_of[fg]; b = xterm256_of[bg]; break;
    case Palette::sixteen: f = ansi_of[fg]; b = ansi_of[bg]; break;
    default: f = ansi_of[fg & 7]; b = ansi_of[bg & 7]; break;
  }
  if (init_pair(next_pair, f, b) == OK) pair = next_pair++;
  return pair;
}

void Terminal::State::put_cell(int y, int x, console::Cell cell, bool lit) {
  int fg = cell.attr & 15;
  int bg = (cell.attr >> 4) & 7;
  wchar_t text[2] = {static_cast<wchar_t>(lit ? safe_glyph(cell.ch) : U' '), 0};
  attr_t attrs = (palette == Palette::eight && (fg & 8)) ? A_BOLD : A_NORMAL;
  cchar_t cc;
  setcchar(&cc, text, attrs, pair_for(fg, bg), nullptr);
  mvadd_wch(y, x, &cc);  // the bottom-right cell reports ERR yet is drawn
}

void Terminal::State::render(bool full) {
  if (!up || !have_model) return;
  int lines = LINES, cols = COLS;
  if (full || lines != drawn_lines || cols != drawn_cols || width != drawn_width ||
      border != drawn_border) {
    bkgdset(static_cast<chtype>(' ') | COLOR_PAIR(pair_for(7, border & 15)));
    erase();
    drawn.assign(model.size(), Drawn{});
    drawn_lines = lines;
    drawn_cols = cols;
    drawn_width = width;
    drawn_border = border;
  }
  // Centred; a terminal too small shows the top-left part (a 24-row one,
  // rows 1-24).
  int top = std::max(0, (lines - rows) / 2);
  int left = std::max(0, (cols - width) / 2);
  int shown_rows = std::min(rows, lines);
  int shown_cols = std::min(width, cols);
  any_blink = false;
  for (int r = 0; r < shown_rows; ++r) {
    for (int c = 0; c < shown_cols; ++c) {
      std::size_t i = static_cast<std::size_t>(r * width + c);
      console::Cell cell = model[i];
      bool blinks = (cell.attr & 0x80) != 0;
      any_blink |= blinks;
      bool lit = !blinks || blink_lit;
      Drawn& d = drawn[i];
      if (d.valid && d.cell == cell && d.lit == lit) continue;
      put_cell(top + r, left + c, cell, lit);
      d = {cell, lit, true};
    }
  }
  wnoutrefresh(stdscr);
  doupdate();
}

void Terminal::State::drain(std::deque<RawKey>& out) {
  for (;;) {
    wint_t ch = 0;
    int got = get_wch(&ch);
    if (got == ERR) return;
    if (got == KEY_CODE_YES) {
      if (ch == KEY_RESIZE) {
        render(true);
        continue;
      }
      push(out, key_from_code(static_cast<int>(ch), keyname(static_cast<int>(ch))));
      continue;
    }
    if (ch != 27) {
      push(out, key_from_char(static_cast<char32_t>(ch)));
      continue;
    }
    // Esc: alone it is the Esc key. Terminals send Alt+key as Esc and the key,
    // and a sequence ncurses does not know (Esc [ ... or Esc O x) as its
    // bytes, which must not turn into typed keys.
    wint_t next = 0;
    int after = get_wch(&next);
    if (after == ERR) {
      push(out, key_from_char(27));
      return;
    }
    if (after == KEY_CODE_YES) {
      push(out, key_from_char(27));
      if (next != KEY_RESIZE) {
        push(out, key_from_code(static_cast<int>(next), keyname(static_cast<int>(next))));
      } else {
        render(true);
      }
      continue;
    }
    if (next == '[') {
      wint_t b = 0;
      int r;
      while ((r = get_wch(&b)) == OK && !(b >= 0x40 && b <= 0x7E)) {
      }
      continue;
    }
    if (next == 'O') {
      wint_t b = 0;
      get_wch(&b);
      continue;
    }
    push(out, key_from_char(static_cast<char32_t>(next), true));
  }
}

Terminal::Terminal(std::unique_ptr<State> state) : s_(std::move(state)) {}

std::unique_ptr<Terminal> Terminal::open() {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) {
    ::close(fd);
    return nullptr;
  }
  FILE* tty = fdopen(fd, "r+");
  if (tty == nullptr) {
    ::close(fd);
    return nullptr;
  }
  std::setlocale(LC_ALL, "");
  SCREEN* screen = newterm(nullptr, tty, tty);
  if (screen == nullptr) {
    std::fclose(tty);
    return nullptr;
  }
  set_term(screen);
  // The default 1 s makes Esc lag; 0 would split arrow keys into Alt+[ and a letter.
  if (std::getenv("ESCDELAY") == nullptr) set_escdelay(25);
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  curs_set(0);

  auto state = std::make_unique<State>();
  state->tty = tty;
  state->fd = fd;
  state->wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  state->screen = screen;
  if (has_colors() && start_color() == OK) {
    // Above 256 the terminal takes colours as RGB values (only 0-7 stay
    // indexed there), so it gets the 8-colour form.
    state->palette = COLORS > 256   ? Palette::eight
                     : COLORS == 256 ? Palette::xterm256
                     : COLORS >= 16  ? Palette::sixteen
                                     : Palette::eight;
  }
  std::string restore = capability("rmkx") + capability("sgr0") + capability("cnorm") +
                        capability("rmcup");
  screen_guard::screen_up(fd, saved, restore, end_screen);
  return std::unique_ptr<Terminal>(new Terminal(std::move(state)));
}

Terminal::~Terminal() {
  restore();
  delscreen(s_->screen);
  std::fclose(s_->tty);
  if (s_->wake_fd >= 0) ::close(s_->wake_fd);
}

void Terminal::restore() {
  if (!s_->up) return;
  s_->up = false;
  curs_set(1);
  endwin();
  screen_guard::screen_down();
}

void Terminal::show(const console::ScreenImage& image) {
  State& s = *s_;
  if (!s.up) return;
  std::size_t n = static_cast<std::size_t>(image.width * image.rows);
  if (s.width != image.width || s.rows != image.rows) s.drawn_width = -1;
  s.model.assign(image.cells, image.cells + n);
  s.width = image.width;
  s.rows = image.rows;
  s.border = image.border & 15;
  s.have_model = true;
  s.render(false);
}

void Terminal::wake() noexcept {
  if (s_->wake_fd < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t w = ::write(s_->wake_fd, &one, sizeof one);
}

void Terminal::bell() {
  if (!s_->up) return;
  beep();
}

bool Terminal::wait(std::deque<RawKey>& type_ahead, std::chrono::milliseconds timeout) {
  State& s = *s_;
  bool forever = timeout == console::wait_forever;
  Clock::time_point deadline = forever ? Clock::time_point::max() : Clock::now() + timeout;
  std::size_t before = type_ahead.size();
  for (;;) {
    // ncurses may hold keys it has read (the one after an Esc) where poll
    // cannot see them: empty it before every poll.
    if (s.up) s.drain(type_ahead);
    if (type_ahead.size() > before) return true;
    if (s.hung_up || !s.up) {
      if (forever) return false;
      sleep_unless_woken(s.wake_fd, deadline);
      return false;
    }
    Clock::time_point now = Clock::now();
    if (now >= deadline) return true;
    if (s.any_blink && now >= s.next_blink) {
      // Long after the last phase change (no wait ran meanwhile) a new blink
      // cycle starts instead of a hurried toggle.
      if (now - s.next_blink < blink_phase) s.blink_lit = !s.blink_lit;
      s.next_blink = now + blink_phase;
      s.render(false);
    }
    Clock::time_point until = deadline;
    if (s.any_blink) until = std::min(until, s.next_blink);
    int ms = -1;
    if (until != Clock::time_point::max()) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
      ms = static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
    }
    pollfd fds[2] = {{s.fd, POLLIN, 0}, {s.wake_fd, POLLIN, 0}};
    pollfd& p = fds[0];
    int r = poll(fds, s.wake_fd >= 0 ? 2 : 1, ms);
    if (r > 0 && (fds[1].revents & POLLIN) != 0 && take_wake(s.wake_fd)) {
      s.drain(type_ahead);
      return true;
    }
    if (r < 0 && errno != EINTR) s.hung_up = true;
    if (r > 0 && (p.revents & POLLIN) == 0) s.hung_up = true;  // hang-up or error
  }
}

}  // namespace platform
