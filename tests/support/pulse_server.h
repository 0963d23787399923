// A private PulseAudio server for the tests and benchmarks that check what is
// heard when: a null sink, its monitor recorded with the wall-clock time of
// every sample, and the environment that sends a program's sound there.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

class PulseServer {
 public:
  enum class Kind { pulseaudio, pipewire };
  // Starts the server on its own runtime directory (PipeWire: pipewire,
  // wireplumber and pipewire-pulse on a session bus of their own, the null
  // sink loaded through pactl);
  // running() is false when it is not installed or did not come up within
  // 20 seconds. With `start_now` false it is started later by start().
  explicit PulseServer(Kind kind = Kind::pulseaudio, bool start_now = true);
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  bool running() const { return pid_ > 0; }
  Kind kind() const { return kind_; }
  // The server's process group (every process of it), for the benchmarks.
  pid_t group() const { return pid_; }
  // Ends the server now, as a crash or a logout would.
  void stop();
  // Starts it (again) on the same runtime directory, so the same clients
  // find it; false when it did not come up.
  bool start();
  // Stops (SIGSTOP) and continues the whole server, as a hung server that
  // recovers: its socket still takes connections meanwhile.
  void pause();
  void resume();
  std::string server() const { return "unix:" + dir_ + "/pulse/native"; }
  // The server's runtime directory (PipeWire's own socket is pipewire-0 there).
  const std::string& runtime_dir() const { return dir_; }
  // What a client needs to play on the null sink.
  std::vector<std::pair<std::string, std::string>> client_env() const;
  const std::string& log() const { return log_; }

 private:
  pid_t spawn(const std::vector<std::string>& argv, const std::string& log_file) const;
  Kind kind_;
  std::string dir_;
  std::string log_;
  pid_t pid_ = -1;  // leads the server's process group
};

// Records the null sink's monitor (48 kHz mono float) on a thread of its own.
class MonitorRecorder {
 public:
  using Clock = std::chrono::steady_clock;
  explicit MonitorRecorder(const PulseServer& server);
  ~MonitorRecorder();  // stops
  void stop();
  bool ok() const { return ok_; }

  // After stop(): the samples, and the steady-clock time at which sample i
  // was played into the sink.
  const std::vector<float>& samples() const { return samples_; }
  // While it records: a copy of the samples read so far.
  std::vector<float> samples_so_far() const;
  Clock::time_point time_of(std::size_t sample) const;
  // How far the per-read estimates of that mapping spread (the middle half's
  // range): the measurement's own uncertainty.
  std::chrono::microseconds spread() const { return spread_; }
  // Their whole range: data the recorder missed on a busy machine makes the
  // samples after the gap later than the mapping says, by as much as this.
  std::chrono::microseconds range() const { return range_; }

 private:
  void run(std::string server);
  std::thread thread_;
  std::atomic<bool> quit_{false};
  bool ok_ = false;
  std::vector<float> samples_;
  std::vector<std::int64_t> origins_ns_;  // per read: time of sample 0
  std::vector<std::int64_t> latencies_us_;  // per read: the latency reported
  std::int64_t origin_ns_ = 0;
  std::chrono::microseconds spread_{0};
  std::chrono::microseconds range_{0};
  std::mutex start_mutex_;
  mutable std::mutex samples_mutex_;  // samples_ while the thread records
};

}  // namespace testing_support
