// The cue tune before every card and the praise jingle.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "drill/drill.h"

namespace music {
class Notation;
}

namespace drill {

class Generator;

inline constexpr std::string_view cue_prefix = "t144o2";
inline constexpr std::array<std::string_view, 12> cue_tunes = {
    "cdefg", "gfedc", "edcdeee", "cgc",   "ceg>c", ">c<gec",
    "g>c<c", "cefgc", "gagec",   "cgegc", "fgab>c", "ecegec",
};
inline constexpr std::string_view praise_jingle_tune = "t254o2l4e.d8cded#ecMSdddd1d<g#a>d2.e2c1.";

// True when the command-line text holds the letter S: no cue tunes.
bool silent_switch(std::string_view command_line);

// The cue tune's number (1 to 12) for a random number 0 <= r < 1.
int cue_tune_number(float r);

class CueTunes : public Tunes {
 public:
  CueTunes(music::Notation& notation, Generator& generator, std::string command_line)
      : notation_(notation), generator_(generator), command_line_(std::move(command_line)) {}
  void cue() override;
  void praise_jingle() override;

 private:
  music::Notation& notation_;
  Generator& generator_;
  std::string command_line_;
};

}  // namespace drill
