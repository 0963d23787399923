// SDL keyboard events as the window's key reader gets them, for the tests
// that feed it by hand.
#pragma once

#include <SDL.h>

#include <cstring>

namespace testing_support {

// A key going down (SDL_PRESSED) or up (SDL_RELEASED), the event's type
// following its state as SDL's own events do.
inline SDL_Event key_event(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod, Uint8 state) {
  SDL_Event e{};
  e.type = state == SDL_PRESSED ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = state;
  e.key.keysym.scancode = scancode;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  return e;
}

// Typed text, UTF-8, cut to what one event holds.
inline SDL_Event text_event(const char* utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
  return e;
}

}  // namespace testing_support
