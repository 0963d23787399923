// The null sink's monitor on a private PipeWire server captured through
// PipeWire's own API, with the graph's time of every cycle: the ruler for what
// is heard when on PipeWire. Sample i of a cycle that PipeWire stamps `now`
// with a delay of d frames was played into the sink at now + (i - d) / rate,
// exact to the graph's own clock; the pulse layer's monitor scatters by tens
// of milliseconds there and is no ruler.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

class PulseServer;

class PipeWireRuler {
 public:
  using Clock = std::chrono::steady_clock;
  // Starts capturing at once; ok() is false when the server's PipeWire
  // socket cannot be reached or no cycle came within two seconds.
  explicit PipeWireRuler(const PulseServer& server);
  ~PipeWireRuler();
  PipeWireRuler(const PipeWireRuler&) = delete;
  PipeWireRuler& operator=(const PipeWireRuler&) = delete;
  void stop();
  bool ok() const { return ok_; }

  // After stop(): the samples, and the steady-clock time at which sample i
  // was played into the sink.
  const std::vector<float>& samples() const { return samples_; }
  Clock::time_point time_of(std::size_t sample) const;
  // The worst miss of a cycle's time against the last cycle's time plus its
  // length, among cycles of one size (1 ns here: the null sink's cycles are
  // timed, not measured), and the worst step of the graph's position from
  // one cycle to the next beyond the samples delivered (a dropped cycle).
  std::chrono::microseconds spread() const { return spread_; }
  std::int64_t steps_off_ns() const { return steps_off_ns_; }
  std::int64_t lost_frames() const { return lost_frames_; }

  struct Cycle {
    std::size_t first_sample;  // index of the cycle's first sample
    std::int64_t now_ns;       // the cycle's monotonic time
    std::uint64_t ticks;       // the graph's position at now
    std::int64_t delay;        // frames
  };
  const std::vector<Cycle>& cycles() const { return cycles_; }

  struct Loop;  // the PipeWire side, kept out of this header

 private:
  friend struct Loop;
  void on_cycle(const float* data, std::size_t frames, const Cycle& at);
  std::unique_ptr<Loop> loop_;
  bool ok_ = false;
  std::mutex mutex_;  // samples_ and cycles_ while capturing
  std::vector<float> samples_;
  std::vector<Cycle> cycles_;
  std::int64_t steps_off_ns_ = 0;
  std::chrono::microseconds spread_{0};
  std::int64_t lost_frames_ = 0;
};

}  // namespace testing_support
