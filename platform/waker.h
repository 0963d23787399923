// The wake descriptor of a key wait: an eventfd that another thread, or the
// playback tick itself, makes readable to end the wait in progress (or the
// next one) early. The terminal's and standard input's waits poll it beside
// their input.
#pragma once

#include "music/playback.h"

namespace platform {

class Waker final : public music::SignalWake {
 public:
  Waker();
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  // Any thread, the playback tick included: one write to the eventfd, no
  // lock, no allocation. Wakes that come before a take() count as one.
  void wake() noexcept override;
  // Main thread: resets the descriptor; true when a wake was pending.
  bool take() noexcept;
  // For poll(); -1 when no eventfd could be had (then nothing wakes a wait).
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace platform
