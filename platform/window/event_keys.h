// SDL keyboard events to PC keys. Characters come from text input (each
// through code page 437), keys that type no text and chords from key-down
// events, all through the key table the terminal uses too.
#pragma once

#include <SDL.h>

#include <deque>
#include <optional>

#include "console/ports.h"

namespace platform::window {

enum class KeyAction { none, toggle_full_screen };

class EventKeys {
 public:
  // Appends the PC keys one event gives (none, one, or one per character of
  // a text input) to out. Alt+Enter is the window's own: it asks for the full
  // screen to be toggled and gives no key. Key releases are needed too: they
  // settle a right Alt chord that typed no text.
  KeyAction on_event(const SDL_Event& event, std::deque<console::RawKey>& out);

 private:
  void settle_right_alt(std::deque<console::RawKey>& out);

  // After an Alt chord the layout's text for the same key follows; it is
  // not typed text.
  bool drop_text_ = false;
  // Right Alt is Alt on some layouts and AltGr (a third character on the
  // key) on others. The text that follows tells: the key's own character
  // makes it an Alt chord, another character is typed as such. Until then
  // the chord waits here.
  bool right_alt_waits_ = false;
  SDL_Keycode right_alt_sym_ = 0;
  std::optional<console::RawKey> right_alt_chord_;
};

}  // namespace platform::window
