// The playback tick wakes a key wait's descriptor itself: a tune's waits,
// served by a wait that polls the waker, end on their tick with no thread
// passing the wake on.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "music/playback.h"
#include "platform/waker.h"

namespace {

using namespace std::chrono_literals;
using music::Playback;
using music::RequestKind;
using music::ToneRequest;

// Ticks on a thread of its own, held off by a lock as an output's are, and
// records the tick each heard-wait was for.
class ThreadTicks : public music::TickDriver {
 public:
  explicit ThreadTicks(Playback& p) : p_(p) {
    p.attach(this);
    thread_ = std::thread([this] {
      while (!quit_.load()) {
        {
          std::lock_guard lock(m_);
          p_.tick();
        }
        std::this_thread::sleep_for(20us);
      }
    });
  }
  ~ThreadTicks() override {
    quit_.store(true);
    thread_.join();
  }
  void hold() override { m_.lock(); }
  void release() override { m_.unlock(); }
  void await_heard(std::uint64_t t) override { heard.push_back(t); }
  std::vector<std::uint64_t> heard;

 private:
  Playback& p_;
  std::mutex m_;
  std::atomic<bool> quit_{false};
  std::thread thread_;
};

TEST(TickWake, TuneWaitsServedOnTheWakerEndOnTheirTicksWithoutATimeout) {
  Playback p;
  platform::Waker waker;
  p.wake_with(&waker);
  ThreadTicks t(p);
  int timed_out = 0;
  // A wait that would sleep 30 s unless woken: only the tick's wake ends it.
  p.serve_with([&](std::chrono::milliseconds) {
    pollfd f{waker.fd(), POLLIN, 0};
    if (poll(&f, 1, 30'000) == 0) ++timed_out;
    waker.take();
    return true;
  });
  const auto t0 = std::chrono::steady_clock::now();
  // Five notes of 60 ticks, each with a 9-tick gap; the foreground wait
  // returns on the fourth note's last tick, the bell's on the stop tick: the
  // gap, the last note, its gap and one tick later.
  for (int i = 0; i < 5; ++i) {
    p.queue({RequestKind::counted, 262, 40});
    p.queue({RequestKind::gap, 0, 6});
  }
  p.start();
  p.foreground_wait();
  p.wait_until_silent();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
  EXPECT_EQ(timed_out, 0);
  ASSERT_EQ(t.heard.size(), 2u);
  EXPECT_EQ(t.heard[1] - t.heard[0], 9u + 60u + 9u + 1u);
}

}  // namespace
