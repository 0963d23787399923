// From the tick on which playback stops to the return of the bell's wait on
// the main thread, served by a key wait that polls its waker: the tick
// writing the waker itself, and a watcher thread passing the signal on (the
// window's way). Prints the median and the 99th percentile of each.
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "console/ports.h"
#include "music/playback.h"
#include "platform/sound/playback_watcher.h"
#include "platform/waker.h"

namespace {

using Clock = std::chrono::steady_clock;

// Ticks every 100 us on a thread of its own, held off by a lock, and notes
// when a tick stopped playback.
class ThreadTicks : public music::TickDriver {
 public:
  explicit ThreadTicks(music::Playback& p) : p_(p) {
    p.attach(this);
    thread_ = std::thread([this] {
      while (!quit_.load()) {
        {
          std::lock_guard lock(m_);
          const bool was = p_.running();
          const auto before = Clock::now().time_since_epoch().count();
          p_.tick();
          if (was && !p_.running()) {
            stopped_at.store(before);
            stops.fetch_add(1);
          }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    });
  }
  ~ThreadTicks() override {
    quit_.store(true);
    thread_.join();
    p_.attach(nullptr);
  }
  void hold() override { m_.lock(); }
  void release() override { m_.unlock(); }
  // When the last tick that stopped playback began, and how many have.
  std::atomic<Clock::rep> stopped_at{0};
  std::atomic<int> stops{0};

 private:
  music::Playback& p_;
  std::mutex m_;
  std::atomic<bool> quit_{false};
  std::thread thread_;
};

// What the watcher wakes: the same waker.
class WakerKeys : public console::KeySource {
 public:
  explicit WakerKeys(platform::Waker& w) : w_(w) {}
  bool wait(std::deque<console::RawKey>&, std::chrono::milliseconds) override { return false; }
  bool is_console() const override { return true; }
  void wake() noexcept override { w_.wake(); }

 private:
  platform::Waker& w_;
};

void report(const char* name, std::vector<double>& us) {
  std::sort(us.begin(), us.end());
  std::printf("%-34s median %7.1f us, 99th percentile %7.1f us (%zu waits)\n", name,
              us[us.size() / 2], us[us.size() * 99 / 100], us.size());
}

std::vector<double> run(bool through_watcher, int rounds) {
  music::Playback p;
  platform::Waker waker;
  WakerKeys keys(waker);
  std::unique_ptr<platform::PlaybackWatcher> watcher;
  if (through_watcher) {
    watcher = platform::PlaybackWatcher::start(p, keys);
  } else {
    p.wake_with(&waker);
  }
  p.serve_with([&](std::chrono::milliseconds) {
    pollfd f{waker.fd(), POLLIN, 0};
    poll(&f, 1, 1000);
    waker.take();
    return true;
  });
  ThreadTicks ticks(p);
  std::vector<double> us;
  for (int i = 0; i < rounds; ++i) {
    p.queue({music::RequestKind::counted, 440, 2});
    p.start();
    p.wait_until_silent();
    const auto back = Clock::now().time_since_epoch().count();
    while (ticks.stops.load() < i + 1) std::this_thread::yield();
    us.push_back(static_cast<double>(back - ticks.stopped_at.load()) / 1000.0);
  }
  return us;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
  std::vector<double> direct = run(false, rounds);
  std::vector<double> watched = run(true, rounds);
  report("tick -> waker -> wait:", direct);
  report("tick -> watcher -> waker -> wait:", watched);
}
