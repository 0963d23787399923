#include "platform/shown_screen.h"

#include <algorithm>

namespace platform {

bool ShownScreen::take(const console::ScreenImage& image) {
  const bool resized = width != image.width || rows != image.rows;
  cells.assign(image.cells, image.cells + static_cast<std::size_t>(image.width * image.rows));
  width = image.width;
  rows = image.rows;
  border = image.border & 15;
  shown = true;
  return resized;
}

bool ShownScreen::blink_step(Clock::time_point now) {
  if (!any_blink || now < next_blink) return false;
  // Long after the last phase change (no wait ran meanwhile) a new blink
  // cycle starts instead of a hurried toggle.
  if (now - next_blink < blink_phase) blink_lit = !blink_lit;
  next_blink = now + blink_phase;
  return true;
}

ShownScreen::Clock::time_point ShownScreen::blink_due(Clock::time_point until) const {
  return any_blink ? std::min(until, next_blink) : until;
}

}  // namespace platform
