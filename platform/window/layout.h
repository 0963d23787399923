// Where the character screen goes in the window, and in what colours: pure
// arithmetic, shared by the drawing code and its tests.
#pragma once

#include <array>
#include <cstdint>

namespace platform::window {

// The screen is drawn once into a canvas of 80 glyphs across (16 pixels each;
// a 40-column cell is two glyph widths, every font pixel doubled across) and
// 32 pixels a row, then scaled to the window.
inline constexpr int canvas_width = 80 * 16;
inline constexpr int row_height = 32;

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The largest rectangle of the canvas's shape (canvas_w x canvas_h) that fits
// an output of out_w x out_h pixels, centred; the rest shows the border.
// Never smaller than one pixel each way.
Rect screen_rect(int out_w, int out_h, int canvas_w, int canvas_h);

// How the canvas reaches an output rectangle out_w pixels wide (of the
// canvas's shape). At a whole multiple of its width each canvas pixel is
// simply made that many pixels square, with no smoothing. Otherwise the
// pixels are first made `multiple` times as big without smoothing (the next
// whole multiple above, when larger than one), and one smoothing step takes
// them the rest of the way: a letter's edges then soften over less than a
// pixel instead of over the whole scale.
struct ScaleSteps {
  int multiple = 1;
  bool smooth = false;
  friend bool operator==(const ScaleSteps&, const ScaleSteps&) = default;
};
ScaleSteps scale_steps(int canvas_w, int out_w);

struct Rgb {
  std::uint8_t r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The 16 text colours as the colour display showed them.
inline constexpr std::array<Rgb, 16> text_colours = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};

}  // namespace platform::window
