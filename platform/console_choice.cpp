/*
 * Decides where a run's text goes and where its keys come from, then opens the matching ports. The
 * decisions are plain functions of facts passed in, and ConsolePorts::open gathers those facts and
 * applies them in order: a window, then a refusal if nothing could show the output, then the
 * terminal with redirected streams around it. An opened window ends the search, so at most one of
 * window and terminal exists. What open stores in the ports is what the later calls for options,
 * wakers and restoring go by.
 */
#include "platform/console_choice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string_view>

namespace platform {

// ConsolePorts::open calls this twice: first with screen_opened true just to read open_screen,
// which does not depend on it, then with the real result. With keys from a terminal and output to
// a file, an opened screen gives keys_from_screen and text_to_stdout, without glyphs.
ConsoleChoice choose_console(const StreamFacts& facts, bool screen_opened) {
  ConsoleChoice choice;
  choice.open_screen = facts.stdin_is_terminal || facts.stdout_is_terminal;
  const bool screen = choice.open_screen && screen_opened;
  choice.keys_from_screen = screen && facts.stdin_is_terminal;
  // A terminal the screen could not open on still gets glyphs, never raw bytes.
  choice.text_to_stdout = !screen || !facts.stdout_is_terminal;
  choice.text_as_glyphs = choice.text_to_stdout && facts.stdout_is_terminal;
  return choice;
}

// A null, empty or unrecognised value leaves the decision to whether a terminal opens.
bool try_window(const char* screen_variable, bool terminal_opens) {
  std::string_view pick = screen_variable ? screen_variable : "";
  if (pick == "window") return true;
  if (pick == "terminal") return false;
  return !terminal_opens;
}

bool nothing_to_show_on(const StreamFacts& facts, bool terminal_opens, bool window_opened,
                        bool started_detached, bool display_named) {
  if (terminal_opens || window_opened || facts.stdin_is_terminal || facts.stdout_is_terminal)
    return false;
  return started_detached || display_named;
}

// Builds each line in `line` and moves it out when the next word does not fit. At width 4, "ab
// cdefgh" gives "ab", "cdef", "gh". Runs of spaces shrink to one, since the empty words between
// them are skipped. A blank line in the text stays as an empty entry, but a final line break adds
// none.
std::vector<std::string> message_lines(std::string_view text, int width) {
  const auto w = static_cast<std::size_t>(width > 0 ? width : 1);
  std::vector<std::string> lines;
  std::string line;
  auto put = [&line](std::string_view bytes) {
    // Counts bytes, so a two-byte UTF-8 letter becomes two question marks.
    for (char c : bytes) line += c >= 0x20 && c < 0x7F ? c : '?';
  };
  std::size_t start = 0;
  while (start < text.size()) {
    // Without another line break, find gives npos; the clamp makes the rest the last paragraph and
    // puts start past the end.
    std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view para = text.substr(start, end - start);
    start = end + 1;
    while (!para.empty()) {
      const std::size_t space = std::min(para.find(' '), para.size());
      std::string_view word = para.substr(0, space);
      para.remove_prefix(std::min(space + 1, para.size()));
      while (!word.empty()) {
        if (!line.empty() && line.size() + 1 + word.size() <= w) {
          line += ' ';
          put(word);
          word = {};
        } else if (!line.empty()) {
          lines.push_back(std::move(line));
          line.clear();
        } else {
          put(word.substr(0, w));
          word.remove_prefix(std::min(w, word.size()));
          if (!word.empty()) {
            lines.push_back(std::move(line));
            line.clear();
          }
        }
      }
    }
    lines.push_back(std::move(line));
    line.clear();
  }
  return lines;
}

namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// /dev/tty is the controlling terminal, so this can succeed even with all standard streams
// redirected.
bool terminal_opens() {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool stdin_is_null() {
  struct stat in{}, null{};
  // Compares device numbers, not paths; a failed stat counts as not null.
  return fstat(STDIN_FILENO, &in) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(in.st_mode) &&
         in.st_rdev == null.st_rdev;
}

// Standard output a file or a pipe: someone keeps or reads the text (a
// script, cron's mail). The desktop's programs write to the journal's socket.
bool stdout_is_kept() {
  struct stat out{};
  return fstat(STDOUT_FILENO, &out) == 0 && (S_ISREG(out.st_mode) || S_ISFIFO(out.st_mode));
}

constexpr std::string_view nothing_to_show_message =
    "mirodane: there is no terminal to draw in and no display that answers; "
    "start it from a terminal or from the desktop's menu\n";
}  // namespace

ScreenSettings screen_settings_from_environment() {
  ScreenSettings s;
  s.screen = variable("MIRODANE_SCREEN");
  s.terminal.type = variable("TERM");
  s.terminal.escape_delay = variable("ESCDELAY");
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    s.terminal.locale = variable(name);
    // An empty variable counts as unset, so the next one in order is tried.
    if (!s.terminal.locale.empty()) break;
  }
  if (const char* driver = std::getenv("SDL_VIDEODRIVER")) s.window.video_driver = driver;
  s.window.display = variable("DISPLAY");
  s.window.wayland_display = variable("WAYLAND_DISPLAY");
  s.window.test_frame_dump = variable("MIRODANE_TEST_WINDOW_DUMP");
  s.window.test_window_size = variable("MIRODANE_TEST_WINDOW_SIZE");
  s.window.test_frame_log = variable("MIRODANE_TEST_WINDOW_FRAMES");
  return s;
}

std::unique_ptr<ConsolePorts> ConsolePorts::open(const ScreenSettings& settings) {
  std::unique_ptr<ConsolePorts> ports(new ConsolePorts);
  const bool terminal = terminal_opens();
  // The window opens full screen: the drill's letters are as big as the display allows.
  if (try_window(settings.screen.c_str(), terminal))
    ports->window_ = Window::open(true, settings.window);
  if (ports->window_) return ports;
  const StreamFacts facts{isatty(STDIN_FILENO) == 1, isatty(STDOUT_FILENO) == 1};
  const bool display_named = !settings.window.display.empty() || !settings.window.wayland_display.empty();
  if (nothing_to_show_on(facts, terminal, false, stdin_is_null() && !stdout_is_kept(), display_named)) {
    ports->refusal_ = nothing_to_show_message;
    return ports;
  }
  if (choose_console(facts, true).open_screen) ports->terminal_ = Terminal::open(settings.terminal, &ports->refusal_);
  ports->choice_ = choose_console(facts, ports->terminal_ != nullptr);
  if (ports->choice_.text_to_stdout) ports->stdout_text_.emplace(ports->choice_.text_as_glyphs);
  return ports;
}

// The options point into this object, which must outlive any console built from them.
console::Options ConsolePorts::options(int rows) {
  console::Options options;
  options.rows = rows;
  if (window_) {
    options.display = window_.get();
    options.keys = window_.get();
    return options;
  }
  options.display = terminal_.get();
  options.keys = choice_.keys_from_screen ? static_cast<console::KeySource*>(terminal_.get())
                                          : &stdin_keys_;
  options.text_out = stdout_text_ ? &*stdout_text_ : nullptr;
  return options;
}

void ConsolePorts::show_last_words(std::string_view text) {
  if (!window_ || window_->closed() || text.empty()) return;
  console::Console last(options());
  try {
    last.set_text_width(80);
    last.set_colours(7, 0, 0);
    last.clear_screen();
    // Starting at column 2, 78 characters end at column 79, inside the 80 set above.
    std::vector<std::string> lines = message_lines(text, 78);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    // From row 2, 20 lines reach row 21, leaving row 22 blank and row 23 for the prompt, within
    // the default 25 rows.
    lines.resize(std::min<std::size_t>(lines.size(), 20));
    lines.emplace_back();
    lines.emplace_back("Press any key to close this window.");
    int row = 2;
    for (const std::string& line : lines) {
      last.place_cursor(row++, 2);
      last.write_text(line, false);
    }
    // Keys still coming from the drill (a held key) do not close it unread.
    do {
      // Empties the queue, then waits 300 ms; keys that arrived meanwhile start another round.
      while (!last.poll_key().empty()) {
      }
      last.idle(std::chrono::milliseconds(300));
    } while (last.keys_waiting() > 0);
    last.read_key();
  } catch (const console::RuntimeError&) {
    // The close button, or the end of input: the last screen has been seen.
  }
}

Waker* ConsolePorts::key_waker() {
  if (window_) return nullptr;
  // keys_from_screen is set only when the terminal opened, so terminal_ is not null here.
  return choice_.keys_from_screen ? &terminal_->waker() : &stdin_keys_.waker();
}

// The objects stay allocated, so pointers handed out by options() do not dangle.
void ConsolePorts::restore() {
  if (terminal_) terminal_->restore();
  if (window_) window_->close();
}

}  // namespace platform
