#include "music/playback.h"

#include "music/tick_clock.h"

namespace music {

namespace {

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
  // request; a tick that reads this number also sees the entry above.
  requests_.fetch_add(1, std::memory_order_release);
  return QueueResult::accepted;
}

void Playback::start() {
  TickDriver& d = driver();
  d.hold();
  const bool was_running = running_.exchange(true);
  d.release();
  if (!was_running) d.started();
}

void Playback::stop() {
  TickDriver& d = driver();
  d.hold();
  waiting_.store(0);
  ticks_left_.store(0);
  running_.store(false);
  read_pos_ = write_pos_;
  used_.store(0);
  sounding_ = speaker_off;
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

TickDriver& Playback::driver() { return driver_ ? *driver_ : default_driver(); }

// Both waits act on the tick the ticking side recorded for their condition and
// end when that tick is heard. A device renders hundreds of ticks in one go, so
// by the time the main thread looks, the one-tick idle moment is long past and
// the live state says busy again (the last note); it never decides anything.
void Playback::foreground_wait() {
  if (requests_.load() == waited_requests_ && busy_now()) {
    // A call that queued nothing while music plays. Made on the tick the last
    // wait returned on, it finds the busy query idle there and returns at
    // once. Later on it waits for the first idle moment from here: the one
    // recorded for the last request has been returned on already, so the call
    // counts as a request of its own and the tick records the next one.
    if (still_on_returned_tick()) return;
    requests_.fetch_add(1, std::memory_order_release);
  }
  const std::uint32_t last_request = requests_.load();
  waited_requests_ = last_request;
  auto recorded = [&] {
    return idle_requests_.load(std::memory_order_acquire) == last_request;
  };
  if (!recorded() && !busy_now()) {
    // Idle at the wait's first look and not since the last request (a single
    // note, a call that queued nothing). Idle means recorded or not yet made
    // busy by it, so this is the moment: nothing that plays comes earlier.
    if (recorded()) {
      return_on(idle_tick_.load());
    } else if (const std::uint64_t run = ticks_run_.load(); run > 0 && running_.load()) {
      return_on(run - 1);
    }
    return;
  }
  wait_for(want_idle_, recorded);
  return_on(idle_tick_.load());
}

void Playback::return_on(std::uint64_t tick) {
  await_heard(tick);
  returned_ = {.tick = tick, .ticks_run = ticks_run_.load()};
}

// Whether the main thread is still on the tick the last foreground wait
// returned on: the next tick is not heard yet or, where ticks are not heard
// in real time, no tick has run since.
bool Playback::still_on_returned_tick() {
  if (!returned_) return false;
  if (const std::optional<TickDriver::TimePoint> next = driver().heard_at(returned_->tick + 1)) {
    return std::chrono::steady_clock::now() < *next;
  }
  return ticks_run_.load() == returned_->ticks_run;
}

void Playback::wait_until_silent() {
  // Only the main thread starts playback, so once stopped it stays stopped.
  if (running_.load()) wait_for(want_stop_, [this] { return !running_.load(); });
  await_heard(stop_tick_.load());
}

void Playback::await_heard(std::uint64_t tick) {
  if (ticks_run_.load() == 0) return;
  TickDriver& d = driver();
  const std::optional<TickDriver::TimePoint> at = serve_ ? d.heard_at(tick) : std::nullopt;
  if (!at) return d.await_heard(tick);
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= *at) return;
    if (!serve_(std::chrono::ceil<std::chrono::milliseconds>(*at - now))) {
      return d.await_heard(tick);
    }
  }
}

// Arms `want` so the tick raises the signal when `done` may have become true,
// and blocks (serving keys and the screen, when it can) until it does. The flag
// is set before `done` is checked, so a tick in between is not missed.
template <class Done>
void Playback::wait_for(std::atomic<bool>& want, Done done) {
  TickDriver& d = driver();
  bool can_serve = static_cast<bool>(serve_);
  for (;;) {
    const std::uint32_t seen = signal_.load();
    want.store(true);
    if (done()) break;
    if (can_serve) can_serve = serve_(std::chrono::milliseconds::max());
    if (!can_serve) d.await(signal_, seen);
  }
  want.store(false);
}

void Playback::raise_signal() noexcept {
  signal_.fetch_add(1);
  signal_.notify_all();
  if (SignalWake* wake = signal_wake_.load(std::memory_order_acquire)) wake->wake();
}

std::uint16_t Playback::tick() noexcept {
  const std::uint32_t requests = requests_.load(std::memory_order_acquire);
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
  // Only the first idle moment after the last request counts: later ones,
  // between the last note and its tail, would make a late waiter return late.
  bool idle_recorded = false;
  if (!busy_now() && idle_requests_.load(std::memory_order_relaxed) != requests) {
    idle_tick_.store(index);
    idle_requests_.store(requests, std::memory_order_release);
    idle_recorded = true;
  }
  if (stopped) stop_tick_.store(index);

  bool wake = false;
  if (idle_recorded && want_idle_.load()) wake |= want_idle_.exchange(false);
  if (took && want_room_.load()) wake |= want_room_.exchange(false);
  if (stopped) {
    if (want_room_.load()) wake |= want_room_.exchange(false);
    if (want_stop_.load()) wake |= want_stop_.exchange(false);
  }
  if (wake) raise_signal();
  return sounding_;
}

}  // namespace music
