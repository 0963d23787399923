// The one thread an output keeps beside its sound: it runs the playback ticks
// on the steady clock while no device does, and the output's chore (letting
// an idle device go, watching a playing one) when asked and, with a watch
// period, that often while playback runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "music/playback.h"

namespace platform {

class Keeper {
 public:
  // Main thread. With `ticking`, the clock ticks whenever playback runs;
  // without, only after start_ticking(). With a `watch` period, the chore
  // also runs that often while playback runs (from the first ask() after a
  // start on). Throws std::system_error when the thread or its wake
  // descriptor cannot be had.
  Keeper(music::Playback& playback, bool ticking, std::function<void()> chore = {},
         std::chrono::milliseconds watch = std::chrono::milliseconds(0));
  ~Keeper();
  Keeper(const Keeper&) = delete;
  Keeper& operator=(const Keeper&) = delete;

  // Main thread: ends the thread and joins it. Idempotent.
  void stop();
  // Main thread: holds the clock's ticks off (between two ticks), as a
  // device lock does.
  void hold() { mutex_.lock(); }
  void release() { mutex_.unlock(); }
  // Main thread: playback started. A fresh tick grid is laid from now: the
  // first tick comes one period later, as on the next timer interrupt. The
  // clock ticks from then on, until stop_ticking().
  void start_ticking();
  // Main thread: the clock stops ticking, even with playback running (a
  // device ticks again).
  void stop_ticking();
  // Any thread, the tick side included (no lock, no allocation: one write to
  // the keeper's eventfd): the chore runs on the keeper's thread soon after.
  void ask() noexcept;

 private:
  using Clock = std::chrono::steady_clock;
  void run();
  void wake() noexcept;
  // Runs every tick due by now; returns when the next tick that can matter
  // to a wait is due, or time_point::max() when none is.
  Clock::time_point tick_due();

  music::Playback& playback_;
  std::function<void()> chore_;
  std::chrono::milliseconds watch_;
  int wake_fd_ = -1;
  std::atomic<bool> asked_{false};
  // Under mutex_.
  std::mutex mutex_;
  bool ticking_;
  bool restart_ = false;
  bool quit_ = false;
  Clock::time_point origin_{};  // the tick grid's start
  std::uint64_t ticks_ = 0;     // ticks run on this grid
  std::thread thread_;
};

}  // namespace platform
