#include "platform/sound/alsa_output.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "platform/libraries/alsa_calls.h"
#include "platform/session.h"
#include "platform/sound/audio_render.h"
#include "platform/sound/heard_time.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// What the card queues in all: three buffers, as SDL lays out an ALSA device.
constexpr unsigned latency_us = 3 * buffer_frames * 1'000'000u / sample_rate;
// The writer looks up from a wait for room this often, so a close never waits
// on the card for longer.
constexpr int wait_ms = 50;
// A card that takes no samples for this long while playback runs has stalled
// (a sound server behind ALSA's pulse plugin that stopped answering, a card
// whose interrupts stopped): the ticks go on in silence on the steady clock.
constexpr auto stall_limit = std::chrono::milliseconds(100);
// The same before a stream has said its delay (just opened, or prepared after
// a stop): a sink behind the pulse plugin waking up takes its first samples
// up to 1.8 s after the start here.
constexpr auto start_stall_limit = std::chrono::milliseconds(2500);
// How long a close waits for the writer's last call into ALSA before leaving
// it to the writer's thread.
constexpr auto last_close_limit = std::chrono::milliseconds(250);
// How long a start waits for the card to open before going on without it.
constexpr auto open_limit = std::chrono::milliseconds(500);

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// The card and its writer, shared between the output and the writer's
// thread: a call into ALSA that a stalled card holds without end is left to
// that thread when the output closes, and the thread closes the card when the
// call returns. Once quit_ is set the writer touches nothing but this and
// the card, so playback may be gone by then.
class Card final : public music::TickDriver {
 public:
  Card(music::Playback& playback, snd_pcm_t* pcm)
      : playback_(playback), renderer_(playback), pcm_(pcm) {}

  // Main thread. Throws std::system_error when the threads cannot be had.
  // Neither thread takes a signal: the main thread's handlers restore the
  // screen.
  void start(const std::shared_ptr<Card>& self);
  void close();

  // The writer renders under the mutex and writes outside it.
  void hold() override { mutex_.lock(); }
  void release() override { mutex_.unlock(); }
  void started() override {
    {
      std::lock_guard lock(mutex_);
      idle_since_ = renderer_.frames_rendered();
      ++starts_;
      // A tune never runs on the silence of the one before: the timekeeper
      // takes the ticks up again (if it must) from this start.
      silent_ = false;
      // The card has the stall limit from here to take its first samples.
      progress_at_ = Clock::now();
      start_ns_ = now_ns();
      start_frames_ = renderer_.frames_rendered();
      if (stopped_) {
        stopped_ = false;
        // The card was stopped and its queue dropped: a fresh stream.
        heard_.restart();
      }
    }
    wake_.notify_all();
  }
  std::optional<TimePoint> heard_at(std::uint64_t tick) override {
    const std::int64_t origin = origin_ns_.load(std::memory_order_acquire);
    return Clock::time_point(std::chrono::nanoseconds(origin + frames_to_ns(tick_start_sample(tick))));
  }

 private:
  enum class Wrote { all, abandoned, gone };
  void run();
  void keep_time();
  void silent_buffer();
  // A card that plays nothing more: stopped while idle, or stalled.
  bool quiet_now() {
    std::lock_guard lock(mutex_);
    return stopped_ || stalled_;
  }
  Wrote write(const float* data, snd_pcm_uframes_t frames, std::uint64_t first);

  music::Playback& playback_;
  ToneRenderer renderer_;  // under mutex_
  snd_pcm_t* pcm_;         // the writer's alone once it runs
  std::mutex mutex_;
  std::condition_variable wake_;
  bool quit_ = false;      // under mutex_
  bool finished_ = false;  // under mutex_: the writer has closed the card
  bool stopped_ = false;   // under mutex_: the card stopped while playback is idle
  // Under mutex_: the card took no samples for the stall limit; the writer
  // starts its stream afresh once the card takes samples again.
  bool stalled_ = false;
  bool silent_ = false;  // under mutex_: the timekeeper renders, into nowhere
  Clock::time_point progress_at_{};  // under mutex_: the writer's last buffer, or a start
  std::int64_t start_ns_ = 0;        // under mutex_: the last start, and the
  std::uint64_t start_frames_ = 0;   // frames rendered by then
  std::uint64_t idle_since_ = 0;     // under mutex_
  std::uint64_t starts_ = 0;         // under mutex_: playback's starts so far
  HeardTime heard_;                  // under mutex_
  std::thread writer_;
  std::thread timekeeper_;
  // Steady-clock time (ns) at which the renderer's sample 0 was (or would
  // have been) heard, as heard_ has it after the last write; in silence,
  // sample f is due at origin + f frames.
  std::atomic<std::int64_t> origin_ns_{0};
  std::atomic<std::uint64_t> writes_{0};
  std::atomic<std::uint64_t> rendered_{0};
};

class AlsaOutput final : public AudioOutput {
 public:
  AlsaOutput(music::Playback& playback, snd_pcm_t* pcm)
      : playback_(playback), card_(std::make_shared<Card>(playback, pcm)) {}
  ~AlsaOutput() override { close(); }
  void start() {
    card_->start(card_);
    started_ = true;
    playback_.attach(card_.get());
  }
  void close() override {
    if (closed_) return;
    closed_ = true;
    card_->close();
    if (started_) playback_.attach(nullptr);
  }
  bool has_sound() const override { return true; }
  std::string driver() const override { return "alsa direct"; }
  music::TickDriver& ticks() override { return *card_; }

 private:
  music::Playback& playback_;
  std::shared_ptr<Card> card_;
  bool started_ = false;
  bool closed_ = false;
};

void Card::start(const std::shared_ptr<Card>& self) {
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    writer_ = std::thread([self] { self->run(); });
    timekeeper_ = std::thread([this] { keep_time(); });
  } catch (const std::system_error&) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (writer_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        quit_ = true;
      }
      wake_.notify_all();
      writer_.join();  // it has only just started: nothing holds it yet
    }
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void Card::close() {
  if (!writer_.joinable()) {
    if (pcm_ != nullptr) alsa().snd_pcm_close(pcm_);  // never started
    pcm_ = nullptr;
    return;
  }
  // The stop steps have run: the tone fades out at the next tick boundary.
  // Two more buffers carry the fade to the card, and it is heard before the
  // card goes (each wait with its limit).
  const std::uint64_t seen = writes_.load();
  const auto give_up = Clock::now() + std::chrono::milliseconds(250);
  while (writes_.load() < seen + 2 && Clock::now() < give_up && !quiet_now())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!quiet_now()) {
    const auto end = Clock::time_point(std::chrono::nanoseconds(
        origin_ns_.load() + frames_to_ns(rendered_.load())));
    std::this_thread::sleep_until(std::min(end, Clock::now() + std::chrono::milliseconds(250)));
  }
  std::unique_lock lock(mutex_);
  quit_ = true;
  wake_.notify_all();
  lock.unlock();
  timekeeper_.join();
  lock.lock();
  const bool done = wake_.wait_for(lock, last_close_limit, [this] { return finished_; });
  lock.unlock();
  if (done) {
    writer_.join();
  } else {
    writer_.detach();  // held by a card that takes nothing: it closes the card itself
  }
}

// The writer's thread: renders a buffer with the ticks on the way, writes it
// as the card makes room, and after a second with playback stopped stops the
// card until the next start. At its end it closes the card.
void Card::run() {
  float buffer[buffer_frames];
  std::unique_lock lock(mutex_);
  while (!quit_) {
    if (stalled_) {
      // The card takes samples again after a stall: what it still holds and
      // what was written before are thrown away, and a fresh stream starts
      // from the ticks the silence has reached.
      lock.unlock();
      alsa().snd_pcm_drop(pcm_);
      alsa().snd_pcm_prepare(pcm_);
      lock.lock();
      stalled_ = false;
      silent_ = false;
      heard_.restart();
      progress_at_ = Clock::now();
      continue;
    }
    if (stopped_) {
      wake_.wait(lock, [this] { return quit_ || !stopped_; });
      if (quit_) break;
      // Off the lock: a start that queues its tune need not wait for the card.
      lock.unlock();
      alsa().snd_pcm_prepare(pcm_);
      lock.lock();
      continue;
    }
    const std::uint64_t first = renderer_.frames_rendered();
    renderer_.render(buffer, buffer_frames);
    progress_at_ = Clock::now();
    const bool idle = !playback_.running() && renderer_.frames_rendered() - idle_since_ > idle_frames;
    lock.unlock();
    const Wrote wrote = write(buffer, buffer_frames, first);
    lock.lock();
    if (quit_) break;
    if (!stalled_) {
      rendered_.store(first + buffer_frames, std::memory_order_release);
      writes_.fetch_add(1, std::memory_order_release);
    }
    if (wrote == Wrote::gone) break;  // the card is gone: what is queued is heard, then nothing
    if (wrote == Wrote::all && idle && !playback_.running()) {
      // Off the lock, as a stalled card may hold the drop.
      const std::uint64_t starts = starts_;
      lock.unlock();
      alsa().snd_pcm_drop(pcm_);
      lock.lock();
      if (quit_) break;
      if (starts_ == starts) {
        stopped_ = true;
      } else {
        // A start came meanwhile: the card plays it on a fresh stream.
        lock.unlock();
        alsa().snd_pcm_prepare(pcm_);
        lock.lock();
        heard_.restart();
      }
    }
  }
  lock.unlock();
  // The card goes here, on the writer's thread, as a close through a stalled
  // card may never return.
  alsa().snd_pcm_drop(pcm_);
  alsa().snd_pcm_close(pcm_);
  pcm_ = nullptr;
  lock.lock();
  finished_ = true;
  wake_.notify_all();
}

// Writer's thread, mutex_ not held. Writes `frames` from `first` on, noting
// first when ALSA says the next frame written is heard. Abandoned once the
// card has stalled and takes samples again (or at a close); gone when the
// card cannot be written to any more.
Card::Wrote Card::write(const float* data, snd_pcm_uframes_t frames, std::uint64_t first) {
  bool read = false;
  while (frames > 0) {
    {
      std::lock_guard lock(mutex_);
      if (quit_) return Wrote::abandoned;
    }
    const int ready = alsa().snd_pcm_wait(pcm_, wait_ms);
    if (ready < 0) {
      if (alsa().snd_pcm_recover(pcm_, ready, 1) < 0) return Wrote::gone;
      continue;
    }
    if (ready == 0) continue;
    {
      std::lock_guard lock(mutex_);
      if (quit_ || stalled_) return Wrote::abandoned;
    }
    // The delay counts from a running stream only: before the card starts
    // (its queue filling) the frames are not on their way yet.
    snd_pcm_sframes_t delay = 0;
    if (!read && alsa().snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING &&
        alsa().snd_pcm_delay(pcm_, &delay) == 0) {
      read = true;
      const std::uint64_t next = first;
      std::lock_guard lock(mutex_);
      if (quit_ || stalled_) return Wrote::abandoned;
      heard_.reading(next, frames_to_ns(static_cast<std::uint64_t>(delay < 0 ? 0 : delay)), now_ns());
      origin_ns_.store(heard_.origin_ns(), std::memory_order_release);
    }
    const snd_pcm_sframes_t n = alsa().snd_pcm_writei(pcm_, data, frames);
    if (n == -EAGAIN) continue;
    if (n < 0) {
      // An underrun: the card starts afresh, and so does what it says.
      if (alsa().snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) return Wrote::gone;
      std::lock_guard lock(mutex_);
      heard_.restart();
      continue;
    }
    data += n;
    first += static_cast<std::uint64_t>(n);
    frames -= static_cast<snd_pcm_uframes_t>(n);
  }
  return Wrote::all;
}

// The timekeeper's thread: while playback runs, watches that the writer
// renders a buffer within the stall limit; when it does not, runs the ticks
// in silence from when the last written sample was due (from the start, when
// the card never said), until playback stops or the card takes samples again.
void Card::keep_time() {
  std::unique_lock lock(mutex_);
  while (!quit_) {
    if (!playback_.running()) {
      silent_ = false;
      wake_.wait(lock);  // until a start (or the close)
      continue;
    }
    if (!silent_) {
      // A card still stalled from before this start is not waited on again.
      const auto limit = progress_at_ + (heard_.known() ? stall_limit : start_stall_limit);
      if (!stalled_ && Clock::now() < limit) {
        wake_.wait_until(lock, limit);
        continue;
      }
      // The later of when the card last had the next sample due and, for a
      // card stalled before this start (or one that never said), the start.
      origin_ns_.store(std::max(origin_ns_.load(), start_ns_ - frames_to_ns(start_frames_)),
                       std::memory_order_release);
      stalled_ = true;
      silent_ = true;
    }
    silent_buffer();
    const auto next = Clock::time_point(std::chrono::nanoseconds(
        origin_ns_.load() + frames_to_ns(renderer_.frames_rendered()) - frames_to_ns(buffer_frames)));
    wake_.wait_until(lock, std::max(next, Clock::now() + std::chrono::milliseconds(1)));
  }
}

// Under mutex_: renders into nowhere what is due within the next buffer, so
// the ticks that end a wait run ahead of their moment and the wait sleeps to
// it, as with a card.
void Card::silent_buffer() {
  const std::int64_t origin = origin_ns_.load(std::memory_order_acquire);
  renderer_.render_silently_until(now_ns() + frames_to_ns(buffer_frames) - origin);
  rendered_.store(renderer_.frames_rendered(), std::memory_order_release);
  writes_.fetch_add(1, std::memory_order_release);
}

// The card's open, made on a thread of its own: through ALSA's pulse plugin
// on a server that took the connection and stopped answering (or a plugin
// whose file does not open) it may never return. Shared with that thread,
// which closes a card opened after the start gave up on it.
struct Opening {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;       // under mutex
  bool given_up = false;   // under mutex
  snd_pcm_t* pcm = nullptr;  // under mutex: the card, when it opened in time
};

snd_pcm_t* open_and_set(const std::string& device) {
  snd_pcm_t* pcm = nullptr;
  // Not blocking: a busy card answers at once rather than holding the start.
  if (alsa().snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
    return nullptr;
  if (alsa().snd_pcm_set_params(pcm, SND_PCM_FORMAT_FLOAT, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                                sample_rate, 1, latency_us) < 0) {
    alsa().snd_pcm_close(pcm);
    return nullptr;
  }
  return pcm;
}

// Null when the card does not open, or not within open_limit.
snd_pcm_t* open_card(const char* device) {
  auto opening = std::make_shared<Opening>();
  std::thread opener;
  {
    // A plugin may start threads of its own here (ALSA's pulse plugin, its
    // mainloop): they leave the ending signals to the main thread.
    HoldSignals hold;
    try {
      opener = std::thread([opening, name = std::string(device)] {
        snd_pcm_t* pcm = open_and_set(name);
        std::lock_guard lock(opening->mutex);
        if (opening->given_up) {
          if (pcm != nullptr) alsa().snd_pcm_close(pcm);
        } else {
          opening->pcm = pcm;
        }
        opening->done = true;
        opening->done_cv.notify_all();
      });
    } catch (const std::system_error&) {
      return open_and_set(device);  // no thread to be had: opened here, unbounded
    }
  }
  std::unique_lock lock(opening->mutex);
  if (!opening->done_cv.wait_for(lock, open_limit, [&] { return opening->done; })) {
    opening->given_up = true;
    lock.unlock();
    opener.detach();  // held by the card: it closes what it opens late
    return nullptr;
  }
  lock.unlock();
  opener.join();
  return opening->pcm;
}

}  // namespace

std::unique_ptr<AudioOutput> open_alsa_output(music::Playback& playback, const char* device) {
  if (alsa_library() == nullptr) return nullptr;
  snd_pcm_t* pcm = open_card(device);
  if (pcm == nullptr) return nullptr;
  auto out = std::make_unique<AlsaOutput>(playback, pcm);
  try {
    out->start();
  } catch (const std::system_error&) {
    return nullptr;  // closes the card
  }
  return out;
}

}  // namespace platform
