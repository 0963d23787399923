// The window's waits on SDL's dummy video driver: a wake() from another
// thread ends a wait early, also one that has not begun yet; the close button
// closes the console and ends every wait at once.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <deque>
#include <memory>
#include <thread>

#include "platform/window/window.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::unique_ptr<platform::Window> dummy_window() {
  platform::WindowOptions options;
  options.video_driver = "dummy";
  options.test_window_size = "320x200";
  return platform::Window::open(false, options);
}

TEST(WindowWait, AWakeFromAnotherThreadEndsAWaitEarly) {
  auto window = dummy_window();
  ASSERT_TRUE(window);
  std::deque<console::RawKey> keys;
  std::thread waker([&] {
    std::this_thread::sleep_for(100ms);
    window->wake();
  });
  const auto start = Clock::now();
  EXPECT_TRUE(window->wait(keys, 5s));
  EXPECT_GE(Clock::now() - start, 90ms);
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_TRUE(keys.empty());
  waker.join();
}

TEST(WindowWait, AWakeBeforeTheWaitEndsTheNextWaitAtOnce) {
  auto window = dummy_window();
  ASSERT_TRUE(window);
  std::deque<console::RawKey> keys;
  window->wake();
  const auto start = Clock::now();
  EXPECT_TRUE(window->wait(keys, 10s));
  EXPECT_LT(Clock::now() - start, 2s);
}

TEST(WindowWait, TheCloseButtonClosesTheConsoleAndEndsEveryWaitAtOnce) {
  auto window = dummy_window();
  ASSERT_TRUE(window);
  std::deque<console::RawKey> keys;
  EXPECT_FALSE(window->closed());
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  const auto start = Clock::now();
  EXPECT_FALSE(window->wait(keys, 5s));
  EXPECT_TRUE(window->closed());
  EXPECT_FALSE(window->wait(keys, 5s));
  EXPECT_FALSE(window->wait(keys, console::wait_forever));
  EXPECT_LT(Clock::now() - start, 1s);
}

}  // namespace
