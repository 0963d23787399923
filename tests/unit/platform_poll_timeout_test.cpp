// A wait's timeout as a deadline, and the deadline as poll()'s milliseconds.
#include <gtest/gtest.h>

#include "console/ports.h"
#include "platform/poll_timeout.h"

namespace {

using namespace std::chrono_literals;
using platform::WaitClock;

// Checks the two steps from a wait's timeout to a deadline and from the deadline to poll()'s
// milliseconds. Both take the current time as an argument, so a fixed now replaces the clock.
// never links them: an endless timeout becomes it, and poll_timeout turns it into -1.
const WaitClock::time_point now = WaitClock::time_point{} + 1000h;
constexpr auto never = WaitClock::time_point::max();

TEST(PollTimeout, FromDeadlineToMilliseconds) {
  struct Row {
    const char* name;
    WaitClock::time_point until;
    int ms;
  };
  // Rounding up keeps a wait from ending before its deadline. Thirty days are 2,592,000,000 ms,
  // more than a 32-bit int holds, hence the cap.
  const Row rows[] = {
      {"no deadline waits without limit", never, -1},
      {"passed", now - 5ms, 0},
      {"now", now, 0},
      {"a microsecond ahead rounds up to 1", now + 1us, 1},
      {"a whole millisecond", now + 1ms, 1},
      {"just over rounds up", now + 1001us, 2},
      {"25 ms", now + 25ms, 25},
      {"weeks ahead is capped", now + 24h * 30, 1 << 30},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(platform::poll_timeout(now, r.until), r.ms);
  }
}

TEST(PollTimeout, FromTimeoutToDeadline) {
  EXPECT_EQ(platform::deadline_after(now, console::wait_forever), never);
  EXPECT_EQ(platform::deadline_after(now, 0ms), now);
  EXPECT_EQ(platform::deadline_after(now, 300ms), now + 300ms);
  EXPECT_EQ(platform::deadline_after(now, -3ms), now);
  EXPECT_EQ(platform::deadline_after(now, std::chrono::milliseconds::max() - 1ms), never)
      << "a timeout too long to add overflowed";
}

}  // namespace
