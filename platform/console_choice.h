// Which console a run gets: a window of its own, the screen on the terminal,
// the bytes of redirected standard streams, or the terminal's screen with one
// stream redirected. One choice for the program and for every tool that runs
// the console the same way.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "platform/stdio_ports.h"
#include "platform/terminal/terminal.h"
#include "platform/waker.h"
#include "platform/window/window.h"

namespace platform {

// Whether standard input and output are terminals.
struct StreamFacts {
  bool stdin_is_terminal = false;
  bool stdout_is_terminal = false;
};

struct ConsoleChoice {
  // Open the screen on the terminal: whenever the keys or the text are the
  // terminal's, as clearing and colours act on it even while text goes elsewhere.
  bool open_screen = false;
  // Keys come from the screen; otherwise they are the bytes of standard input.
  bool keys_from_screen = false;
  // Written text goes to standard output instead of the screen.
  bool text_to_stdout = false;
  // ...and every byte goes out as its glyph, since that output is a terminal.
  bool text_as_glyphs = false;
};

// Every setting the screens take from the environment: read here once and
// passed down, so no screen reads the environment itself.
struct ScreenSettings {
  std::string screen;  // MIRODANE_SCREEN: "window", "terminal" or empty
  TerminalOptions terminal;
  WindowOptions window;
};
ScreenSettings screen_settings_from_environment();

// The choice for these streams, given whether the screen opened when asked to.
ConsoleChoice choose_console(const StreamFacts& facts, bool screen_opened);

// A run with no terminal at all (started from the desktop menu) tries a
// window first; MIRODANE_SCREEN=window or =terminal makes that choice instead.
// When the window does not open, the run goes on as it would without one;
// with a window, it is the screen for the text and the keys whatever the
// standard streams are.
bool try_window(const char* screen_variable, bool terminal_opens);

// No terminal, no window, and standard streams that cannot stand in for a
// screen: nothing would show the drill. Started detached (standard input
// /dev/null and standard output neither a file nor a pipe, as the desktop
// starts programs) or a display named that did not answer tells that apart
// from a run whose keys and text are redirected on purpose.
bool nothing_to_show_on(const StreamFacts& facts, bool terminal_opens, bool window_opened,
                        bool started_detached, bool display_named);

// The lines of a message for a last screen `width` columns wide: words
// wrapped at spaces (a word longer than a line is cut), line breaks kept,
// every byte outside printable ASCII shown as '?'.
std::vector<std::string> message_lines(std::string_view text, int width);

// The adapters of the chosen console, alive for the run.
class ConsolePorts {
 public:
  // Looks at standard input and output and opens what the choice asks for.
  static std::unique_ptr<ConsolePorts> open(
      const ScreenSettings& settings = screen_settings_from_environment());

  console::Options options(int rows = 25);
  // Why the run cannot go on: the terminal cannot hold the screen the keys or
  // the text need (a message for standard error). Empty when it can.
  const std::string& refusal() const { return refusal_; }
  // The wake descriptor the chosen key source's waits poll, for the playback
  // tick to wake them directly. Null with the window: its waits sleep in
  // SDL's event queue, which a PlaybackWatcher wakes instead.
  Waker* key_waker();
  // True when the run has a screen that restore() takes away.
  bool has_screen() const { return terminal_ != nullptr || window_ != nullptr; }
  // Gives the terminal back (normal screen, modes, cursor), or closes the
  // window. Idempotent.
  void restore();
  // What the drill says after its screen has gone (text for standard error),
  // for a user who has no terminal to read it on: shown on a last screen in
  // the window until a key or the close button. Nothing on a terminal.
  void show_last_words(std::string_view text);

 private:
  ConsolePorts() = default;
  ConsoleChoice choice_;
  std::unique_ptr<Terminal> terminal_;
  std::unique_ptr<Window> window_;
  StdinKeys stdin_keys_;
  std::optional<StdoutText> stdout_text_;
  std::string refusal_;
};

}  // namespace platform
