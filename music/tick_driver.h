// The port that produces playback ticks and lets the main thread wait on
// them. The real drivers live in platform/ (the sound device's callback, or a
// steady-clock thread when there is no device); tests drive ticks by hand.
#pragma once

#include <atomic>
#include <cstdint>

namespace music {

class TickDriver {
 public:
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
  // Main thread: blocks until the start of tick `tick` (counted from the first
  // tick() call, 0-based) is heard. Ticks that run in real time are heard as
  // they run.
  virtual void await_heard(std::uint64_t /*tick*/) {}
};

}  // namespace music
