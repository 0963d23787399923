// The clock output: no device, the playback ticks on the steady clock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "music/playback.h"
#include "music/tick_clock.h"
#include "platform/sound/output.h"

namespace platform {

// No device: ticks on the steady clock with the same exact period, asleep
// while playback is stopped and between the ticks that can end a wait.
class ClockOutput final : public AudioOutput, public music::TickDriver {
 public:
  // Throws std::system_error when the thread cannot be had; playback is
  // left as it was then.
  // A standby ticker (`attach` false) stays asleep until started() and
  // leaves playback attached to whoever drives it otherwise.
  explicit ClockOutput(music::Playback& playback, std::thread sdl_quit = {}, bool attach = true)
      : playback_(playback), attached_(attach), armed_(attach), sdl_quit_(std::move(sdl_quit)) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      if (sdl_quit_.joinable()) sdl_quit_.join();
      throw;
    }
    if (attached_) playback_.attach(this);
  }
  ~ClockOutput() override { close(); }

  void close() override {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
    if (sdl_quit_.joinable()) sdl_quit_.join();
    if (attached_) playback_.attach(nullptr);
  }
  bool has_sound() const override { return false; }
  std::string driver() const override { return "none"; }
  music::TickDriver& ticks() override { return *this; }

  void hold() override { mutex_.lock(); }
  void release() override { mutex_.unlock(); }
  void started() override {
    {
      std::lock_guard lock(mutex_);
      started_ = true;
      armed_ = true;
    }
    wake_.notify_all();
  }
  // A standby ticker goes back to sleep, even with playback running: the
  // device ticks again.
  void stand_by() {
    std::lock_guard lock(mutex_);
    armed_ = false;
  }

 private:
  using Clock = std::chrono::steady_clock;
  // Tick k after a start, in nanoseconds on the tick's exact grid.
  static Clock::duration tick_offset(std::uint64_t k) {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::nanoseconds(music::tick_start(k, 1'000'000'000)));
  }

  // A start lays a fresh tick grid from now: its first tick comes one period
  // later, as on the next timer interrupt. Nothing can be heard, so the ticks
  // need not run one by one: the thread sleeps until the next tick that can
  // matter to a wait (the last tick of the sounding entry, when the idle
  // moment may come, and the entry boundary after it) and then runs every tick
  // due by then, each on its exact index.
  void run() {
    std::unique_lock lock(mutex_);
    Clock::time_point origin = Clock::now();
    std::uint64_t k = 0;  // ticks run since the start
    auto woken = [this] { return quit_ || started_; };
    while (!quit_) {
      if (started_) {
        started_ = false;
        origin = Clock::now();
        k = 0;
      }
      if (!armed_ || !playback_.running()) {
        wake_.wait(lock, woken);
        continue;
      }
      const Clock::time_point now = Clock::now();
      while (playback_.running() && origin + tick_offset(k + 1) <= now) {
        ++k;
        playback_.tick();
      }
      if (!playback_.running()) continue;
      const std::uint16_t left = playback_.ticks_left();
      const std::uint64_t next = k + (left >= 2 ? left - 1u : 1u);
      wake_.wait_until(lock, origin + tick_offset(next), woken);
    }
  }

  music::Playback& playback_;
  const bool attached_;
  bool armed_;  // ticks whenever playback runs; a standby only from started()
  std::mutex mutex_;
  std::condition_variable wake_;
  bool quit_ = false;
  bool started_ = false;
  std::thread sdl_quit_;  // SDL's audio being shut down, joined at the end
  std::thread thread_;
};

}  // namespace platform
