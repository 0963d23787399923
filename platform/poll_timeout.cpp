/*
 * Turns a wait's length into a fixed end time, and that end into poll()'s argument;
 * time_point::max() stands for no limit in both.
 */
#include "platform/poll_timeout.h"

#include <algorithm>

#include "console/ports.h"

namespace platform {

WaitClock::time_point deadline_after(WaitClock::time_point now, std::chrono::milliseconds timeout) {
  if (timeout == console::wait_forever) return WaitClock::time_point::max();
  if (timeout.count() < 0) return now;
  // Compared before adding, because a sum past max() would overflow.
  auto room = std::chrono::duration_cast<std::chrono::milliseconds>(WaitClock::time_point::max() - now);
  if (timeout >= room) return WaitClock::time_point::max();
  return now + timeout;
}

int poll_timeout(WaitClock::time_point now, WaitClock::time_point until) {
  if (until == WaitClock::time_point::max()) return -1;
  if (until <= now) return 0;
  long long left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
  // The cap keeps the count within int; 2.1 ms left gives 3.
  return static_cast<int>(std::min<long long>(left, 1 << 30));
}

}  // namespace platform
