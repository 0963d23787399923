#include "platform/console_choice.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace platform {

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

bool try_window(const char* screen_variable, bool terminal_opens) {
  std::string_view pick = screen_variable ? screen_variable : "";
  if (pick == "window") return true;
  if (pick == "terminal") return false;
  return !terminal_opens;
}

namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool terminal_opens() {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}
}  // namespace

ScreenSettings screen_settings_from_environment() {
  ScreenSettings s;
  s.screen = variable("MIRODANE_SCREEN");
  s.terminal.type = variable("TERM");
  s.terminal.escape_delay = variable("ESCDELAY");
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    s.terminal.locale = variable(name);
    if (!s.terminal.locale.empty()) break;
  }
  if (const char* driver = std::getenv("SDL_VIDEODRIVER")) s.window.video_driver = driver;
  s.window.display = variable("DISPLAY");
  s.window.wayland_display = variable("WAYLAND_DISPLAY");
  s.window.test_frame_dump = variable("MIRODANE_TEST_WINDOW_DUMP");
  s.window.test_window_size = variable("MIRODANE_TEST_WINDOW_SIZE");
  return s;
}

std::unique_ptr<ConsolePorts> ConsolePorts::open(const ScreenSettings& settings) {
  std::unique_ptr<ConsolePorts> ports(new ConsolePorts);
  // The window opens full screen: the drill's letters are as big as the display allows.
  if (try_window(settings.screen.c_str(), terminal_opens()))
    ports->window_ = Window::open(true, settings.window);
  if (ports->window_) return ports;
  const StreamFacts facts{isatty(STDIN_FILENO) == 1, isatty(STDOUT_FILENO) == 1};
  if (choose_console(facts, true).open_screen) ports->terminal_ = Terminal::open(settings.terminal, &ports->refusal_);
  ports->choice_ = choose_console(facts, ports->terminal_ != nullptr);
  if (ports->choice_.text_to_stdout) ports->stdout_text_.emplace(ports->choice_.text_as_glyphs);
  return ports;
}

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

void ConsolePorts::restore() {
  if (terminal_) terminal_->restore();
  if (window_) window_->close();
}

}  // namespace platform
