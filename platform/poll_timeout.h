// The arithmetic between a key wait's timeout and poll(): shared by every
// wait on a descriptor, so all of them round the same way.
#pragma once

#include <chrono>

namespace platform {

using WaitClock = std::chrono::steady_clock;

// When a wait of `timeout` that starts at `now` ends: time_point::max() for
// console::wait_forever, and for a timeout too long to add.
WaitClock::time_point deadline_after(WaitClock::time_point now, std::chrono::milliseconds timeout);

// poll()'s timeout from `now` until `until`: whole milliseconds rounded up
// (rounded down, a wait would wake just before its moment and spin), 0 once
// the moment has passed, -1 (no limit) for time_point::max(), and never more
// than about twelve days, where the caller's loop simply polls again.
int poll_timeout(WaitClock::time_point now, WaitClock::time_point until);

}  // namespace platform
