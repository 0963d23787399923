#include "music/playback.h"

namespace music {

namespace {

// The tone divisor counts periods of the PC timer's input clock as the
// divisor table has it (1,193,180), not the exact 1,193,182 Hz.
constexpr std::uint32_t divisor_clock = 1193180;
constexpr int lowest_frequency = 37;
constexpr int entry_size = 5;
// Waiting count or ticks left at this or above: busy.
constexpr unsigned busy_mark = 2;

TickDriver& default_driver() {
  static TickDriver driver;
  return driver;
}

}  // namespace

std::uint16_t entry_length(std::uint16_t duration) {
  std::uint32_t length = duration + duration / 2u;
  return static_cast<std::uint16_t>(length > 65535 ? 65535 : length);
}

std::uint16_t entry_divisor(std::int16_t frequency) {
  if (frequency == 0) return silent_divisor;
  if (frequency < lowest_frequency) return 0;
  return static_cast<std::uint16_t>(divisor_clock / static_cast<std::uint32_t>(frequency));
}

QueueResult Playback::queue(const ToneRequest& request) {
  const bool counted = request.kind == RequestKind::counted;
  // The full test comes first: a full queue answers full even to a bad frequency.
  if (used_.load(std::memory_order_acquire) > full_mark) {
    last_full_ = true;
    return QueueResult::full;
  }
  last_full_ = false;
  const std::uint16_t divisor = counted ? entry_divisor(request.frequency) : silent_divisor;
  if (divisor == 0) return QueueResult::refused;
  const std::uint16_t length = entry_length(request.duration);

  const std::uint8_t bytes[entry_size] = {
      static_cast<std::uint8_t>(counted ? 1 : 0), static_cast<std::uint8_t>(length & 0xFF),
      static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(divisor & 0xFF),
      static_cast<std::uint8_t>(divisor >> 8)};
  for (std::uint8_t b : bytes) {
    ring_[write_pos_] = b;
    write_pos_ = (write_pos_ + 1) % ring_size;
  }
  // The count goes up before the entry is published, so the tick never takes
  // a counted entry that the waiting count does not yet hold.
  if (counted) waiting_.fetch_add(1);
  used_.fetch_add(entry_size, std::memory_order_release);
  // The foreground wait returns at the first idle moment after the last
  // request it waits for; the tick records that moment from here on.
  idle_after_.store(ticks_run_.load() + 1);
  return QueueResult::accepted;
}

void Playback::start() {
  TickDriver& d = driver_ ? *driver_ : default_driver();
  d.hold();
  const bool was_running = running_.exchange(true);
  d.release();
  if (!was_running) d.started();
}

void Playback::stop() {
  TickDriver& d = driver_ ? *driver_ : default_driver();
  d.hold();
  waiting_.store(0);
  ticks_left_.store(0);
  running_.store(false);
  read_pos_ = write_pos_;
  used_.store(0);
  sounding_ = speaker_off;
  was_busy_ = false;
  last_full_ = false;
  d.release();
}

bool Playback::busy_now() const {
  return static_cast<unsigned>(waiting_.load() | ticks_left_.load()) >= busy_mark;
}

bool Playback::busy() {
  if (last_full_ && busy_now()) {
    wait_for(want_room_, [this] {
      return used_.load() <= full_mark || !running_.load();
    });
  }
  return busy_now();
}

// Both waits end when the tick on which their condition came about is heard.
// That tick is recorded by the tick itself, so a main thread that comes to the
// wait late still returns at the right moment, not at the latest tick.
void Playback::foreground_wait() {
  if (busy_now()) wait_for(want_idle_, [this] { return !busy_now(); });
  // No idle moment since the last request: it never made playback busy.
  if (const std::uint64_t idle = idle_tick_.load(); idle >= idle_after_.load()) {
    await_heard(idle);
  }
}

void Playback::wait_until_silent() {
  if (running_.load()) wait_for(want_stop_, [this] { return !running_.load(); });
  await_heard(stop_tick_.load());
}

void Playback::await_heard(std::uint64_t tick) {
  TickDriver& d = driver_ ? *driver_ : default_driver();
  if (ticks_run_.load() > 0) d.await_heard(tick);
}

// Arms `want` so the tick raises the signal when `done` may have become true,
// and sleeps until it does. The flag is set before `done` is checked, so a
// tick in between is not missed.
template <class Done>
void Playback::wait_for(std::atomic<bool>& want, Done done) {
  TickDriver& d = driver_ ? *driver_ : default_driver();
  for (;;) {
    const std::uint32_t seen = signal_.load();
    want.store(true);
    if (done()) break;
    d.await(signal_, seen);
  }
  want.store(false);
}

void Playback::raise_signal() noexcept {
  signal_.fetch_add(1);
  signal_.notify_all();
}

std::uint16_t Playback::tick() noexcept {
  if (!running_.load(std::memory_order_relaxed)) {
    ticks_run_.fetch_add(1);
    return speaker_off;
  }
  std::uint16_t left = ticks_left_.load(std::memory_order_relaxed);
  bool took = false;
  bool stopped = false;
  if (left != 0 && --left != 0) {
    ticks_left_.store(left);
  } else if (used_.load(std::memory_order_acquire) == 0) {
    // The waiting count is left alone: a request being queued right now may
    // already have raised it. Start and stop hold the tick off, so running
    // cannot be set again between the empty test and this store.
    ticks_left_.store(0);
    running_.store(false);
    sounding_ = speaker_off;
    stopped = true;
  } else {
    std::uint8_t bytes[entry_size];
    for (std::uint8_t& b : bytes) {
      b = ring_[read_pos_];
      read_pos_ = (read_pos_ + 1) % ring_size;
    }
    used_.fetch_sub(entry_size, std::memory_order_release);
    if (bytes[0] == 1) waiting_.fetch_sub(1);
    ticks_left_.store(static_cast<std::uint16_t>(bytes[1] | bytes[2] << 8));
    sounding_ = static_cast<std::uint16_t>(bytes[3] | bytes[4] << 8);
    took = true;
  }
  const std::uint64_t index = ticks_run_.fetch_add(1);
  const bool busy = busy_now();
  // Only the first idle moment after the last request counts: later ones,
  // between the last note and its tail, would make a late waiter return late.
  if (was_busy_ && !busy && idle_tick_.load() < idle_after_.load()) idle_tick_.store(index);
  was_busy_ = busy;
  if (stopped) stop_tick_.store(index);

  bool wake = false;
  if (want_idle_.load() && !busy) wake |= want_idle_.exchange(false);
  if (took && want_room_.load()) wake |= want_room_.exchange(false);
  if (stopped) {
    if (want_room_.load()) wake |= want_room_.exchange(false);
    if (want_stop_.load()) wake |= want_stop_.exchange(false);
  }
  if (wake) raise_signal();
  return sounding_;
}

}  // namespace music
