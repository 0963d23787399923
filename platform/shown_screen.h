// The console's screen as a display last showed it, with its blink: what the
// terminal and the window both draw from.
#pragma once

#include <chrono>
#include <vector>

#include "console/ports.h"

namespace platform {

// About the PC's blink rate: 16 frames at 60 Hz on, 16 off.
inline constexpr auto blink_phase = std::chrono::milliseconds(267);

struct ShownScreen {
  using Clock = std::chrono::steady_clock;

  std::vector<console::Cell> cells;  // rows x width, row-major
  int width = 80;
  int rows = 25;
  int border = 0;  // colour 0-15
  bool shown = false;  // nothing to draw until the first show()

  // Lit in this phase of the blink. any_blink is set by the drawing: some
  // cell on screen blinks, so the waits step the blink.
  bool blink_lit = true;
  bool any_blink = false;
  Clock::time_point next_blink{};

  // The screen to show from now on; true when its size changed.
  bool take(const console::ScreenImage& image);
  // A wait's blink step at `now`: true when the phase changed and the
  // blinking cells are to be drawn again.
  bool blink_step(Clock::time_point now);
  // When a wait that would wake at `until` must wake for the blink instead.
  Clock::time_point blink_due(Clock::time_point until) const;
};

}  // namespace platform
