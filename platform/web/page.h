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
#include "platform/sound/heard_time.h"

namespace platform::web {

// Runs the playback ticks on the page's thread, each at its time on the tick
// grid laid at the start of playback. No tick runs before its time, so a
// tune's waits see the queue as a tone output would.
//
// With the page's sound (an AudioWorklet), the grid is the worklet's: its
// renderer ticks on exact sample positions at the context's own rate, and
// every start lays this grid on the first of its ticks that can still be
// heard in time (the worklet renders ahead of what is heard). Each tick here
// then runs that delay before it is heard, and heard_at() gives the moment
// from the context's output timestamp. Without sound the ticks run on the
// page's clock and are heard as they run.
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
  // The worklet's tick before which a call made now takes effect.
  double next_worklet_tick() const { return static_cast<double>(first_worklet_tick_ + k_ + 1); }
  // Whether the tune since the last start is heard (false: played silent).
  bool sounding() const { return sound_; }

 private:
  // When tick j after the start runs here, and when it is heard.
  TimePoint run_time(std::uint64_t j) const;
  TimePoint heard_time(std::uint64_t j) const;
  bool read_clock();
  double origin_ms() const;

  music::Playback& playback_;
  TimePoint origin_{};
  std::uint64_t k_ = 0;           // ticks run since the last start
  std::uint64_t first_tick_ = 0;  // playback's tick count at that start
  // The worklet's clock: its rate, the context frame of its first sample,
  // the page's now and the render lead at the last reading, the context's
  // start those readings belong to, and the worklet tick laid under this
  // grid's start. When context time 0 is heard (page ns) is a low rank of
  // the recent readings, as an output's heard time is: a reading taken
  // late by the page errs late.
  bool sound_ = false;
  double rate_ = 0, first_frame_ = 0, now_ms_ = 0, lead_ms_ = 0, context_run_ = -1, last_reading_ms_ = 0;
  platform::HeardTime heard_;
  std::uint64_t first_worklet_tick_ = 0;
};

// The play call's side of playback in the page: each call the drill's
// playback takes also goes to the worklet's copy, tagged with the tick it
// belongs before.
class PageToneSink final : public music::ToneSink {
 public:
  PageToneSink(music::Playback& playback, PageTicker& ticker) : playback_(playback), ticker_(ticker) {}
  music::QueueResult queue(const music::ToneRequest& request) override;
  void start() override;
  bool busy() override { return playback_.busy(); }
  void foreground_wait() override { playback_.foreground_wait(); }
  // Program start and end: the stop steps, heard at once.
  void stop();

 private:
  music::Playback& playback_;
  PageTicker& ticker_;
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
