// One keystroke, the same PC key on both screens: the bytes a terminal sends
// for it through the terminal's key decoder, and the events SDL delivers for
// it through the window's. Layouts as X11 reports them: AltGr is the right
// Alt key, a third character on the key where the layout has one.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "platform/terminal/key_decoder.h"
#include "platform/window/event_keys.h"
#include "sdl_key_events.h"

namespace {

using console::RawKey;
using testing_support::key_event;
using testing_support::text_event;

// A key pressed and released, and the text the layout gives for it (none: "").
std::vector<SDL_Event> stroke(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod, const char* typed) {
  std::vector<SDL_Event> events = {key_event(scancode, sym, mod, SDL_PRESSED)};
  if (*typed) events.push_back(text_event(typed));
  events.push_back(key_event(scancode, sym, mod, SDL_RELEASED));
  return events;
}

std::vector<RawKey> from_terminal(const std::string& bytes) {
  platform::KeyDecoder decoder;
  const auto t0 = platform::KeyDecoder::Clock::time_point{};
  std::deque<RawKey> out;
  decoder.feed(bytes, t0);
  decoder.take(t0 + std::chrono::seconds(1), out);
  return {out.begin(), out.end()};
}

std::vector<RawKey> from_window(const std::vector<SDL_Event>& events) {
  platform::window::EventKeys keys;
  std::deque<RawKey> out;
  for (const SDL_Event& e : events) keys.on_event(e, out);
  return {out.begin(), out.end()};
}

TEST(Keystrokes, EachGivesTheSamePcKeyOnBothScreens) {
  struct Row {
    const char* name;
    std::string terminal_bytes;
    std::vector<SDL_Event> window_events;
    std::vector<RawKey> pc;
  };
  const RawKey stand_in{'?', 0};  // a character code page 437 cannot show
  const Row rows[] = {
      {"German AltGr+q", "@", stroke(SDL_SCANCODE_Q, 'q', KMOD_RALT, "@"), {{'@', 0x03}}},
      {"German AltGr+<>", "|", stroke(SDL_SCANCODE_NONUSBACKSLASH, '<', KMOD_RALT, "|"),
       {{'|', 0x2B}}},
      {"German AltGr++", "~", stroke(SDL_SCANCODE_RIGHTBRACKET, '+', KMOD_RALT, "~"),
       {{'~', 0x29}}},
      {"German AltGr+e, the euro sign", "\xE2\x82\xAC",
       stroke(SDL_SCANCODE_E, 'e', KMOD_RALT, "\xE2\x82\xAC"), {stand_in}},
      {"Russian zhe", "\xD0\xB6", stroke(SDL_SCANCODE_SEMICOLON, 0x436, KMOD_NONE, "\xD0\xB6"),
       {stand_in}},
      {"Greek lambda", "\xCE\xBB", stroke(SDL_SCANCODE_L, 0x3BB, KMOD_NONE, "\xCE\xBB"), {stand_in}},
      {"Greek alpha, in code page 437", "\xCE\xB1", stroke(SDL_SCANCODE_A, 0x3B1, KMOD_NONE, "\xCE\xB1"),
       {{0xE0, 0}}},
      {"Czech e caron", "\xC4\x9B", stroke(SDL_SCANCODE_2, 0x11B, KMOD_NONE, "\xC4\x9B"), {stand_in}},
      {"US right Alt+x", "\x1bx", stroke(SDL_SCANCODE_X, 'x', KMOD_RALT, "x"), {{0, 0x2D}}},
      {"US right Alt+Shift+x", "\x1bX", stroke(SDL_SCANCODE_X, 'x', KMOD_RALT | KMOD_LSHIFT, "X"),
       {{0, 0x2D}}},
      {"right Alt+x with no text", "\x1bx", stroke(SDL_SCANCODE_X, 'x', KMOD_RALT, ""), {{0, 0x2D}}},
      {"left Alt+x", "\x1bx", stroke(SDL_SCANCODE_X, 'x', KMOD_LALT, "x"), {{0, 0x2D}}},
      {"AltGr+q then a", "@a",
       [] {
         std::vector<SDL_Event> e = stroke(SDL_SCANCODE_Q, 'q', KMOD_RALT, "@");
         for (const SDL_Event& a : stroke(SDL_SCANCODE_A, 'a', KMOD_NONE, "a")) e.push_back(a);
         return e;
       }(),
       {{'@', 0x03}, {'a', 0x1E}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(from_terminal(r.terminal_bytes), r.pc) << "terminal";
    EXPECT_EQ(from_window(r.window_events), r.pc) << "window";
  }
}

}  // namespace
