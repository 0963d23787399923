// The browser page's screen, keys and tick: the drill's ports on the web
// platform. Builds only with emscripten (scripts/build-web.sh).
//
// The drill runs on the page's one thread. Its waits suspend (Asyncify) and
// the page resumes them on what they wait for: a key, the time their timeout
// ends, or the next playback tick that can end a wait. Nothing runs while the
// drill waits for a key with playback stopped.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>

#include "console/ports.h"
#include "music/playback.h"
#include "music/tick_driver.h"

namespace platform::web {

// Runs the playback ticks on the page's thread, each at its exact time on the
// tick grid laid from the start of playback. No tick runs ahead of its time,
// so a tune's waits see the queue as the tone output does. With the tone
// output of the page the ticks it renders are those the worklet renders; they
// run here all the same, so the queue's state is the main thread's to read.
class PageTicker final : public music::TickDriver {
 public:
  explicit PageTicker(music::Playback& playback);
  ~PageTicker() override;

  void started() override;
  void await(const std::atomic<std::uint32_t>& signal, std::uint32_t seen) override;
  std::optional<TimePoint> heard_at(std::uint64_t tick) override;

  // Runs every tick that is due by now. True when playback's signal moved.
  bool run_due();
  // When the next tick that can end a wait is due; none while playback is stopped.
  std::optional<TimePoint> next_due() const;

 private:
  music::Playback& playback_;
  TimePoint origin_{};
  std::uint64_t k_ = 0;          // ticks run since the last start
  std::uint64_t first_tick_ = 0; // playback's tick count at that start
};

// The cell screen on the page's canvas and the page's keys.
class PageScreen final : public console::Display, public console::KeySource {
 public:
  explicit PageScreen(PageTicker* ticker = nullptr) : ticker_(ticker) {}

  void show(const console::ScreenImage& image) override;
  void bell() override;
  bool wait(std::deque<console::RawKey>& type_ahead, std::chrono::milliseconds timeout) override;
  bool is_console() const override { return true; }
  void wake() noexcept override { woken_ = true; }

 private:
  PageTicker* ticker_;
  bool woken_ = false;
};

// The word list the page was given: its size, or one of these when there is
// none to read.
inline constexpr long long no_file_chosen = -1;
inline constexpr long long file_unreadable = -2;
long long chosen_file_size();
// Copies the chosen file's bytes from offset on; returns how many.
std::size_t read_chosen_file(std::uint64_t offset, std::span<std::uint8_t> into);

// Tells the page the drill has begun (the start page goes, the screen comes).
void drill_started();

}  // namespace platform::web
