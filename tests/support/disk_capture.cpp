/*
 * Drains a FIFO into a regular file on a background thread, so a writer can close and reopen its
 * output without losing earlier bytes. The constructor opens both ends and starts the thread;
 * run() copies, counts and timestamps each read until stop() sets the quit flag and joins. Queries
 * from other threads share the byte count and arrival list with it under two mutexes.
 */
#include "disk_capture.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace testing_support {

DiskCapture::DiskCapture(std::string file) : file_(std::move(file)), fifo_(file_ + ".fifo") {
  ::unlink(fifo_.c_str());
  if (::mkfifo(fifo_.c_str(), 0600) != 0)
    throw std::runtime_error("mkfifo " + fifo_ + ": " + std::strerror(errno));
  // Opened for reading and writing, the FIFO never reads as ended and never
  // holds up a writer's open: writers come and go, the reader stays.
  const int fifo = ::open(fifo_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  const int out = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // A constructor that throws never reaches the destructor, so whichever descriptor did open is
  // closed here.
  if (fifo < 0 || out < 0) {
    if (fifo >= 0) ::close(fifo);
    if (out >= 0) ::close(out);
    throw std::runtime_error("cannot open the capture " + file_);
  }
  fifo_fd_ = fifo;
  thread_ = std::thread([this, fifo, out] { run(fifo, out); });
}

DiskCapture::~DiskCapture() {
  stop();
  ::unlink(fifo_.c_str());
}

DiskCapture::Env DiskCapture::env(int delay_ms) const {
  return {{"SDL_AUDIODRIVER", "disk"},
          {"SDL_DISKAUDIOFILE", fifo_},
          {"SDL_DISKAUDIODELAY", std::to_string(delay_ms)}};
}

void DiskCapture::stop() {
  // A second call, such as the destructor's after an explicit stop, finds nothing to join.
  if (!thread_.joinable()) return;
  quit_.store(true);
  thread_.join();
}

std::size_t DiskCapture::samples_written() const {
  std::lock_guard lock(read_mutex_);
  int waiting = 0;
  if (fifo_fd_ >= 0 && ::ioctl(fifo_fd_, FIONREAD, &waiting) != 0) waiting = 0;
  return (bytes_.load() + static_cast<std::uint64_t>(waiting)) / sizeof(float);
}

DiskCapture::Clock::time_point DiskCapture::time_of(std::size_t sample) const {
  const std::uint64_t byte = static_cast<std::uint64_t>(sample) * sizeof(float);
  std::lock_guard lock(mutex_);
  if (arrivals_.empty()) return Clock::time_point{};
  // Each entry holds the running total after its read, so the first total above the byte's offset
  // covers it. With totals 4096 and 8192, sample 1024 starts at byte 4096 and gets the second
  // time.
  const auto it = std::upper_bound(
      arrivals_.begin(), arrivals_.end(), byte,
      [](std::uint64_t b, const auto& arrival) { return b < arrival.first; });
  return it == arrivals_.end() ? arrivals_.back().second : it->second;
}

void DiskCapture::run(int fifo, int out) {
  std::vector<char> buf(1 << 16);
  for (;;) {
    // Read before draining, so one full drain still follows the moment quit is seen.
    const bool last = quit_.load();
    pollfd p{fifo, POLLIN, 0};
    if (!last && ::poll(&p, 1, 20) <= 0) continue;
    bool drained = false;
    while (!drained) {
      std::lock_guard counting(read_mutex_);
      const ssize_t n = ::read(fifo, buf.data(), buf.size());
      if (n <= 0) {
        drained = true;  // empty for now (EAGAIN), or interrupted: poll again
        break;
      }
      const auto now = Clock::now();
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = ::write(out, buf.data() + done, static_cast<std::size_t>(n - done));
        if (w <= 0) break;
        done += w;
      }
      // fetch_add returns the old count, hence the added n.
      const std::uint64_t total = bytes_.fetch_add(static_cast<std::uint64_t>(n)) + n;
      std::lock_guard lock(mutex_);
      arrivals_.emplace_back(total, now);
    }
    if (last) break;
  }
  {
    // Under the lock, samples_written() cannot query a descriptor already closed.
    std::lock_guard counting(read_mutex_);
    ::close(fifo);
    fifo_fd_ = -1;
  }
  ::close(out);
}

}  // namespace testing_support
