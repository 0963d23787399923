// The console's keyboard: the type-ahead buffer, reading and polling keys,
// and the waits that fill it.
#include "console/console.h"

#include "console/keys.h"

namespace console {
namespace {

// The PC's keyboard buffer held 15 keys.
constexpr std::size_t type_ahead_limit = 15;
constexpr std::uint8_t esc_char = 27;

}  // namespace

// Every wait for keys goes through here: once the console itself has been
// closed, the program ends at the wait, even with keys typed ahead.
//
// Keys typed while the type-ahead is full are lost, as on the PC (a held
// key's repeats, the tail of a long paste), so they cannot queue up cards
// without end. Esc is not lost: typed into a full type-ahead it empties it
// and waits alone, so the tutor's Esc ends the drill at the next key read
// however long the key was held. Below the limit every key keeps its place.
// The bytes of a redirected standard input are a script, not typing, and
// are all kept.
bool Console::wait_keys(std::chrono::milliseconds timeout) {
  bool live = true;
  if (!keys_->is_console()) {
    live = keys_->wait(type_ahead_, timeout);
  } else {
    std::deque<RawKey> typed;
    live = keys_->wait(typed, timeout);
    for (RawKey key : typed) {
      if (type_ahead_.size() < type_ahead_limit) {
        type_ahead_.push_back(key);
      } else if (key.ch == esc_char) {
        type_ahead_.clear();
        type_ahead_.push_back(key);
      }
    }
  }
  if (keys_->closed()) raise_error(0);
  return live;
}

// The oldest key in the type-ahead buffer, taken out and classified. A byte of
// redirected standard input is always a plain character.
ClassifiedKey Console::take_key() {
  RawKey key = type_ahead_.front();
  type_ahead_.pop_front();
  if (!keys_->is_console()) return {KeyClass::character, key.ch};
  return classify_key(key);
}

std::string Console::read_key() {
  flush();
  if (keys_->closed()) raise_error(0);
  for (;;) {
    if (type_ahead_.empty()) {
      if (!wait_keys(wait_forever)) raise_error(0);
      continue;
    }
    ClassifiedKey k = take_key();
    switch (k.kind) {
      case KeyClass::character:
        return std::string(1, static_cast<char>(k.code));
      case KeyClass::extended:
      case KeyClass::break_key:
        return std::string(1, '\0');
      case KeyClass::discarded:
        break;
    }
  }
}

std::string Console::poll_key() {
  flush();
  bool live = wait_keys(std::chrono::milliseconds{0});
  while (!type_ahead_.empty()) {
    ClassifiedKey k = take_key();
    switch (k.kind) {
      case KeyClass::character:
        return std::string(1, static_cast<char>(k.code));
      case KeyClass::extended:
        return std::string{'\0', static_cast<char>(k.code)};
      case KeyClass::discarded:
        return "";
      case KeyClass::break_key:
        break;  // skipped: the next waiting key answers
    }
  }
  if (!live) raise_error(0);
  return "";
}

void Console::idle(std::chrono::milliseconds timeout) { serve(timeout); }

bool Console::serve(std::chrono::milliseconds timeout) {
  flush();
  return wait_keys(timeout);
}

}  // namespace console
