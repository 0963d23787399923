#include "platform/sound/audio_render.h"

#include <algorithm>
#include <atomic>

namespace platform {

namespace {

// Polynomial correction of a unit step at phase 0 over one sample each side,
// which takes the aliasing out of the square wave's edges.
double blep(double t, double dt) {
  if (t < dt) {
    const double x = t / dt;
    return x + x - x * x - 1.0;
  }
  if (t > 1.0 - dt) {
    const double x = (t - 1.0) / dt;
    return x * x + x + x + 1.0;
  }
  return 0.0;
}

// Set once, by a signal that ends the program; read by the renderers.
std::atomic<bool> fading_for_good{false};
// A renderer ended its last buffer with sound in it.
std::atomic<bool> any_sounding{false};

}  // namespace

bool ToneRenderer::fade_out_for_good() noexcept {
  fading_for_good.store(true);
  return any_sounding.load();
}

void ToneRenderer::render(float* out, int frames) noexcept {
  constexpr float ramp_step = 1.0f / ramp_frames;
  const bool cut = fading_for_good.load(std::memory_order_relaxed);
  for (int i = 0; i < frames; ++i) {
    while (position_ == music::tick_start(next_tick_, static_cast<std::uint64_t>(rate_))) {
      const std::uint16_t divisor = playback_.tick();
      ++next_tick_;
      if (audible(divisor, rate_)) {
        increment_ = tone_clock_hz / divisor / rate_;
        target_ = 1.0f;
      } else {
        target_ = 0.0f;  // the last pitch goes on through the fade
      }
    }
    ++position_;
    if (cut) target_ = 0.0f;
    if (gain_ < target_) {
      gain_ = gain_ + ramp_step > target_ ? target_ : gain_ + ramp_step;
    } else if (gain_ > target_) {
      gain_ = gain_ - ramp_step < target_ ? target_ : gain_ - ramp_step;
    }
    if (gain_ == 0.0f) {
      out[i] = 0.0f;
      continue;
    }
    const double t = phase_;
    const double dt = increment_;
    double half = t + 0.5;
    if (half >= 1.0) half -= 1.0;
    const double v = (t < 0.5 ? 1.0 : -1.0) + blep(t, dt) - blep(half, dt);
    out[i] = static_cast<float>(v) * tone_level * gain_;
    phase_ += dt;
    if (phase_ >= 1.0) phase_ -= 1.0;
  }
  any_sounding.store(gain_ != 0.0f, std::memory_order_relaxed);
}

void ToneRenderer::render_silently_until(std::int64_t ahead_ns) noexcept {
  const std::uint64_t due =
      ahead_ns <= 0 ? 0 : static_cast<std::uint64_t>(ahead_ns) / 1000 * rate_ / 1'000'000;
  float scratch[buffer_frames];
  while (position_ < due && playback_.running()) {
    const std::uint64_t left = due - position_;
    render(scratch, static_cast<int>(std::min<std::uint64_t>(left, buffer_frames)));
  }
}

}  // namespace platform
