// The screen and keyboard in a window of its own (SDL2 video): the console's
// cell screen drawn with compiled-in code page 437 glyphs, scaled to fill the
// window with its shape kept, the border colour around it.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "console/ports.h"

namespace platform {

// What the window takes from the environment, read by the console choice.
struct WindowOptions {
  std::optional<std::string> video_driver;  // SDL_VIDEODRIVER, when set
  std::string display;                      // DISPLAY; empty when not set
  std::string wayland_display;              // WAYLAND_DISPLAY; empty when not set
  // Test only (MIRODANE_TEST_WINDOW_DUMP): a file that receives every frame
  // as a binary PPM, written before it is put on screen.
  std::string test_frame_dump;
  // Test only (MIRODANE_TEST_WINDOW_SIZE): a windowed start at this size
  // ("640x400") instead of the size the caller asked for.
  std::string test_window_size;
  // Test only (MIRODANE_TEST_WINDOW_FRAMES): a file that receives one line
  // per frame presented: the monotonic clock and the process's CPU time in
  // microseconds, and the number of cells that are not blank.
  std::string test_frame_log;
};

class Window : public console::Display, public console::KeySource {
 public:
  // Opens a window on the desktop's display (X11 or Wayland; a video driver
  // named in the options picks the driver instead), full screen or windowed.
  // Null when no display can be opened.
  static std::unique_ptr<Window> open(bool full_screen, const WindowOptions& options);
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Takes the screen; it is drawn and presented when the program next waits
  // (or closes the window), once for every screen shown since.
  void show(const console::ScreenImage& image) override;
  void bell() override;
  // Serves the window while it waits: redraws on resize and expose, blinks,
  // toggles full screen on Alt+Enter. The close button closes the window at
  // once and ends this wait and every later one (false).
  bool wait(std::deque<console::RawKey>& type_ahead, std::chrono::milliseconds timeout) override;
  bool is_console() const override { return true; }
  bool closed() const override;
  void wake() noexcept override;

  // Closes the window. Idempotent; after it the object draws nothing and its
  // waits only let their time pass.
  void close();

  struct State;

 private:
  explicit Window(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

}  // namespace platform
