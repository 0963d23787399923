// When an output's frames are heard, followed from the output's own readings:
// at each reading the frames written so far and the delay the server (or the
// card) reports until the next frame written is heard. Each reading says when frame 0 is heard;
// the estimate is the median of the last readings, so it follows a delay that
// drifts slowly and ignores a reading that jumps (a server's timing report
// taken mid-cycle, a late callback): one such reading moves it by no more
// than the gap between two neighbouring readings, microseconds.
//
//   HeardTime heard;
//   heard.reading(written, reported_delay_ns, now_ns);   // tick side, per write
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

  // A new stream, or the queue flushed: what was written before is never
  // heard, so the old readings no longer say anything.
  void restart() { count_ = 0; }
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

// pipewire-pulse's timing report leaves out the two graph cycles it holds of
// the stream (one in its own buffer, one in the graph): measured against
// PipeWire's own capture at 512-frame cycles, its delay reads 2 cycles less
// 0.3 ms short. `cycle_frames` is the size of the server's requests, one per
// graph cycle there; 0 (none seen yet) leaves the delay as reported.
std::int64_t pipewire_delay_ns(std::int64_t reported_ns, std::uint64_t cycle_frames);

}  // namespace platform
