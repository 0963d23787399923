#include "platform/sound/keeper.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "music/tick_clock.h"
#include "platform/session.h"

namespace platform {

namespace {

// Tick k of a grid, in nanoseconds from its start.
std::chrono::steady_clock::duration tick_offset(std::uint64_t k) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::nanoseconds(music::tick_start(k, 1'000'000'000)));
}

}  // namespace

Keeper::Keeper(music::Playback& playback, bool ticking, std::function<void()> chore,
               std::chrono::milliseconds watch)
    : playback_(playback), chore_(std::move(chore)), watch_(watch), ticking_(ticking) {
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  origin_ = Clock::now();
  try {
    HoldSignals hold;  // the thread, and any it starts, leaves them to the main thread
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    ::close(wake_fd_);
    throw;
  }
}

Keeper::~Keeper() {
  stop();
  ::close(wake_fd_);
}

void Keeper::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake();
  thread_.join();
}

void Keeper::start_ticking() {
  {
    std::lock_guard lock(mutex_);
    ticking_ = true;
    restart_ = true;
  }
  wake();
}

void Keeper::stop_ticking() {
  std::lock_guard lock(mutex_);
  ticking_ = false;
}

void Keeper::ask() noexcept {
  asked_.store(true, std::memory_order_release);
  wake();
}

void Keeper::wake() noexcept {
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t w = ::write(wake_fd_, &one, sizeof one);
}

// Under mutex_. Nothing can be heard, so the ticks need not run one by one:
// the thread sleeps until the next tick that can matter to a wait (the last
// tick of the sounding entry, when the idle moment may come, and the entry
// boundary after it) and then runs every tick due by then, each on its exact
// index.
Keeper::Clock::time_point Keeper::tick_due() {
  if (restart_) {
    restart_ = false;
    origin_ = Clock::now();
    ticks_ = 0;
  }
  if (!ticking_ || !playback_.running()) return Clock::time_point::max();
  const Clock::time_point now = Clock::now();
  while (playback_.running() && origin_ + tick_offset(ticks_ + 1) <= now) {
    ++ticks_;
    playback_.tick();
  }
  if (!playback_.running()) return Clock::time_point::max();
  const std::uint16_t left = playback_.ticks_left();
  return origin_ + tick_offset(ticks_ + (left >= 2 ? left - 1u : 1u));
}

void Keeper::run() {
  std::unique_lock lock(mutex_);
  Clock::time_point watch_due = Clock::time_point::max();
  while (!quit_) {
    Clock::time_point due = tick_due();
    lock.unlock();
    const bool watching = watch_.count() > 0 && playback_.running();
    if (!watching) watch_due = Clock::time_point::max();
    const bool watch_now = watching && Clock::now() >= watch_due;
    if (watch_now || asked_.exchange(false, std::memory_order_acquire)) {
      if (watching) watch_due = Clock::now() + watch_;
      // Without the lock: the chore takes its output's locks, and the main
      // thread takes those before this one.
      if (chore_) chore_();
    } else {
      pollfd p{wake_fd_, POLLIN, 0};
      timespec wait{};
      const timespec* timeout = nullptr;
      due = std::min(due, watch_due);
      if (due != Clock::time_point::max()) {
        const auto left = std::max(due - Clock::now(), Clock::duration::zero());
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        wait = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        timeout = &wait;
      }
      if (ppoll(&p, 1, timeout, nullptr) > 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] ssize_t r = ::read(wake_fd_, &count, sizeof count);
      }
    }
    lock.lock();
  }
}

}  // namespace platform
