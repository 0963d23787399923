// A recording of what a program plays through SDL's disk driver that lasts
// across the device's closes and opens. The driver opens its file for writing
// anew (truncating it) at every open of the device, so the driver writes into
// a FIFO instead, and a thread here drains it into a regular file, noting when
// each stretch of samples arrived. Nothing is rendered while the device is
// closed, so the drained file is exactly the renderer's output.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

class DiskCapture {
 public:
  using Clock = std::chrono::steady_clock;
  using Env = std::vector<std::pair<std::string, std::string>>;

  // Drains into `file`; the FIFO is `file` + ".fifo". Throws std::runtime_error
  // when the FIFO cannot be made.
  explicit DiskCapture(std::string file);
  ~DiskCapture();  // stops
  DiskCapture(const DiskCapture&) = delete;
  DiskCapture& operator=(const DiskCapture&) = delete;

  // The environment that sends a program's sound here, 512 samples each
  // `delay_ms` milliseconds (11: about real time at 48 kHz; 0: as fast as it
  // renders).
  Env env(int delay_ms = 11) const;
  const std::string& file() const { return file_; }
  const std::string& fifo() const { return fifo_; }

  // Reads what is still in the FIFO and ends the thread. The writer must be
  // gone (or no longer writing) by then.
  void stop();
  // Samples drained so far.
  std::size_t samples_so_far() const { return bytes_.load() / sizeof(float); }
  // Samples the writer has put into the FIFO so far: those drained and those
  // still waiting in it, counted between two of the drainer's reads, so the
  // figure does not hang on how far behind the drainer is.
  std::size_t samples_written() const;
  // When sample `i` reached the FIFO's reader (the last arrival for a sample
  // not yet drained).
  Clock::time_point time_of(std::size_t sample) const;

 private:
  void run(int fifo, int out);
  std::string file_;
  std::string fifo_;
  std::thread thread_;
  std::atomic<bool> quit_{false};
  int fifo_fd_ = -1;
  std::atomic<std::uint64_t> bytes_{0};
  // Held by the drainer from a read until its bytes are counted.
  mutable std::mutex read_mutex_;
  mutable std::mutex mutex_;
  // Per read: the bytes drained once it was done, and when it was.
  std::vector<std::pair<std::uint64_t, Clock::time_point>> arrivals_;
};

}  // namespace testing_support
