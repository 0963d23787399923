#include "platform/window/event_keys.h"

#include <optional>
#include <string_view>

#include "platform/key_table.h"

namespace platform::window {
namespace {

using console::RawKey;

// The keys the key table knows by id: those that type no text, by key code,
// and the keypad's, by position.
std::optional<KeyId> key_id(const SDL_Keysym& k) {
  switch (k.sym) {
    case SDLK_ESCAPE: return KeyId::escape;
    case SDLK_RETURN:
    case SDLK_RETURN2: return KeyId::enter;
    case SDLK_BACKSPACE: return KeyId::backspace;
    case SDLK_TAB: return KeyId::tab;
    case SDLK_UP: return KeyId::up;
    case SDLK_DOWN: return KeyId::down;
    case SDLK_LEFT: return KeyId::left;
    case SDLK_RIGHT: return KeyId::right;
    case SDLK_HOME: return KeyId::home;
    case SDLK_END: return KeyId::end;
    case SDLK_PAGEUP: return KeyId::page_up;
    case SDLK_PAGEDOWN: return KeyId::page_down;
    case SDLK_INSERT: return KeyId::insert;
    case SDLK_DELETE: return KeyId::del;
    case SDLK_F1: return KeyId::f1;
    case SDLK_F2: return KeyId::f2;
    case SDLK_F3: return KeyId::f3;
    case SDLK_F4: return KeyId::f4;
    case SDLK_F5: return KeyId::f5;
    case SDLK_F6: return KeyId::f6;
    case SDLK_F7: return KeyId::f7;
    case SDLK_F8: return KeyId::f8;
    case SDLK_F9: return KeyId::f9;
    case SDLK_F10: return KeyId::f10;
    case SDLK_F11: return KeyId::f11;
    case SDLK_F12: return KeyId::f12;
    default: break;
  }
  // The keypad: its own codes for its digits while Num Lock is on, the
  // cursor block's while it is off.
  const bool num_lock = (k.mod & KMOD_NUM) != 0;
  switch (k.scancode) {
    case SDL_SCANCODE_KP_ENTER: return KeyId::kp_enter;
    case SDL_SCANCODE_KP_PLUS: return KeyId::kp_plus;
    case SDL_SCANCODE_KP_MINUS: return KeyId::kp_minus;
    case SDL_SCANCODE_KP_MULTIPLY: return KeyId::kp_multiply;
    case SDL_SCANCODE_KP_DIVIDE: return KeyId::kp_divide;
    case SDL_SCANCODE_KP_8: return num_lock ? KeyId::kp_8 : KeyId::up;
    case SDL_SCANCODE_KP_2: return num_lock ? KeyId::kp_2 : KeyId::down;
    case SDL_SCANCODE_KP_4: return num_lock ? KeyId::kp_4 : KeyId::left;
    case SDL_SCANCODE_KP_6: return num_lock ? KeyId::kp_6 : KeyId::right;
    case SDL_SCANCODE_KP_7: return num_lock ? KeyId::kp_7 : KeyId::home;
    case SDL_SCANCODE_KP_1: return num_lock ? KeyId::kp_1 : KeyId::end;
    case SDL_SCANCODE_KP_9: return num_lock ? KeyId::kp_9 : KeyId::page_up;
    case SDL_SCANCODE_KP_3: return num_lock ? KeyId::kp_3 : KeyId::page_down;
    case SDL_SCANCODE_KP_0: return num_lock ? KeyId::kp_0 : KeyId::insert;
    case SDL_SCANCODE_KP_PERIOD: return num_lock ? KeyId::kp_decimal : KeyId::del;
    case SDL_SCANCODE_KP_5: return num_lock ? KeyId::kp_5 : KeyId::keypad_centre;
    default: return std::nullopt;
  }
}

// The next code point of UTF-8 text; malformed bytes come out as themselves
// above the code page 437 range and are dropped by the caller.
char32_t next_code_point(std::string_view& s) {
  auto b = static_cast<unsigned char>(s[0]);
  int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
  if (extra < 0 || s.size() < static_cast<std::size_t>(extra) + 1) {
    s.remove_prefix(1);
    return 0x110000;
  }
  char32_t ch = extra == 0 ? b : b & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) ch = (ch << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  s.remove_prefix(static_cast<std::size_t>(extra) + 1);
  return ch;
}

}  // namespace

void EventKeys::settle_right_alt(std::deque<RawKey>& out) {
  if (!right_alt_waits_) return;
  right_alt_waits_ = false;
  if (right_alt_chord_) out.push_back(*right_alt_chord_);
}

KeyAction EventKeys::on_event(const SDL_Event& event, std::deque<RawKey>& out) {
  auto push = [&out](std::optional<RawKey> key) {
    if (key) out.push_back(*key);
  };
  if (event.type == SDL_KEYUP) {
    settle_right_alt(out);  // no text came: the chord stands
    return KeyAction::none;
  }
  if (event.type == SDL_TEXTINPUT) {
    if (right_alt_waits_) {
      std::string_view first(event.text.text);
      char32_t ch = first.empty() ? 0 : next_code_point(first);
      if (ch >= 'A' && ch <= 'Z') ch += 'a' - 'A';
      if (ch == static_cast<char32_t>(right_alt_sym_)) {
        settle_right_alt(out);
        return KeyAction::none;
      }
      right_alt_waits_ = false;  // AltGr: the text is the key
    } else if (drop_text_) {
      drop_text_ = false;
      return KeyAction::none;
    }
    std::string_view text(event.text.text);
    while (!text.empty()) {
      char32_t ch = next_code_point(text);
      if (ch >= 0x20 && ch != 0x7F) push(pc_char(ch));
    }
    return KeyAction::none;
  }
  if (event.type != SDL_KEYDOWN) return KeyAction::none;

  const SDL_Keysym& k = event.key.keysym;
  settle_right_alt(out);  // a new key: no text came for the last one
  drop_text_ = false;
  KeyMods mods{(k.mod & KMOD_SHIFT) != 0, (k.mod & KMOD_CTRL) != 0, (k.mod & KMOD_ALT) != 0};
  if (std::optional<KeyId> id = key_id(k)) {
    if ((*id == KeyId::enter || *id == KeyId::kp_enter) && mods.alt)
      return KeyAction::toggle_full_screen;
    push(pc_key(*id, mods));
    drop_text_ = true;  // the keypad's digits and signs also come as text
    return KeyAction::none;
  }
  if (mods.alt && (k.mod & KMOD_RALT) != 0 && (k.mod & KMOD_LALT) == 0) {
    right_alt_waits_ = true;
    right_alt_sym_ = k.sym;
    right_alt_chord_ = k.sym >= 0x20 && k.sym < 0x7F ? pc_char(static_cast<char32_t>(k.sym), true)
                                                     : std::nullopt;
    return KeyAction::none;
  }
  if (mods.alt) {
    // The key's own character on the layout, unshifted, as Alt+key has it.
    if (k.sym >= 0x20 && k.sym < 0x7F) {
      push(pc_char(static_cast<char32_t>(k.sym), true));
      drop_text_ = true;
    }
    return KeyAction::none;
  }
  if (mods.ctrl && k.sym >= 0) {
    if (std::optional<char32_t> ch = ctrl_char(static_cast<char32_t>(k.sym))) {
      push(pc_char(*ch));
      drop_text_ = true;  // a layout that also sends the letter as text
    }
  }
  // Any other key types its text, which follows as text input.
  return KeyAction::none;
}

}  // namespace platform::window
