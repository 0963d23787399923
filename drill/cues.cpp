#include "drill/cues.h"

#include "drill/numeric.h"
#include "drill/random.h"
#include "music/music.h"

namespace drill {

bool silent_switch(std::string_view command_line) {
  return command_line.find('S') != std::string_view::npos;
}

int cue_tune_number(float r) {
  // The choice runs from 1 up to but not including 12; rounding to even makes
  // tunes 1 and 12 half as likely as the others.
  // Exact in double; stored once as a single-precision value.
  auto choice = static_cast<float>(static_cast<double>(r) * 11 + 1);
  return round_to_int16(choice);
}

void CueTunes::cue() {
  // The command line is looked at afresh at every card.
  if (silent_switch(command_line_)) return;
  int tune = cue_tune_number(generator_.next());
  notation_.play(cue_prefix);
  notation_.play(cue_tunes[tune - 1]);
}

void CueTunes::praise_jingle() { notation_.play(praise_jingle_tune); }

}  // namespace drill
