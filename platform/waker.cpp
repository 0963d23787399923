/*
 * Sums wakes in a non-blocking eventfd counter that one read empties.
 */
#include "platform/waker.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

Waker::Waker() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Waker::~Waker() {
  if (fd_ >= 0) ::close(fd_);
}

void Waker::wake() noexcept {
  if (fd_ < 0) return;
  const std::uint64_t one = 1;
  // A full counter refuses the write, but a wake is already pending then.
  [[maybe_unused]] ssize_t w = ::write(fd_, &one, sizeof one);
}

bool Waker::take() noexcept {
  std::uint64_t count = 0;
  return fd_ >= 0 && ::read(fd_, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
}

}  // namespace platform
