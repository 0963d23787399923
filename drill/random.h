// The program's one random-number generator and the draw of a word slot.
#pragma once

#include <cstdint>
#include <optional>

#include "drill/word_list.h"

namespace drill {

// A 24-bit linear congruential generator. The draw and the cue tunes share
// the one instance, so the cue's number continues the draw's sequence.
class Generator {
 public:
  // Advances the state and gives state / 2^24, exact in a float: 0 <= r < 1.
  float next();
  // Bits 8-23 of the state become the top 16 bits of x's IEEE-754 pattern
  // XOR the 16 bits below them; bits 0-7 stay. Takes no number.
  void reseed(double x);
  std::uint32_t state() const { return state_; }

 private:
  std::uint32_t state_ = 0x050000;
};

// Reseeds once from the time of day, then takes numbers until one falls on a
// slot from 1 to 200 holding a non-empty word, and gives that slot. Nothing
// when no such slot exists (the generator is then left untouched).
std::optional<int> draw_slot(const WordTable& table, Generator& generator, float time_of_day);

}  // namespace drill
