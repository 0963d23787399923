// The window screen's pure parts: its glyphs, where the screen goes in the
// window, and SDL's keyboard events as PC keys.
#include <gtest/gtest.h>

#include <SDL.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/window/event_keys.h"
#include "platform/window/glyph_rows.h"
#include "platform/window/layout.h"
#include "sdl_key_events.h"

namespace {

using console::RawKey;
using testing_support::text_event;
using platform::window::glyph_rows;

// A glyph is 32 rows of 16 bits, one bit a pixel, so it is blank when every row is zero.
bool blank(int code) {
  for (auto row : glyph_rows[static_cast<std::size_t>(code)])
    if (row != 0) return false;
  return true;
}

TEST(WindowGlyphs, OnlyTheBlankCodesAreBlankAndNoTwoCodesLookAlike) {
  // Maps each glyph's rows to the first code that has them; emplace leaves an existing entry
  // alone, so a failure can name both codes.
  std::map<std::array<std::uint16_t, 32>, int> seen;
  for (int code = 0; code < 256; ++code) {
    bool should_be_blank = code == 0 || code == 32 || code == 255;
    EXPECT_EQ(blank(code), should_be_blank) << "code " << code;
    // The three blank codes share one glyph and would be reported as duplicates of each other.
    if (should_be_blank) continue;
    auto [it, fresh] = seen.emplace(glyph_rows[static_cast<std::size_t>(code)], code);
    EXPECT_TRUE(fresh) << "code " << code << " has the glyph of code " << it->second;
  }
}

TEST(WindowGlyphs, TheCardsDoubleLinesAreDoubleAndFillTheirCell) {
  // 205 is two horizontal lines running the whole width, 186 two vertical
  // lines running the whole height: neighbouring cells join.
  const auto& across = glyph_rows[205];
  int full_rows = 0;
  // Counts the rows with all 16 pixels set. Two lines of equal thickness give an even count: two
  // rows each make 4.
  for (auto row : across) full_rows += row == 0xFFFF;
  EXPECT_EQ(full_rows % 2, 0);
  EXPECT_GE(full_rows, 2);
  const auto& down = glyph_rows[186];
  // With all rows the same, the strokes run unbroken from top to bottom, and the first row can
  // stand for the whole glyph below.
  for (auto row : down) EXPECT_EQ(row, down[0]);
  int strokes = 0;
  for (int bit = 15; bit >= 0; --bit) {
    bool on = (down[0] >> bit) & 1;
    // A stroke is counted at its left edge, where a set bit has no set bit to its left. In 0x0660
    // the edges are bits 10 and 6, which makes two strokes. Bit 15 has no left neighbour, so a
    // stroke there counts from the cell's edge.
    bool left_on = bit < 15 && ((down[0] >> (bit + 1)) & 1);
    strokes += on && !left_on;
  }
  EXPECT_EQ(strokes, 2);
}

TEST(WindowLayout, TheScreenKeepsItsShapeCentredInAnyOutput) {
  struct Case {
    int w, h;
    platform::window::Rect expected;
  };
  // The tighter side sets the scale and the spare space is halved. At 1920x1080 the height allows
  // 1080 * 1280 / 800 = 1728 columns, leaving (1920 - 1728) / 2 = 96 on the left. At 801x500 the
  // odd pixel stays on the right, since 1 / 2 rounds down to 0. A 0x0 output still gives a 1x1
  // rectangle, never an empty one.
  const std::vector<Case> cases = {
      {1280, 800, {0, 0, 1280, 800}},      // the canvas itself
      {640, 400, {0, 0, 640, 400}},        // half
      {1920, 1080, {96, 0, 1728, 1080}},   // wide: bars left and right
      {3840, 2160, {192, 0, 3456, 2160}},  // high-DPI output
      {1024, 768, {0, 64, 1024, 640}},     // 4:3: bars above and below
      {1000, 500, {100, 0, 800, 500}},
      {801, 500, {0, 0, 800, 500}},      // an odd pixel left over
      {1, 1, {0, 0, 1, 1}},
      {0, 0, {0, 0, 1, 1}},  // a minimised window
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::window::screen_rect(c.w, c.h, 1280, 800), c.expected)
        << c.w << "x" << c.h;
  }
}

TEST(WindowLayout, WholeMultiplesUnsmoothedTheRestFromTheNextMultipleUp) {
  using platform::window::ScaleSteps;
  const struct {
    int out_w;
    // The whole multiple to enlarge by, then whether a smoothed step follows. A width of 1728 is
    // 1.35 times 1280, so it goes up to 2 and is smoothed; 2560 is exactly 2 and is not. Widths
    // below the canvas stay at 1.
    ScaleSteps steps;
  } cases[] = {
      {1280, {1, false}}, {2560, {2, false}}, {3840, {3, false}},  // whole multiples
      {1728, {2, true}},                                           // 1920x1080: x1.35
      {3456, {3, true}},                                           // 3840x2160: x2.7
      {1000, {1, true}},                                           // smaller than the canvas
      {1, {1, true}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::window::scale_steps(1280, c.out_w), c.steps) << c.out_w;
  }
}

// Recorded events, as SDL delivers them under X11 with a US layout.
SDL_Event key_down(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
  return testing_support::key_event(scancode, sym, mod, SDL_PRESSED);
}

TEST(WindowKeys, RecordedEventsGiveThePcKeysTheTerminalGives) {
  struct Case {
    const char* name;
    std::vector<SDL_Event> events;
    std::vector<RawKey> expected;
  };
  // A typing key arrives as a press followed by its text, yet must give one key: the character
  // comes from the text and the scan code from the press, which tells the keypad's minus (0x4A)
  // from the main one (0x0C). Ctrl C gives one key whether or not a text follows. Alt X swallows
  // its own text but not that of the next key. Text without a press takes its scan code from the
  // character, or 0 if the layout has none.
  const std::vector<Case> cases = {
      {"minus", {key_down(SDL_SCANCODE_MINUS, '-'), text_event("-")}, {{'-', 0x0C}}},
      {"plus", {key_down(SDL_SCANCODE_EQUALS, '=', KMOD_LSHIFT), text_event("+")}, {{'+', 0x0D}}},
      {"keypad minus", {key_down(SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS, KMOD_NUM), text_event("-")},
       {{'-', 0x4A}}},
      {"keypad plus", {key_down(SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS), text_event("+")},
       {{'+', 0x4E}}},
      {"esc", {key_down(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)}, {{27, 0x01}}},
      {"F1", {key_down(SDL_SCANCODE_F1, SDLK_F1)}, {{0, 0x3B}}},
      {"F11", {key_down(SDL_SCANCODE_F11, SDLK_F11)}, {{0, 0x85}}},
      {"F12", {key_down(SDL_SCANCODE_F12, SDLK_F12)}, {{0, 0x86}}},
      {"shift F1", {key_down(SDL_SCANCODE_F1, SDLK_F1, KMOD_LSHIFT)}, {{0, 0x54}}},
      {"up", {key_down(SDL_SCANCODE_UP, SDLK_UP)}, {{0, 0x48}}},
      {"ctrl left", {key_down(SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_LCTRL)}, {{0, 0x73}}},
      {"home", {key_down(SDL_SCANCODE_HOME, SDLK_HOME)}, {{0, 0x47}}},
      {"return", {key_down(SDL_SCANCODE_RETURN, SDLK_RETURN)}, {{13, 0x1C}}},
      {"backspace", {key_down(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE)}, {{8, 0x0E}}},
      {"tab", {key_down(SDL_SCANCODE_TAB, SDLK_TAB)}, {{9, 0x0F}}},
      {"ctrl c", {key_down(SDL_SCANCODE_C, 'c', KMOD_LCTRL)}, {{3, 0x2E}}},
      {"ctrl c with text", {key_down(SDL_SCANCODE_C, 'c', KMOD_LCTRL), text_event("c")},
       {{3, 0x2E}}},
      {"alt x, its text dropped", {key_down(SDL_SCANCODE_X, 'x', KMOD_LALT), text_event("x")},
       {{0, 0x2D}}},
      {"alt x then a", {key_down(SDL_SCANCODE_X, 'x', KMOD_LALT), text_event("x"),
                        key_down(SDL_SCANCODE_A, 'a'), text_event("a")},
       {{0, 0x2D}, {'a', 0x1E}}},
      {"a", {key_down(SDL_SCANCODE_A, 'a'), text_event("a")}, {{'a', 0x1E}}},
      {"shift a", {key_down(SDL_SCANCODE_A, 'a', KMOD_LSHIFT), text_event("A")}, {{'A', 0x1E}}},
      {"u umlaut, no key on the layout", {text_event("\xC3\xBC")}, {{0x81, 0}}},
      {"sharp s", {text_event("\xC3\x9F")}, {{0xE1, 0}}},
      {"several characters, one outside code page 437",
       {text_event("\xC3\xA9\xE2\x82\xAC" "b")}, {{0x82, 0}, {'?', 0}, {'b', 0x30}}},
      {"keypad 8, num lock off", {key_down(SDL_SCANCODE_KP_8, SDLK_KP_8)}, {{0, 0x48}}},
      {"keypad 8, num lock on", {key_down(SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM), text_event("8")},
       {{'8', 0x48}}},
      {"keypad enter", {key_down(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER)}, {{13, 0xE0}}},
  };
  for (const Case& c : cases) {
    // Fresh for each case, because the object carries state from a press to the text after it, and
    // a leftover press could change the next case's keys.
    platform::window::EventKeys keys;
    std::deque<RawKey> out;
    for (const SDL_Event& e : c.events) {
      // Holds for each event, also for a press that gives no key until its text comes.
      EXPECT_EQ(keys.on_event(e, out), platform::window::KeyAction::none) << c.name;
    }
    EXPECT_EQ(std::vector<RawKey>(out.begin(), out.end()), c.expected) << c.name;
  }
}

TEST(WindowKeys, AltEnterTogglesTheFullScreenAndGivesNoKey) {
  platform::window::EventKeys keys;
  std::deque<RawKey> out;
  // The same press without Alt gives the key {13, 0x1C}; with Alt it must leave the queue empty,
  // or the program would also see an Enter.
  EXPECT_EQ(keys.on_event(key_down(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT), out),
            platform::window::KeyAction::toggle_full_screen);
  EXPECT_TRUE(out.empty());
}

}  // namespace

// The test output shows a key as its two codes.
namespace platform::window {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to be in the namespace of the
// type it prints. The wide case above prints as 1728x1080+96+0.
void PrintTo(const Rect& r, std::ostream* os) { *os << r.w << "x" << r.h << "+" << r.x << "+" << r.y; }
}  // namespace platform::window
namespace console {
// The casts make both codes print as decimal numbers, not as raw characters: the minus key shows
// as {45, 12}.
void PrintTo(const RawKey& k, std::ostream* os) { *os << "{" << int(k.ch) << ", " << int(k.scan) << "}"; }
}  // namespace console
