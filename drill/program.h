// The whole run of the drill from start-up to its exit status: what the entry
// calls once the console, the clock and the tunes are wired.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "drill/drill.h"
#include "drill/list_check.h"
#include "drill/word_list.h"

namespace drill {

// The exit status when slots 1 to 200 hold no word to show, and the line
// that says so on standard error.
inline constexpr int no_word_status = 1;
inline constexpr std::string_view no_word_message =
    "mirodane: wordlist.txt has no word to show (slots 1 to 200 are empty)\n";

// The word list opened and loaded ahead of the screen, or the error that
// stopped it, kept to be raised where the drill loads its words.
struct LoadedList {
  std::unique_ptr<ByteSource> file;  // open until the program ends
  WordTable words;
  ListShape shape;
  std::exception_ptr error;
};

// Opens and loads the list through open; never raises.
LoadedList load_list(const std::function<std::unique_ptr<ByteSource>()>& open);

struct ProgramPorts {
  console::Console& console;
  console::Clock& clock;
  Generator& generator;
  Tunes* tunes = nullptr;
  // Opens the word list; raises its run-time error when it cannot.
  std::function<std::unique_ptr<ByteSource>()> open_word_list;
  // The list loaded before the screen was taken, in place of open_word_list:
  // a read that never returns (a stalled network share) then leaves the
  // terminal as it was, rather than a blank screen that no signal can end.
  LoadedList* loaded = nullptr;
  // The sound's start hook, run before the drill begins; it raises "Out of
  // memory" when playback's resources cannot be had.
  std::function<void()> start_sound;
  // The sound's end, run as the exit hook after the word list is closed.
  std::function<void()> end_sound;
  // True when the console is a screen that is gone once the run ends, so
  // whatever it showed last must be said again on standard error.
  bool screen_goes_away = false;
  // The word list as the line-end hint names it.
  HintedList hinted_list;
};

struct Outcome {
  int status = 0;
  // For standard error once the screen has been given back: the error report
  // (when the screen took it away), the reason for a silent end, and a hint
  // when the word list's lines ran together at Unix line ends.
  std::string after_screen;
};

// Loads the word table, runs the drill and ends the program, through the
// error stop when a run-time error comes up.
Outcome run_program(const ProgramPorts& ports, std::string_view command_line);

}  // namespace drill
