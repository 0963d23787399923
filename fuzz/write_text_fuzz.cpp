// The console's write text over arbitrary bytes, control characters
// included, from cursor places, widths and colours the fuzz bytes choose.
// The first byte sets up the console: screen or redirected output, with or
// without a display, and the row count; the rest is a script of operations,
// each with legal arguments, so none of them may raise an error.
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "console/runtime_error.h"
#include "fakes.h"
#include "fuzz/fuzz_check.h"

namespace {

// 25 is the drill's; the rest are the edges the console allows.
constexpr std::array<int, 8> row_counts = {25, 2, 3, 24, 43, 50, 254, 255};

enum Op : std::uint8_t { write, place, width, colours, clear, control, op_count };

struct Seen {
  std::bitset<256> codes;
  std::bitset<256> attributes;
  void add(std::string_view text) {
    for (char c : text) codes.set(static_cast<std::uint8_t>(c));
  }
};

void check_cursor(const console::Console& con) {
  fuzz::check(con.cursor_row() >= 1 && con.cursor_row() <= con.rows(), "cursor row off the screen");
  fuzz::check(con.cursor_column() >= 1 && con.cursor_column() <= con.width() + 1,
              "cursor column off the screen");
}

// Every cell holds a blank or a code that was written, in an attribute the
// console has used.
void check_cells(const console::Console& con, const Seen& seen) {
  const console::ScreenImage image = con.image();
  fuzz::check(image.width == con.width() && image.rows == con.rows(), "image size differs");
  for (int i = 0; i < image.width * image.rows; ++i) {
    const console::Cell cell = image.cells[i];
    fuzz::check(cell.ch == ' ' || seen.codes.test(cell.ch), "a cell holds a code never written");
    fuzz::check(seen.attributes.test(cell.attr), "a cell holds an attribute never set");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Choices in{data, size};
  const std::uint8_t setup = in.byte();
  const bool redirected = setup & 1;
  const bool with_display = !(setup & 2);
  const int rows = row_counts[(setup >> 2) % row_counts.size()];

  testing_support::FakeTime time;
  testing_support::ScriptedKeys keys{time};
  testing_support::FakeDisplay display;
  testing_support::StringOut out;
  console::Console con{console::Options{with_display ? &display : nullptr, &keys,
                                        redirected ? &out : nullptr, rows}};
  int music_waits = 0;
  con.set_music_wait([&] { ++music_waits; });

  Seen seen;
  seen.attributes.set(7);
  try {
    while (!in.empty()) {
      switch (in.byte() % op_count) {
        case write: {
          // Lengths up to 127, or in steps of 8 up to 1016: past the 256 at
          // which a string always starts on a fresh line.
          const std::uint8_t n = in.byte();
          const std::size_t length = (n & 0x7F) * ((n & 0x80) ? 8u : 1u);
          const std::string_view text = in.bytes(length);
          seen.add(text);
          con.write_text(text, in.byte() & 1);
          break;
        }
        case place: {
          // Either coordinate may be left out; given ones are always legal.
          const std::uint8_t which = in.byte();
          const int row = 1 + in.byte() % con.rows();
          const int column = 1 + in.byte() % con.width();
          con.place_cursor(which & 1 ? std::optional<int>{row} : std::nullopt,
                           which & 2 ? std::optional<int>{column} : std::nullopt);
          break;
        }
        case width:
          con.set_text_width(in.byte() & 1 ? 80 : 40);
          break;
        case colours: {
          const int foreground = in.byte() % 32;
          const int background = in.byte() % 16;
          con.set_colours(foreground, background);
          seen.attributes.set(con.text_attribute());
          break;
        }
        case clear:
          con.clear_screen();
          break;
        case control: {
          const char c = static_cast<char>(in.byte() % 32);
          seen.add(std::string_view{&c, 1});
          con.write_text(std::string_view{&c, 1}, false);
          break;
        }
      }
      check_cursor(con);
    }
  } catch (const console::RuntimeError&) {
    fuzz::fail("an error escaped a legal screen operation");
  }
  check_cells(con, seen);
  if (with_display && display.shows > 0) {
    fuzz::check(display.last.width == 40 || display.last.width == 80, "the display was shown a bad width");
    fuzz::check(display.last.rows == rows, "the display was shown a bad row count");
  }
  return 0;
}
