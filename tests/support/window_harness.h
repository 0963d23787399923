// Runs the drill in its window, headless: on a private X server (Xvfb) with
// keys sent by xdotool and screenshots by xwd, or on SDL's dummy video driver
// with every frame dumped to a file. Reads the character screen back out of a
// picture by matching each cell against the program's own glyphs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "pty_harness.h"
#include "temp_dir.h"
#include "platform/window/layout.h"

namespace testing_support {

using platform::window::Rect;
using platform::window::Rgb;

struct Image {
  int w = 0, h = 0;
  std::vector<Rgb> pixels;  // row-major
  Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * w + x]; }
};

std::optional<Image> read_ppm(const std::string& path);
// An X window dump as xwd writes it (TrueColor, 24 or 32 bits a pixel).
std::optional<Image> parse_xwd(const std::string& bytes);

// True when the program is on this machine's PATH.
bool have_program(const std::string& name);

// A private X server on a free display number, killed at the end.
class Xvfb {
 public:
  // With a window manager (openbox), full screen works as on a desktop.
  explicit Xvfb(bool window_manager = false, int width = 1600, int height = 1200);
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  bool up() const { return !display_.empty(); }
  const std::string& display() const { return display_; }  // ":N"
  // Ends the server now, as a crash would: its clients lose the connection.
  void kill_now();

 private:
  pid_t pid_ = -1;
  pid_t manager_ = -1;
  std::string display_;
};

// Runs a command with DISPLAY set; its standard output, or none when it failed.
std::optional<std::string> run_x(const std::string& display, const std::vector<std::string>& argv);

// The program as the desktop starts it: a new session with no controlling
// terminal, standard input /dev/null, standard output and error to files.
class Detached {
 public:
  Detached(const Launch& launch);
  ~Detached();  // kills the child if it still runs
  Detached(const Detached&) = delete;
  Detached& operator=(const Detached&) = delete;
  pid_t pid() const { return pid_; }
  std::optional<ExitStatus> wait_exit(std::chrono::milliseconds timeout);
  std::string out() const;
  std::string err() const;

 private:
  std::string out_file() const { return files_.file("out"); }
  std::string err_file() const { return files_.file("err"); }

  TempDir files_;  // its standard output and error
  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
};

// The X window of a process, once it has one.
std::optional<std::string> find_window(const std::string& display, pid_t pid,
                                       std::chrono::milliseconds timeout);
// The program's window now: `known` while it is there, else the window the
// program has mapped in its place, which becomes `known`. SDL may destroy the
// first window it maps and map another (a renderer that needs another visual
// makes it anew), as late as a loaded machine lets it.
const std::string& live_window(const std::string& display, pid_t pid, std::string& known);
// Types a key (xdotool's name for it, "plus", "alt+x") into the window as a
// keyboard does: once the window has the input focus, pressed and released
// through the X server's test extension. False when the window has gone or
// never takes the focus. Not xdotool's key --window: that sends each event
// by the test extension only while the window has the focus, else straight
// to the window; a key that ends the program takes the window away before
// its release, which then reaches nothing, and the X server keeps the key
// down: it repeats it into the next program on the server, and takes that
// program's next press of it for no press at all.
bool type_key(const std::string& display, const std::string& window, const std::string& name);
std::optional<Image> screenshot(const std::string& display, const std::string& window);
// The window's part of a picture of the whole screen: that works whatever the
// window manager does to the window meanwhile (a window that is not wholly on
// the screen cannot be read by itself).
std::optional<Image> screenshot_via_root(const std::string& display, const std::string& window);

// The character screen (rows x width cells) drawn in rect of the picture, as
// code page 437 bytes, one string a row. A cell that is not some glyph in fg
// on bg reads as '\x01' unless it is all bg (then ' ').
std::vector<std::string> read_screen(const Image& image, Rect rect, int width, int rows,
                                     Rgb fg, Rgb bg);

// Waits until pred holds for a fresh picture from grab, or the timeout passes.
// Returns the last picture that was read.
template <class Grab, class Pred>
std::optional<Image> wait_for_picture(Grab grab, Pred pred, std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  std::optional<Image> last;
  for (;;) {
    if (std::optional<Image> img = grab()) {
      last = std::move(img);
      if (pred(*last)) return last;
    }
    if (std::chrono::steady_clock::now() >= until) return last;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

inline constexpr Rgb blue{0x00, 0x00, 0xAA};
inline constexpr Rgb yellow{0xFF, 0xFF, 0x55};
inline constexpr Rgb black{0, 0, 0};

}  // namespace testing_support
