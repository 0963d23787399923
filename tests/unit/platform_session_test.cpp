// The signals held while the screen opens arrive once it is up.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>

#include "platform/session.h"

namespace {

std::atomic<int> arrived{0};
void count_arrival(int) { arrived.fetch_add(1); }

TEST(HoldSignals, AHeldSignalArrivesWhenTheHoldEnds) {
  struct sigaction counting{}, previous{};
  counting.sa_handler = count_arrival;
  sigemptyset(&counting.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR2, &counting, &previous), 0);
  arrived = 0;
  {
    platform::screen_guard::HoldSignals hold;
    raise(SIGUSR2);
    EXPECT_EQ(arrived.load(), 0) << "arrived while the screen was opening";
  }
  EXPECT_EQ(arrived.load(), 1);
  sigaction(SIGUSR2, &previous, nullptr);
}

}  // namespace
