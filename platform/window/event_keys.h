// SDL keyboard events to PC keys. Characters come from text input (each
// through code page 437), keys that type no text and chords from key-down
// events, all through the key table the terminal uses too.
#pragma once

#include <SDL.h>

#include <deque>

#include "console/ports.h"

namespace platform::window {

enum class KeyAction { none, toggle_full_screen };

class EventKeys {
 public:
  // Appends the PC keys one event gives (none, one, or one per character of
  // a text input) to out. Alt+Enter is the window's own: it asks for the full
  // screen to be toggled and gives no key.
  KeyAction on_event(const SDL_Event& event, std::deque<console::RawKey>& out);

 private:
  // After an Alt chord the layout's text for the same key follows; it is
  // not typed text.
  bool drop_text_ = false;
};

}  // namespace platform::window
