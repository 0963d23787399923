#include "drill/random.h"

#include <cstring>

namespace drill {

namespace {
constexpr std::uint32_t multiplier = 0xFD43FD;  // 16,598,013
constexpr std::uint32_t increment = 0xC39EC3;   // 12,820,163
constexpr std::uint32_t state_mask = 0xFFFFFF;  // modulus 2^24

// floor(r * 200) + 1 for r = state / 2^24, in exact integer arithmetic.
int slot_of(std::uint32_t state) {
  return static_cast<int>((std::uint64_t{state} * last_drawn_slot) >> 24) + 1;
}
}  // namespace

float Generator::next() {
  state_ = static_cast<std::uint32_t>((std::uint64_t{state_} * multiplier + increment) & state_mask);
  return static_cast<float>(state_) / 16777216.0f;
}

void Generator::reseed(double x) {
  // The double's bits as they lie (memcpy: the page's compiler has no std::bit_cast).
  std::uint64_t bits = 0;
  static_assert(sizeof bits == sizeof x);
  std::memcpy(&bits, &x, sizeof bits);
  const auto high = static_cast<std::uint32_t>(bits >> 48) & 0xFFFF;
  const auto middle = static_cast<std::uint32_t>(bits >> 32) & 0xFFFF;
  state_ = ((high ^ middle) << 8) | (state_ & 0xFF);
}

std::optional<int> draw_slot(const WordTable& table, Generator& generator, float time_of_day) {
  // Checked once here. The generator has full period (odd increment,
  // multiplier - 1 a multiple of 4), so the loop then always reaches a word.
  if (!table.has_drawable_word()) return std::nullopt;
  generator.reseed(static_cast<double>(time_of_day));
  for (;;) {
    generator.next();
    const int slot = slot_of(generator.state());
    if (!table.slot(slot).empty()) return slot;
  }
}

}  // namespace drill
