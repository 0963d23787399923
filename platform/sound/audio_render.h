// The tone output's sample side: runs the playback tick at exact sample
// positions and turns what each tick sounds into a band-limited square wave.
// No device here, so tests and benchmarks render with it directly.
#pragma once

#include <cstdint>

#include "music/playback.h"
#include "music/tick_clock.h"
#include "platform/sound/output.h"

namespace platform {

// Level of the square wave (full scale 1.0).
inline constexpr float tone_level = 0.25f;
// Samples over which the sound fades in where it starts and out where it
// stops, so there is no click. Both fades begin on the tick boundary.
inline constexpr int ramp_frames = 64;
// The clock the tone divisors count.
inline constexpr double tone_clock_hz = static_cast<double>(music::timer_clock_hz);

// First sample of tick k at the sample rate.
constexpr std::uint64_t tick_start_sample(std::uint64_t k) {
  return music::tick_start(k, sample_rate);
}

// True when divisor d sounds below the Nyquist frequency; above it (the
// silent divisor 18 among them) the entry is rendered as silence.
constexpr bool audible(std::uint16_t d, int rate = sample_rate) {
  return d != music::speaker_off && static_cast<double>(d) * (rate / 2) > tone_clock_hz;
}

class ToneRenderer {
 public:
  // At the outputs' rate, or at the rate a browser's audio context runs
  // (44.1 kHz as often as 48 kHz); the tick grid is exact at either.
  explicit ToneRenderer(music::Playback& playback, int rate = sample_rate)
      : playback_(playback), rate_(rate) {}
  // Tick side: fills `frames` mono samples, calling the playback tick at
  // every tick boundary on the way. Safe for the audio callback: arithmetic
  // only.
  void render(float* out, int frames) noexcept;
  // A thread that holds the ticks off (no sound goes out): renders into
  // nowhere, while playback runs, every frame due by `ahead_ns` after frame
  // 0's moment, so the ticks that end a wait run ahead of their moment and
  // the wait sleeps to it, as with a card.
  void render_silently_until(std::int64_t ahead_ns) noexcept;
  // Tick side, or a thread that holds the ticks off.
  std::uint64_t frames_rendered() const { return position_; }
  // Playback ticks run so far by this renderer (as frames_rendered()).
  std::uint64_t ticks_rendered() const { return next_tick_; }

  // Any thread, and async-signal-safe: every renderer fades its tone out from its next
  // buffer on and stays silent, for a program that ends by a signal.
  // Returns true when a tone was sounding (its fade still has to be heard).
  static bool fade_out_for_good() noexcept;

 private:
  music::Playback& playback_;
  int rate_;
  std::uint64_t position_ = 0;
  std::uint64_t next_tick_ = 0;
  // 0..1, kept across tones so pitch changes are seamless; the first tone
  // starts mid-cycle rather than on an edge.
  double phase_ = 0.25;
  double increment_ = 0.0;  // cycles per sample of the tone sounding (or fading out)
  float gain_ = 0.0f;
  float target_ = 0.0f;
};

}  // namespace platform
