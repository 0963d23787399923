// The drill loop: draw a word, show it on the card for the exposure, blank the
// screen, take the answer key, act on it; until Esc.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/ports.h"

namespace drill {

class Generator;
class WordTable;

// The two places where the drill makes music: before every showing of the
// card, and on the praise screen. Null: the drill is silent.
class Tunes {
 public:
  virtual ~Tunes() = default;
  virtual void cue() = 0;
  virtual void praise_jingle() = 0;
};

struct DrillPorts {
  console::Console& console;
  console::Clock& clock;
  Generator& generator;
  Tunes* tunes = nullptr;
};

// How the drill ended: Esc as the answer key, or no word that can be drawn
// (slots 1 to 200 are all empty), so there was nothing to show.
enum class DrillEnd { escaped, no_word_to_show };

// The screen set-up that comes before loading the word table: 40 columns,
// yellow on blue.
void prepare_screen(console::Console& console);

// Runs cards until Esc is the answer key, then switches to 80 columns and
// clears the screen. command_line is the command-line text.
DrillEnd run_drill(const DrillPorts& ports, const WordTable& words, std::string_view command_line);

// Seconds the card stays up: the numeric value of the command-line text, or 5
// when that is zero.
float exposure_time(std::string_view command_line);

// Waits until the whole part of the time of day is greater than
// start second + exposure, letting keys collect in the type-ahead buffer.
void wait_exposure(console::Console& console, console::Clock& clock, float exposure);

// The column of a word's first character on the card's word row: (40 - L) / 2
// rounded, ties to even (1 -> 20, 3 -> 18, 5 -> 18, 38 -> 1, 39 -> 0).
int card_column(std::size_t length);

// The card's bars and the word at row 12, centred.
void draw_card(console::Console& console, const std::string& word);

}  // namespace drill
