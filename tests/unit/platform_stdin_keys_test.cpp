// Keys from redirected standard input: another thread's wake() ends a wait
// early, and bytes that arrived meanwhile are still read in order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/stdio_ports.h"

namespace {

using namespace std::chrono_literals;

// Standard input replaced by a pipe for the test's lifetime.
class PipedStdin : public ::testing::Test {
 protected:
  // Keeps a duplicate of the real standard input in saved_ before the pipe's read end takes over
  // its descriptor; TearDown needs that copy to put it back.
  void SetUp() override {
    ASSERT_EQ(pipe(fds_), 0);
    saved_ = dup(STDIN_FILENO);
    dup2(fds_[0], STDIN_FILENO);
  }
  void TearDown() override {
    dup2(saved_, STDIN_FILENO);
    close(saved_);
    close(fds_[0]);
    // The write end is already closed, and marked -1, when the test called end_input().
    if (fds_[1] >= 0) close(fds_[1]);
  }
  void type(const char* bytes) { ASSERT_GT(write(fds_[1], bytes, strlen(bytes)), 0); }
  // This is the pipe's only write end, so closing it gives the reader end of file once the
  // buffered bytes are read.
  void end_input() {
    close(fds_[1]);
    fds_[1] = -1;
  }
  int fds_[2] = {-1, -1};
  int saved_ = -1;
};

TEST_F(PipedStdin, WakeFromAnotherThreadEndsAWaitWithoutTimeout) {
  platform::StdinKeys keys;
  std::deque<console::RawKey> ahead;
  std::thread waker([&] {
    std::this_thread::sleep_for(50ms);
    keys.wake();
  });
  const auto t0 = std::chrono::steady_clock::now();
  // The pipe stays open and empty, so only the wake can end this wait.
  EXPECT_TRUE(keys.wait(ahead, console::wait_forever));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  waker.join();
  EXPECT_TRUE(ahead.empty());
}

TEST_F(PipedStdin, AWakeBeforeTheWaitEndsTheNextWaitOnceAndKeysStillCome) {
  platform::StdinKeys keys;
  std::deque<console::RawKey> ahead;
  keys.wake();
  EXPECT_TRUE(keys.wait(ahead, 10s));
  // The first wait used up the wake; the loop allows the two bytes to arrive in separate waits.
  type("ab");
  while (ahead.size() < 2) ASSERT_TRUE(keys.wait(ahead, 10s));
  EXPECT_EQ(ahead[0].ch, 'a');
  EXPECT_EQ(ahead[1].ch, 'b');
}

TEST_F(PipedStdin, AfterTheEndOfInputAWakeStillEndsATimedWait) {
  platform::StdinKeys keys;
  std::deque<console::RawKey> ahead;
  end_input();
  EXPECT_FALSE(keys.wait(ahead, 0ms));
  std::thread waker([&] {
    std::this_thread::sleep_for(50ms);
    keys.wake();
  });
  const auto t0 = std::chrono::steady_clock::now();
  // False again means ended input, so only the clock shows that the wake cut the wait short.
  EXPECT_FALSE(keys.wait(ahead, 20s));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  waker.join();
}

}  // namespace
