// The console's seams to the outside: a display, a key source, a clock and a
// text stream. platform/ implements them on the terminal; tests use fakes.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string_view>

namespace console {

// One character cell: code page 437 code and PC attribute byte
// (bits 0-3 foreground, 4-6 background, 7 blink).
struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 7;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// What the display is asked to show: rows x width cells, row-major.
struct ScreenImage {
  int width = 80;
  int rows = 25;
  const Cell* cells = nullptr;
  std::uint8_t border = 0;  // colour 0-15 shown around the screen
};

class Display {
 public:
  virtual ~Display() = default;
  // Show the whole screen as it is now (the display may diff).
  virtual void show(const ScreenImage& image) = 0;
  // Sound the console beep.
  virtual void bell() = 0;
};

// A key as the keyboard delivers it: character code, and scan code that tells
// extended keys (character code 0) apart.
struct RawKey {
  std::uint8_t ch = 0;
  std::uint8_t scan = 0;
  friend bool operator==(const RawKey&, const RawKey&) = default;
};

class KeySource {
 public:
  virtual ~KeySource() = default;
  // Blocks until at least one key has arrived or the timeout has passed, and
  // appends every key that arrived to type_ahead, oldest first. Returns false
  // once input has ended for good and no key was appended.
  virtual bool wait(std::deque<RawKey>& type_ahead, std::chrono::milliseconds timeout) = 0;
  // True when keys come from the console keyboard, false when they are the
  // bytes of a redirected standard input.
  virtual bool is_console() const = 0;
  // True once the user has closed the console itself (a window's close
  // button): from then on every wait returns false at once, and the program
  // ends at its next wait, whatever it was doing.
  virtual bool closed() const { return false; }
  // Any thread except the audio callback: makes the wait in progress, or the
  // next one, return early as if its timeout had passed. A thread that watches
  // playback uses it to hand the main thread back on time while the main
  // thread goes on serving keys and the screen.
  virtual void wake() noexcept {}
};

inline constexpr std::chrono::milliseconds wait_forever = std::chrono::milliseconds::max();

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since local midnight, with hundredths, as the nearest single-precision value.
  virtual float time_of_day() = 0;
};

// Redirected standard output: receives written text byte by byte.
class TextOut {
 public:
  virtual ~TextOut() = default;
  virtual void write(std::string_view bytes) = 0;
};

}  // namespace console
