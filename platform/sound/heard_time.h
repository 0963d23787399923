// When an output's frames are heard, followed from the output's own readings:
// at each reading the frames written so far and the delay the server (or the
// card) reports until the next frame written is heard. Each reading says when
// frame 0 is heard. A reading errs late far more than early (a timing report
// taken after the graph moved on, a callback that ran late, a stream's first
// cycles on PipeWire: tens of milliseconds late, against half a millisecond
// early at most as recorded here), so the estimate is the earliest of the
// last readings: it ignores the late jumps, follows a delay that grows once
// the window has passed it and one that shrinks at its second reading, and
// a single early reading is held back until the next one confirms it.
//
//   HeardTime heard;
//   heard.reading(written, reported_delay_ns, now_ns);   // where the output writes
//   heard.heard_ns(frame);                               // steady-clock ns
//
// No locks: the output calls it where it writes, and publishes origin_ns()
// to the threads that wait.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform {

class HeardTime {
 public:
  // Readings kept: about a third of a second at 512 frames a request.
  static constexpr std::size_t window = 31;
  // A reading this much earlier than the estimate waits for the next to agree.
  static constexpr std::int64_t early_ns = 2'000'000;
  // The first readings of a stream are taken as they come.
  static constexpr std::size_t settled = 4;

  // A new stream, or the queue flushed: what was written before is never
  // heard, so the old readings no longer say anything.
  void restart() {
    count_ = 0;
    early_pending_ = false;
  }
  // `written` frames written in all; the next one (frame `written`) is heard
  // `delay_ns` after `at_ns` (steady clock), as far as the output can tell.
  void reading(std::uint64_t written, std::int64_t delay_ns, std::int64_t at_ns);
  bool known() const { return count_ > 0; }
  // Steady-clock ns at which frame 0 is (or would have been) heard; 0 before
  // the first reading.
  std::int64_t origin_ns() const { return origin_; }
  std::optional<std::int64_t> heard_ns(std::uint64_t frame) const;

 private:
  std::array<std::int64_t, window> origins_{};
  std::size_t count_ = 0;
  std::size_t next_ = 0;
  std::int64_t origin_ = 0;
  bool early_pending_ = false;  // the last reading was held back as early
};

// The delay of the next frame written, from a sound server's timing report:
// the sink's own delay and what the stream still holds, aged by the time
// since the report was current while the stream plays.
struct TimingReport {
  std::int64_t sink_ns;
  std::int64_t queued_frames;  // written minus read, as the report has them
  std::int64_t age_ns;
  bool playing;
};
std::int64_t reported_delay_ns(const TimingReport& report);

// pipewire-pulse's timing report leaves out the graph's own delay (its sink
// delay reads 0): measured against PipeWire's own capture, the delay reads two
// graph cycles less 0.3 ms short at cycles of 256, 512 and 1024 frames.
// `cycle_frames` is the size of the server's requests, one a graph cycle
// when the cycle is as long as the stream's request or longer; a cycle forced
// shorter by another client leaves the heard time late by the difference.
std::int64_t pipewire_delay_ns(std::int64_t reported_ns, std::uint64_t cycle_frames);

}  // namespace platform
