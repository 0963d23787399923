// The port that produces playback ticks and lets the main thread wait on
// them. The real drivers live in platform/ (the sound device's callback, or a
// steady-clock thread when there is no device); tests drive ticks by hand.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

namespace music {

class TickDriver {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~TickDriver() = default;
  // Holds the ticking side off (between two ticks) while start and stop change
  // the running flag and the queue, as the PC masks the timer line.
  virtual void hold() {}
  virtual void release() {}
  // Playback went from stopped to running: ticks must flow again.
  virtual void started() {}
  // Main thread: blocks until the ticking side has moved `signal` off `seen`.
  virtual void await(const std::atomic<std::uint32_t>& signal, std::uint32_t seen) {
    signal.wait(seen);
  }
  // When the start of tick `tick` (counted from the first tick() call,
  // 0-based) is heard, on the steady clock; none when the ticks do not run in
  // real time (a recording) and nothing is to be waited for.
  virtual std::optional<TimePoint> heard_at(std::uint64_t /*tick*/) { return std::nullopt; }
  // Main thread: blocks until the start of tick `tick` is heard.
  virtual void await_heard(std::uint64_t tick) {
    if (const std::optional<TimePoint> at = heard_at(tick)) std::this_thread::sleep_until(*at);
  }
};

}  // namespace music
