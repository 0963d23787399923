#include "platform/terminal/terminal.h"

// Before term.h, whose capability macros (tab) would rename the key ids.
#include "platform/terminal/key_decoder.h"
#include "platform/key_table.h"

#include <curses.h>
#include <term.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <array>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cwchar>
#include <langinfo.h>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "platform/poll_timeout.h"
#include "platform/session.h"
#include "platform/shown_screen.h"

// term.h defines these as macros over the current terminal's capabilities.
#undef lines
#undef columns
#undef bell
#undef tab

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using console::RawKey;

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

// The escape codes that leave the screen (keypad, attributes, the alternate
// screen, cursor), gathered into `out` without allocating, since they are
// taken right after the screen is made. The cursor is shown last: leaving
// the alternate screen restores the cursor saved on entering it, and where
// the screen was never entered (memory ran out before), a terminal that
// keeps the cursor's visibility with it (libvterm's) would hide it again.
std::string_view restore_sequence(std::array<char, 256>& out) {
  std::size_t length = 0;
  for (const char* name : {"rmkx", "sgr0", "rmcup", "cnorm"}) {
    const char* s = tigetstr(name);
    if (s == nullptr || s == reinterpret_cast<const char*>(-1)) continue;
    const std::size_t n = std::min(std::strlen(s), out.size() - length);
    std::memcpy(out.data() + length, s, n);
    length += n;
  }
  return {out.data(), length};
}

// The size ncurses draws for is the tty's own, never LINES or COLUMNS left
// in the environment by another terminal (a stale pair would draw the card
// for a screen that is not there), and at most this: enough for the widest
// terminals in use, where a report of 32,768 rows or columns crashes ncurses
// and 5000 x 5000 takes gigabytes. A bigger terminal shows the screen in its
// top-left part.
constexpr int most_tty_rows = 500;
constexpr int most_tty_columns = 1000;

// The tty's size, capped; false when the tty reports none (a serial line).
bool tty_size(int fd, int& rows, int& columns) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
  rows = std::min<int>(size.ws_row, most_tty_rows);
  columns = std::min<int>(size.ws_col, most_tty_columns);
  return true;
}

// ncurses makes a new screen for LINES and COLUMNS when they are set, else
// for the tty's size: they are set to the tty's own (capped), so a stale
// pair cannot win and a huge report allocates nothing. A tty that reports
// no size keeps what the environment says, as ncurses would.
void size_for_new_screen(int fd) {
  int rows = 0, columns = 0;
  if (!tty_size(fd, rows, columns)) return;
  setenv("LINES", std::to_string(rows).c_str(), 1);
  setenv("COLUMNS", std::to_string(columns).c_str(), 1);
}

// Tells ncurses the tty's size (capped) after a resize.
void take_tty_size(int fd) {
  int rows = 0, columns = 0;
  if (tty_size(fd, rows, columns) && (rows != LINES || columns != COLS)) resizeterm(rows, columns);
}

// A terminal type without a description here still gets a screen drawn for
// this one: every ncurses install has it, and nearly every terminal in use
// answers its sequences.
constexpr const char* fallback_terminal = "xterm";

// The screen for TERM's description, else for the fallback's, with a note
// that says so; null when neither can be had (refusal says why).
SCREEN* new_screen(FILE* tty, const termios& saved, const std::string& named, std::string& note,
                   std::string& refusal) {
  const std::string quoted = shown_on_terminal(named);
  size_for_new_screen(fileno(tty));
  // Looked up first: newterm leaks what it allocated for a type it cannot find.
  auto described = [&](const char* name) {
    int error = 0;
    errno = 0;
    if (setupterm(name, fileno(tty), &error) != OK) {
      if (errno == ENOMEM) throw std::bad_alloc();
      return false;
    }
    // A screen that fails halfway (memory runs out) may have switched to
    // the alternate screen already: this description's way back is kept.
    std::array<char, 256> restore{};
    screen_guard::screen_up(fileno(tty), saved, restore_sequence(restore), nullptr);
    del_curterm(cur_term);
    return true;
  };
  // A description found but no screen made: when memory ran out, that is
  // what to say, not that the type has no description.
  auto make = [&](const char* name) {
    errno = 0;
    SCREEN* screen = newterm(name, tty, tty);
    if (screen == nullptr && errno == ENOMEM) throw std::bad_alloc();
    return screen;
  };
  if (!named.empty() && described(named.c_str()))
    if (SCREEN* screen = make(named.c_str())) return screen;
  note = named.empty() ? "mirodane: TERM is not set"
                       : "mirodane: the terminal type \"" + quoted + "\" has no description here";
  note += std::string("; the screen is drawn for \"") + fallback_terminal + "\"\n";
  if (described(fallback_terminal))
    if (SCREEN* screen = make(fallback_terminal)) return screen;
  refusal = "mirodane: no terminal description for \"" + quoted + "\" nor for \"" +
            fallback_terminal + "\"; the card cannot be shown\n";
  return nullptr;
}

bool locale_is_utf8() {
  std::string_view set = nl_langinfo(CODESET);
  return set == "UTF-8" || set == "utf8";
}

// The locale the environment names for characters (LC_ALL, LC_CTYPE, LANG,
// the first one set), when it names UTF-8: then the terminal is a UTF-8 one
// even if that locale is not installed here.
bool names_utf8(std::string locale) {
  for (char& c : locale) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return locale.find("utf-8") != std::string::npos || locale.find("utf8") != std::string::npos;
}

// The line-drawing characters of the terminal's alternate character set that
// stand in for box-drawing glyphs when the locale cannot name them (double
// lines become single ones). 0: none.
chtype line_drawing_of(char32_t g) {
  switch (g) {
    case U'\u2500': case U'\u2550': return ACS_HLINE;
    case U'\u2502': case U'\u2551': return ACS_VLINE;
    case U'\u250C': case U'\u2554': case U'\u2553': case U'\u2552': return ACS_ULCORNER;
    case U'\u2510': case U'\u2557': case U'\u2556': case U'\u2555': return ACS_URCORNER;
    case U'\u2514': case U'\u255A': case U'\u2559': case U'\u2558': return ACS_LLCORNER;
    case U'\u2518': case U'\u255D': case U'\u255C': case U'\u255B': return ACS_LRCORNER;
    case U'\u251C': case U'\u2560': case U'\u255E': case U'\u255F': return ACS_LTEE;
    case U'\u2524': case U'\u2563': case U'\u2561': case U'\u2562': return ACS_RTEE;
    case U'\u252C': case U'\u2566': case U'\u2564': case U'\u2565': return ACS_TTEE;
    case U'\u2534': case U'\u2569': case U'\u2567': case U'\u2568': return ACS_BTEE;
    case U'\u253C': case U'\u256C': case U'\u256A': case U'\u256B': return ACS_PLUS;
    case U'\u2591': case U'\u2592': case U'\u2593': return ACS_CKBOARD;
    case U'\u2588': return ACS_BLOCK;
    case U'\u00B0': return ACS_DEGREE;
    case U'\u00B1': return ACS_PLMINUS;
    case U'\u2219': case U'\u00B7': return ACS_BULLET;
    case U'\u2264': return ACS_LEQUAL;
    case U'\u2265': return ACS_GEQUAL;
    case U'\u03C0': return ACS_PI;
    case U'\u00A3': return ACS_STERLING;
    case U'\u2191': return ACS_UARROW;
    case U'\u2193': return ACS_DARROW;
    case U'\u2190': return ACS_LARROW;
    case U'\u2192': return ACS_RARROW;
  }
  return 0;
}

constexpr KeyMods shift{.shift = true};

// The key a capability names, when the description has a string for it.
void add_described(std::vector<KeyString>& keys, const std::string& name, KeyId key,
                   KeyMods mods) {
  std::string bytes = capability(name.c_str());
  if (!bytes.empty()) keys.push_back({bytes, key, mods});
}

// The editing and cursor keys the description names one by one.
void add_named_keys(std::vector<KeyString>& keys) {
  struct Cap {
    const char* name;
    KeyId key;
    KeyMods mods;
  };
  const Cap caps[] = {
      {"kcuu1", KeyId::up, {}},        {"kcud1", KeyId::down, {}},
      {"kcub1", KeyId::left, {}},      {"kcuf1", KeyId::right, {}},
      {"khome", KeyId::home, {}},      {"kend", KeyId::end, {}},
      {"kpp", KeyId::page_up, {}},     {"knp", KeyId::page_down, {}},
      {"kich1", KeyId::insert, {}},    {"kdch1", KeyId::del, {}},
      {"kcbt", KeyId::tab, shift},     {"kent", KeyId::kp_enter, {}},
      {"kb2", KeyId::keypad_centre, {}},
      // The keypad's corners, as the keys they sit on.
      {"ka1", KeyId::kp_7, {}},        {"ka3", KeyId::kp_9, {}},
      {"kc1", KeyId::kp_1, {}},        {"kc3", KeyId::kp_3, {}},
      {"kri", KeyId::up, shift},       {"kind", KeyId::down, shift},
      {"kLFT", KeyId::left, shift},    {"kRIT", KeyId::right, shift},
      {"kHOM", KeyId::home, shift},    {"kEND", KeyId::end, shift},
      {"kPRV", KeyId::page_up, shift}, {"kNXT", KeyId::page_down, shift},
      {"kIC", KeyId::insert, shift},   {"kDC", KeyId::del, shift},
  };
  for (const Cap& c : caps) add_described(keys, c.name, c.key, c.mods);
}

// kf1-kf12 are F1-F12, kf13-kf24 Shift+F1-F12, then Ctrl, Ctrl+Shift and Alt.
void add_function_keys(std::vector<KeyString>& keys) {
  constexpr KeyMods bands[] = {{}, shift, {.ctrl = true}, {.shift = true, .ctrl = true}, {.alt = true}};
  for (int n = 1; n <= 60; ++n) {
    auto key = static_cast<KeyId>(static_cast<int>(KeyId::f1) + (n - 1) % 12);
    add_described(keys, "kf" + std::to_string(n), key, bands[(n - 1) / 12]);
  }
}

// The modified cursor keys that xterm-like descriptions name by stem and
// modifier digit (kUP5: Ctrl+up).
void add_modified_cursor_keys(std::vector<KeyString>& keys) {
  const std::pair<const char*, KeyId> stems[] = {
      {"kUP", KeyId::up},     {"kDN", KeyId::down},    {"kLFT", KeyId::left},
      {"kRIT", KeyId::right}, {"kHOM", KeyId::home},   {"kEND", KeyId::end},
      {"kPRV", KeyId::page_up}, {"kNXT", KeyId::page_down}, {"kIC", KeyId::insert},
      {"kDC", KeyId::del}};
  for (auto [stem, key] : stems) {
    for (int digit = 2; digit <= 8; ++digit) {
      int bits = digit - 1;
      add_described(keys, stem + std::to_string(digit), key,
                    {.shift = (bits & 1) != 0, .ctrl = (bits & 4) != 0, .alt = (bits & 2) != 0});
    }
  }
}

// The key strings of the terminal's description, for the key decoder.
std::vector<KeyString> described_keys() {
  std::vector<KeyString> keys;
  add_named_keys(keys);
  add_function_keys(keys);
  add_modified_cursor_keys(keys);
  return keys;
}

// A resize of the terminal, made visible to poll: the SIGWINCH handler writes
// a byte into this pipe, and the key wait redraws when it reads one.
int resize_pipe[2] = {-1, -1};

void on_resize(int) {
  int saved_errno = errno;
  [[maybe_unused]] ssize_t w = ::write(resize_pipe[1], "r", 1);
  errno = saved_errno;
}

// Installed before ncurses starts, so ncurses keeps its own handler out.
void catch_resizes() {
  if (resize_pipe[0] >= 0) return;
  if (pipe2(resize_pipe, O_NONBLOCK | O_CLOEXEC) != 0) return;
  struct sigaction action{};
  action.sa_handler = on_resize;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, nullptr);
}

bool take_resizes() {
  std::array<char, 64> bytes;
  bool any = false;
  while (::read(resize_pipe[0], bytes.data(), bytes.size()) > 0) any = true;
  return any;
}

// Sleeps until the deadline, or until a wake() arrives on the eventfd.
void sleep_unless_woken(Waker& waker, Clock::time_point deadline) {
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return;
    pollfd p{waker.fd(), POLLIN, 0};
    const int r = poll(&p, waker.fd() >= 0 ? 1 : 0, poll_timeout(now, deadline));
    if (r > 0 && waker.take()) return;
  }
}

}  // namespace

struct Terminal::State {
  FILE* tty = nullptr;
  int fd = -1;
  // Readable once another thread has called wake(); it ends the wait in progress.
  Waker waker;
  SCREEN* screen = nullptr;
  bool up = true;
  bool hung_up = false;
  KeyDecoder keys;
  Palette palette = Palette::mono;

  // A locale whose character set is not UTF-8: by code, what stands in for a
  // glyph that set has no form for (a line-drawing character, else ?); 0: the
  // glyph itself. Said once on standard error when a ? is drawn.
  std::array<chtype, 256> stand_in{};
  std::string charset;
  bool told_stand_in = false;
  void choose_stand_ins();
  std::array<short, 256> pair_of{};  // by 16 x background + foreground; 0: not made yet
  short next_pair = 1;

  ShownScreen shown;

  // What is on the terminal now, per model cell.
  struct Drawn {
    console::Cell cell;
    bool lit = false;
    bool valid = false;
  };
  std::vector<Drawn> drawn;
  int drawn_lines = -1, drawn_cols = -1, drawn_width = -1, drawn_border = -1;

  short pair_for(int fg, int bg);
  void put_cell(int y, int x, console::Cell cell, bool lit);
  void render(bool full);
  // Reads what the terminal sent, stamped with the time it came; a hang-up
  // or a read of nothing is the end of input.
  void read_keys();
  void resized();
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

void Terminal::State::choose_stand_ins() {
  charset = nl_langinfo(CODESET);
  for (int code = 0; code < 256; ++code) {
    char32_t g = safe_glyph(static_cast<std::uint8_t>(code));
    std::array<char, MB_LEN_MAX> bytes;
    std::mbstate_t state{};
    if (g < 0x80 || std::wcrtomb(bytes.data(), static_cast<wchar_t>(g), &state) != std::size_t(-1))
      continue;
    chtype line = line_drawing_of(g);
    stand_in[static_cast<std::size_t>(code)] = line != 0 ? line : static_cast<chtype>('?');
  }
}

void Terminal::State::put_cell(int y, int x, console::Cell cell, bool lit) {
  int fg = cell.attr & 15;
  int bg = (cell.attr >> 4) & 7;
  if (chtype in_place = lit ? stand_in[cell.ch] : 0; in_place != 0) {
    if (in_place == '?' && !told_stand_in) {
      told_stand_in = true;
      // Standard error is held while the screen is up and shown after it.
      std::fprintf(stderr,
                   "mirodane: the character set of this locale (%s) has no form for some "
                   "letters of the words; they show as ?. A UTF-8 locale shows them.\n",
                   charset.c_str());
    }
    attr_t narrow_attrs = (palette == Palette::eight && (fg & 8)) ? A_BOLD : A_NORMAL;
    mvaddch(y, x, in_place | narrow_attrs | COLOR_PAIR(pair_for(fg, bg)));
    return;
  }
  wchar_t text[2] = {static_cast<wchar_t>(lit ? safe_glyph(cell.ch) : U' '), 0};
  attr_t attrs = (palette == Palette::eight && (fg & 8)) ? A_BOLD : A_NORMAL;
  cchar_t cc;
  setcchar(&cc, text, attrs, pair_for(fg, bg), nullptr);
  mvadd_wch(y, x, &cc);  // the bottom-right cell reports ERR yet is drawn
}

void Terminal::State::render(bool full) {
  if (!up || !shown.shown) return;
  const int width = shown.width, rows = shown.rows, border = shown.border;
  int lines = LINES, cols = COLS;
  if (full || lines != drawn_lines || cols != drawn_cols || width != drawn_width ||
      border != drawn_border) {
    bkgdset(static_cast<chtype>(' ') | COLOR_PAIR(pair_for(7, border & 15)));
    erase();
    drawn.assign(shown.cells.size(), Drawn{});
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
  shown.any_blink = false;
  for (int r = 0; r < shown_rows; ++r) {
    for (int c = 0; c < shown_cols; ++c) {
      std::size_t i = static_cast<std::size_t>(r * width + c);
      console::Cell cell = shown.cells[i];
      bool blinks = (cell.attr & 0x80) != 0;
      shown.any_blink |= blinks;
      bool lit = !blinks || shown.blink_lit;
      Drawn& d = drawn[i];
      if (d.valid && d.cell == cell && d.lit == lit) continue;
      put_cell(top + r, left + c, cell, lit);
      d = {cell, lit, true};
    }
  }
  wnoutrefresh(stdscr);
  doupdate();
}

void Terminal::State::read_keys() {
  std::array<char, 512> bytes;
  ssize_t n = ::read(fd, bytes.data(), bytes.size());
  if (n > 0) {
    keys.feed(std::string_view(bytes.data(), static_cast<std::size_t>(n)), Clock::now());
    return;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  hung_up = true;
}

void Terminal::State::resized() {
  take_tty_size(fd);
  clearok(curscr, TRUE);  // what the terminal kept of the old picture is unknown
  render(true);
}

Terminal::Terminal(std::unique_ptr<State> state) : s_(std::move(state)) {}

namespace {

// The controlling terminal for reading and writing, and its modes as they are
// now; null when there is none.
FILE* open_tty(termios& saved) {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  FILE* tty = tcgetattr(fd, &saved) == 0 ? fdopen(fd, "r+") : nullptr;
  if (tty == nullptr) {
    const bool out_of_memory = errno == ENOMEM;
    ::close(fd);
    // Not a terminal to go without: the drill would read keys from
    // standard input instead, in the terminal's line mode.
    if (out_of_memory) throw std::bad_alloc();
  }
  return tty;
}

// A terminal that cannot place the cursor or clear (dumb, a printing one)
// could show a word but never blank it.
bool can_blank() { return !capability("cup").empty() && !capability("clear").empty(); }

// Keys are read from the descriptor and decoded here, never by ncurses, so
// ncurses must not look at the input either.
void set_modes() {
  typeahead(-1);
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  curs_set(0);
}

Palette choose_palette() {
  if (!has_colors() || start_color() != OK) return Palette::mono;
  // Above 256 the terminal takes colours as RGB values (only 0-7 stay
  // indexed there), so it gets the 8-colour form.
  return COLORS > 256   ? Palette::eight
         : COLORS == 256 ? Palette::xterm256
         : COLORS >= 16  ? Palette::sixteen
                         : Palette::eight;
}

}  // namespace

std::unique_ptr<Terminal> Terminal::open(const TerminalOptions& options, std::string* why_not) {
  termios saved{};
  FILE* tty = open_tty(saved);
  if (tty == nullptr) return nullptr;
  const int fd = fileno(tty);
  std::setlocale(LC_ALL, "");
  // A locale that is not installed leaves C; the terminal is still the UTF-8
  // one the environment names.
  if (!locale_is_utf8() && names_utf8(options.locale)) std::setlocale(LC_CTYPE, "C.UTF-8");
  // From ncurses's first change to the terminal until the way back is
  // registered, a signal waits instead of ending the program with the modes changed.
  HoldSignals hold;
  // The tty's modes come back whatever happens from here on, even a crash
  // inside the terminal library while it makes the screen.
  screen_guard::screen_up(fd, saved, {}, nullptr);
  catch_resizes();
  std::string note, refusal;
  SCREEN* screen = new_screen(tty, saved, options.type, note, refusal);
  if (screen != nullptr) {
    set_term(screen);
    // The way back is registered at once: whatever fails from here on (an
    // allocation, a signal) finds the terminal put back.
    std::array<char, 256> restore{};
    screen_guard::screen_up(fd, saved, restore_sequence(restore), end_screen);
    if (!can_blank()) {
      refusal = "mirodane: the terminal \"" + std::string(termname()) +
                "\" cannot place the cursor or clear the screen, so no card could be blanked; "
                "run mirodane in a terminal that can\n";
      endwin();
      screen_guard::screen_down();
      delscreen(screen);
      tcsetattr(fd, TCSADRAIN, &saved);
      screen = nullptr;
    }
  }
  if (screen == nullptr) {
    tcsetattr(fd, TCSADRAIN, &saved);
    screen_guard::screen_down();
    if (why_not != nullptr) *why_not = refusal;
    std::fclose(tty);
    return nullptr;
  }
  set_modes();

  auto state = std::make_unique<State>();
  state->tty = tty;
  state->fd = fd;
  state->screen = screen;
  if (!locale_is_utf8()) state->choose_stand_ins();
  state->keys = KeyDecoder(described_keys(), escape_delay_from(options.escape_delay.c_str()));
  state->palette = choose_palette();
  // Standard error is held from here on and shown once the screen is gone.
  if (!note.empty()) std::fputs(note.c_str(), stderr);
  return std::unique_ptr<Terminal>(new Terminal(std::move(state)));
}

Terminal::~Terminal() {
  restore();
  delscreen(s_->screen);
  std::fclose(s_->tty);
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
  if (s.shown.take(image)) s.drawn_width = -1;
  s.render(false);
}

void Terminal::wake() noexcept { s_->waker.wake(); }

Waker& Terminal::waker() { return s_->waker; }

void Terminal::bell() {
  if (!s_->up) return;
  beep();
}

bool Terminal::wait(std::deque<RawKey>& type_ahead, std::chrono::milliseconds timeout) {
  State& s = *s_;
  bool forever = timeout == console::wait_forever;
  Clock::time_point deadline = deadline_after(Clock::now(), timeout);
  std::size_t before = type_ahead.size();
  for (;;) {
    if (s.up) s.keys.take(Clock::now(), type_ahead);
    if (type_ahead.size() > before) return true;
    if (s.hung_up || !s.up) {
      if (forever) return false;
      sleep_unless_woken(s.waker, deadline);
      return false;
    }
    Clock::time_point now = Clock::now();
    if (now >= deadline) return true;
    if (s.shown.blink_step(now)) s.render(false);
    const Clock::time_point until = s.shown.blink_due(std::min(deadline, s.keys.deadline()));
    pollfd fds[3] = {{s.fd, POLLIN, 0}, {resize_pipe[0], POLLIN, 0}, {s.waker.fd(), POLLIN, 0}};
    int r = poll(fds, 3, poll_timeout(now, until));
    if (r < 0) {
      if (errno != EINTR) s.hung_up = true;
      continue;
    }
    if ((fds[1].revents & POLLIN) != 0 && take_resizes()) s.resized();
    // POLLHUP comes with POLLIN on a hung-up terminal; the read then says so.
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) s.read_keys();
    if ((fds[0].revents & POLLNVAL) != 0) s.hung_up = true;
    if ((fds[2].revents & POLLIN) != 0 && s.waker.take()) {
      s.keys.take(Clock::now(), type_ahead);
      return true;
    }
  }
}

}  // namespace platform
