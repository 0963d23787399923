#include "platform/sound/heard_time.h"

#include <algorithm>

#include "platform/sound/audio_render.h"

namespace platform {

void HeardTime::reading(std::uint64_t written, std::int64_t delay_ns, std::int64_t at_ns) {
  if (count_ == 0) next_ = 0;  // after a restart the window fills from its start
  origins_[next_] = at_ns + delay_ns - frames_to_ns(written);
  next_ = (next_ + 1) % window;
  count_ = std::min(count_ + 1, window);
  // The rank an eighth of the way up: the earliest while a stream has fewer
  // than nine readings.
  std::array<std::int64_t, window> sorted = origins_;
  const auto end = sorted.begin() + static_cast<std::ptrdiff_t>(count_);
  const auto rank = sorted.begin() + static_cast<std::ptrdiff_t>((count_ - 1) / 8);
  std::nth_element(sorted.begin(), rank, end);
  origin_ = *rank;
}

std::optional<std::int64_t> HeardTime::heard_ns(std::uint64_t frame) const {
  if (count_ == 0) return std::nullopt;
  return origin_ + frames_to_ns(frame);
}

std::int64_t reported_delay_ns(const TimingReport& report) {
  const std::int64_t queued = report.queued_frames < 0 ? -frames_to_ns(static_cast<std::uint64_t>(-report.queued_frames))
                                                       : frames_to_ns(static_cast<std::uint64_t>(report.queued_frames));
  return report.sink_ns + queued - (report.playing ? report.age_ns : 0);
}

std::int64_t pipewire_delay_ns(std::int64_t reported_ns, std::uint64_t cycle_frames) {
  return reported_ns + frames_to_ns(2 * cycle_frames);
}

}  // namespace platform
