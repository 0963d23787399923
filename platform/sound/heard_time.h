// When an output's frames are heard, followed from the output's own readings:
// at each reading the frames written so far and the delay the server (or the
// card) reports until the next frame written is heard. Each reading says when
// frame 0 is heard. A reading errs late far more often than early (a timing
// report taken after the graph moved on, a stream's first cycles on PipeWire:
// tens of milliseconds late in one reading of eight), so the estimate is a
// low rank of the last readings, the fourth earliest of 31: late jumps never
// reach it, three early ones in a row do not either, and one reading moves
// it by at most the gap between two neighbouring readings, microseconds. It
// follows a delay that shrinks within four readings and one that grows within
// 28.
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

// pipewire-pulse's timing report leaves out the graph's own delay (its sink
// delay reads 0): measured against PipeWire's own capture, the delay reads two
// graph cycles less 0.3 ms short at cycles of 256, 512 and 1024 frames.
// `cycle_frames` is the size of the server's requests, one a graph cycle
// when the cycle is as long as the stream's request or longer; a cycle forced
// shorter by another client leaves the heard time late by the difference.
std::int64_t pipewire_delay_ns(std::int64_t reported_ns, std::uint64_t cycle_frames);

}  // namespace platform
