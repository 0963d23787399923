// The clocks behind the playback tick and the tone divisors. One tick is 2048
// periods of the PC timer's 1,193,182 Hz input clock, about 582.6 ticks a
// second; tick boundaries fall on exact positions of any sample or time grid.
#pragma once

#include <cstdint>
#include <numeric>

namespace music {

inline constexpr std::uint64_t timer_clock_hz = 1193182;
inline constexpr std::uint64_t periods_per_tick = 2048;
// The tone divisors count periods of the timer's clock as the divisor table
// has it (1,193,180), not the exact 1,193,182 Hz.
inline constexpr std::uint32_t divisor_clock = 1193180;

// The start of tick k in units of 1/rate second (samples at a sample rate, or
// nanoseconds at 1e9), rounded up: ceil(k * 2048 * rate / 1193182), exact and
// without overflow for any tick a run reaches, so it never drifts.
constexpr std::uint64_t tick_start(std::uint64_t k, std::uint64_t rate) {
  const std::uint64_t g = std::gcd(periods_per_tick * rate, timer_clock_hz);
  const std::uint64_t num = periods_per_tick * rate / g;
  const std::uint64_t den = timer_clock_hz / g;
  return k / den * num + (k % den * num + den - 1) / den;
}

}  // namespace music
