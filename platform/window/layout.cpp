/*
 * Fits the character canvas into a window's pixels in integer arithmetic, and picks the
 * whole-number enlargement that comes before any smoothing.
 */
#include "platform/window/layout.h"

#include <algorithm>
#include <cstdint>

namespace platform::window {

Rect screen_rect(int out_w, int out_h, int canvas_w, int canvas_h) {
  out_w = std::max(out_w, 1);
  out_h = std::max(out_h, 1);
  // Compare out_w / canvas_w with out_h / canvas_h without rounding.
  std::int64_t across = std::int64_t{out_w} * canvas_h;
  std::int64_t down = std::int64_t{out_h} * canvas_w;
  Rect r;
  if (across <= down) {  // the width limits
    r.w = out_w;
    // Half the divisor rounds to nearest: a 1280 x 800 canvas made 1001 wide is 625.6 high, so
    // 626.
    r.h = static_cast<int>((std::int64_t{out_w} * canvas_h + canvas_w / 2) / canvas_w);
  } else {
    r.h = out_h;
    r.w = static_cast<int>((std::int64_t{out_h} * canvas_w + canvas_h / 2) / canvas_h);
  }
  r.w = std::clamp(r.w, 1, out_w);
  r.h = std::clamp(r.h, 1, out_h);
  r.x = (out_w - r.w) / 2;
  r.y = (out_h - r.h) / 2;
  return r;
}

ScaleSteps scale_steps(int canvas_w, int out_w) {
  if (canvas_w <= 0 || out_w <= canvas_w) return {1, out_w != canvas_w};
  if (out_w % canvas_w == 0) return {out_w / canvas_w, false};
  // From 1280 to 1920 gives 2 with smoothing: enlarged to 2560, then shrunk.
  return {out_w / canvas_w + 1, true};
}

}  // namespace platform::window
