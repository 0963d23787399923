#include "drill/drill.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "drill/numeric.h"
#include "drill/random.h"
#include "drill/word_list.h"

namespace drill {
namespace {

constexpr int drill_width = 40;
constexpr int end_width = 80;
constexpr int yellow = 14;
constexpr int blue = 1;

constexpr int card_top_row = 10;
constexpr int card_column_left = 7;
constexpr int word_row = 12;
constexpr int praise_row = 12;
constexpr int praise_column = 14;

constexpr float default_exposure = 5;
constexpr double seconds_per_day = 86400;

constexpr char esc = 27;

// The card's bars in code page 437: 26 characters each.
const std::string top_bar = "\xC9" + std::string(24, '\xCD') + "\xBB";
const std::string middle_bar = "\xBA" + std::string(24, ' ') + "\xBA";
const std::string bottom_bar = "\xC8" + std::string(24, '\xCD') + "\xBC";

void show_praise(const DrillPorts& ports) {
  console::Console& con = ports.console;
  con.clear_screen();
  con.place_cursor(praise_row, praise_column);
  con.write_text("VERY GOOD!!!", true);
  // Shown before the jingle, not once its play call returns near the end.
  con.present();
  if (ports.tunes) ports.tunes->praise_jingle();
  // The praise key is taken and thrown away; Esc here does not end the drill.
  while (con.poll_key().empty()) con.idle(console::wait_forever);
}

}  // namespace

void prepare_screen(console::Console& console) {
  console.set_text_width(drill_width);
  console.set_colours(yellow, blue);
}

float exposure_time(std::string_view command_line) {
  double value = numeric_value(command_line);
  return value != 0 ? to_single(value) : default_exposure;
}

void wait_exposure(console::Console& console, console::Clock& clock, float exposure) {
  // The time of day wraps at midnight; counting whole days since the start
  // keeps an exposure that runs past midnight as long as any other. Only a
  // fall of more than half a day is that wrap: a clock set back by seconds or
  // by an hour (daylight saving) keeps the card up that much longer, as the
  // time of day says.
  float first = clock.time_of_day();
  long double end = static_cast<long double>(whole_part(first)) + exposure;
  double day_offset = 0;
  double previous = first;
  double now = first;
  for (;;) {
    if (previous - now > seconds_per_day / 2) day_offset += seconds_per_day;
    previous = now;
    double elapsed_clock = now + day_offset;
    if (static_cast<long double>(std::floor(elapsed_clock)) > end) return;
    // Sleep until the next whole second that could end the wait; keys typed
    // meanwhile stay in the type-ahead buffer.
    long double target = std::floor(end) + 1;
    long double remaining = target - elapsed_clock;
    auto ms = static_cast<long long>(std::ceil(std::min<long double>(remaining, 60.0L) * 1000));
    console.idle(std::chrono::milliseconds(std::max(1LL, ms)));
    now = clock.time_of_day();
  }
}

int card_column(std::size_t length) {
  return round_to_int16((drill_width - static_cast<long double>(length)) / 2.0L);
}

void draw_card(console::Console& console, const std::string& word) {
  console.place_cursor(card_top_row, card_column_left);
  console.write_text(top_bar, false);
  for (int row = card_top_row + 1; row <= card_top_row + 3; ++row) {
    console.place_cursor(row, card_column_left);
    console.write_text(middle_bar, false);
  }
  console.place_cursor(card_top_row + 4, card_column_left);
  console.write_text(bottom_bar, false);
  console.place_cursor(word_row, card_column(word.size()));
  console.write_text(word, false);
}

DrillEnd run_drill(const DrillPorts& ports, const WordTable& words, std::string_view command_line) {
  console::Console& con = ports.console;
  for (;;) {
    auto slot = draw_slot(words, ports.generator, ports.clock.time_of_day());
    if (!slot) return DrillEnd::no_word_to_show;
    const std::string& word = words.slot(*slot);
    std::string answer;
    do {
      con.clear_screen();
      con.present();  // blank during the cue, not the praise screen
      if (ports.tunes) ports.tunes->cue();
      draw_card(con, word);
      wait_exposure(con, ports.clock, exposure_time(command_line));
      con.clear_screen();
      answer = con.read_key();
    } while (answer[0] == '-');
    if (answer[0] == '+') show_praise(ports);
    if (answer[0] == esc) break;
  }
  con.set_text_width(end_width);
  con.clear_screen();
  return DrillEnd::escaped;
}

}  // namespace drill
