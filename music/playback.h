// Tone playback: the sound queue, the playback tick, the busy query and the
// waits of the main thread. One instance for the run.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "music/music.h"
#include "music/tick_driver.h"

namespace music {

// What the tone output sounds during one tick: a tone divisor of the
// 1,193,182 Hz clock, or speaker_off. Divisor 18 (about 66 kHz) stands for a
// silent entry.
inline constexpr std::uint16_t speaker_off = 0;
inline constexpr std::uint16_t silent_divisor = 18;

// Told by the tick each time the playback signal moves, so a waiting main
// thread can be woken where it waits (a key wait's descriptor) with no thread
// in between. Tick side: no allocation, no lock, at most one short system call.
class SignalWake {
 public:
  virtual void wake() noexcept = 0;

 protected:
  ~SignalWake() = default;
};

class Playback final : public ToneSink {
 public:
  // Without a driver the ticks come only from explicit tick() calls; waits
  // then block on the playback signal alone.
  explicit Playback(TickDriver* driver = nullptr) : driver_(driver) {}
  void attach(TickDriver* driver) { driver_ = driver; }

  // Main thread: what the waits do instead of sleeping, so keys and the
  // screen go on being served. It blocks for up to the timeout, returns early
  // when a key arrives or when woken (the tick's SignalWake, or a thread
  // that watches signal(), wakes it), and returns false when it cannot wait at all (input
  // ended); the wait then sleeps on the playback signal instead.
  using Serve = std::function<bool(std::chrono::milliseconds timeout)>;
  void serve_with(Serve serve) { serve_ = std::move(serve); }
  // Moves (and is notified) whenever a waiting main thread's condition may
  // have come about. A watcher thread may wait on it; moving it from outside
  // only makes a wait look again.
  std::atomic<std::uint32_t>& signal() { return signal_; }
  // Main thread, before the ticks run: also tell `wake` whenever the signal
  // moves (null: the signal alone). It must outlive the ticks.
  void wake_with(SignalWake* wake) { signal_wake_.store(wake, std::memory_order_release); }

  // Main thread. Thread rule: the sound queue is written only by the main
  // thread and read only by the tick; they share nothing but its atomics.
  QueueResult queue(const ToneRequest& request) override;
  // First tone on the next tick; no effect while running.
  void start() override;
  // Busy while the waiting count or ticks left is 2 or more. After a full
  // answer from queue() it blocks until the tick frees room, so the retry
  // loop of a full queue does not spin.
  bool busy() override;
  // Returns when the tick at which the busy query first answers idle after the
  // last request is heard: the tick recorded that moment, so however far the
  // ticking side has run on meanwhile, the wait acts on that tick alone. A call
  // that queued nothing waits instead for the first idle moment from where it
  // is made: at once when idle there, or on the tick the last call returned on.
  void foreground_wait() override;
  // The bell's wait: returns once playback has stopped and that is heard.
  void wait_until_silent();
  // The stop steps, with the tick held off: queue emptied, counters 0, silence.
  void stop();
  // Program start and end hooks (the end drops waiting entries, cuts the sound).
  void program_start() { stop(); }
  void program_end() { stop(); }

  // Ticking side: one playback tick. Returns what sounds during it.
  std::uint16_t tick() noexcept;

  // Read access for tests and drivers (any thread).
  bool running() const { return running_.load(); }
  std::uint16_t waiting() const { return waiting_.load(); }
  std::uint16_t ticks_left() const { return ticks_left_.load(); }
  int bytes_in_use() const { return used_.load(); }
  // Number of tick() calls so far; tick k (from 0) is the (k+1)-th call.
  std::uint64_t ticks_run() const { return ticks_run_.load(); }

  static constexpr int ring_size = 192;
  // 192 - 5: with more bytes in use than this the ring has no room for a
  // whole 5-byte entry, so the queue answers full.
  static constexpr int full_mark = 187;

 private:
  bool busy_now() const;
  template <class Done>
  void wait_for(std::atomic<bool>& want, Done done);
  void await_heard(std::uint64_t tick);
  void return_on(std::uint64_t tick);
  bool still_on_returned_tick();
  void raise_signal() noexcept;
  TickDriver& driver();

  TickDriver* driver_;
  Serve serve_;
  std::array<std::uint8_t, ring_size> ring_{};
  int write_pos_ = 0;  // main thread only
  int read_pos_ = 0;   // tick only (and the stop steps, with the tick held off)
  std::atomic<int> used_{0};
  std::atomic<std::uint16_t> waiting_{0};
  std::atomic<std::uint16_t> ticks_left_{0};
  std::atomic<bool> running_{false};
  std::uint16_t sounding_ = speaker_off;  // tick only
  bool last_full_ = false;                // main thread only
  std::atomic<std::uint64_t> ticks_run_{0};
  // Raised by the tick when a waiting main thread's condition first holds.
  std::atomic<std::uint32_t> signal_{0};
  std::atomic<SignalWake*> signal_wake_{nullptr};
  // Requests accepted so far (main thread writes). The tick reads it before
  // it looks at the queue, so a tick that saw number n also saw request n.
  std::atomic<std::uint32_t> requests_{0};
  // Main thread only: requests_ at the last foreground wait, and the tick it
  // returned on with the ticks run by then.
  std::uint32_t waited_requests_ = 0;
  struct Returned {
    std::uint64_t tick;
    std::uint64_t ticks_run;
  };
  std::optional<Returned> returned_;
  // The first tick, after the last request it saw, on which the busy query
  // answers idle; recorded by the tick, with the request count it saw.
  std::atomic<std::uint64_t> idle_tick_{0};
  std::atomic<std::uint32_t> idle_requests_{0};
  std::atomic<std::uint64_t> stop_tick_{0};     // the tick on which playback last stopped itself
  std::atomic<bool> want_idle_{false};
  std::atomic<bool> want_room_{false};
  std::atomic<bool> want_stop_{false};
};

// Queue entry values of a request: ticks it sounds and its divisor.
std::uint16_t entry_length(std::uint16_t duration);
// 0 for a frequency that is refused.
std::uint16_t entry_divisor(std::int16_t frequency);

}  // namespace music
