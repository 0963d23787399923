// The console's keyboard: the type-ahead buffer, reading and polling keys,
// and the waits that fill it.
#include "console/console.h"

#include "console/keys.h"

namespace console {

// Every wait for keys goes through here: once the console itself has been
// closed, the program ends at the wait, even with keys typed ahead.
bool Console::wait_keys(std::chrono::milliseconds timeout) {
  bool live = keys_->wait(type_ahead_, timeout);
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
