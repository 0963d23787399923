#include "platform/sound/alsa_output.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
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

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

class AlsaOutput final : public AudioOutput, public music::TickDriver {
 public:
  AlsaOutput(music::Playback& playback, snd_pcm_t* pcm)
      : playback_(playback), renderer_(playback), pcm_(pcm) {}
  ~AlsaOutput() override { close(); }

  // Throws std::system_error when the writer's thread cannot be had. The
  // writer takes no signal: the main thread's handlers restore the screen.
  void start() {
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
      writer_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      pthread_sigmask(SIG_SETMASK, &before, nullptr);
      throw;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    playback_.attach(this);
  }
  void close() override;
  bool has_sound() const override { return true; }
  std::string driver() const override { return "alsa direct"; }
  music::TickDriver& ticks() override { return *this; }

  // The writer renders under the mutex and writes outside it.
  void hold() override { mutex_.lock(); }
  void release() override { mutex_.unlock(); }
  void started() override {
    {
      std::lock_guard lock(mutex_);
      idle_since_ = renderer_.frames_rendered();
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
  void run();
  bool stopped_now() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }
  bool write(const float* data, snd_pcm_uframes_t frames, std::uint64_t first);

  music::Playback& playback_;
  ToneRenderer renderer_;  // under mutex_
  snd_pcm_t* pcm_;         // the writer's alone until it is joined
  std::mutex mutex_;
  std::condition_variable wake_;
  bool quit_ = false;     // under mutex_
  bool stopped_ = false;  // under mutex_: the card stopped while playback is idle
  std::uint64_t idle_since_ = 0;  // under mutex_
  HeardTime heard_;               // under mutex_
  std::thread writer_;
  // Steady-clock time (ns) at which the renderer's sample 0 was (or would
  // have been) heard, as heard_ has it after the last write.
  std::atomic<std::int64_t> origin_ns_{0};
  std::atomic<std::uint64_t> writes_{0};
  std::atomic<std::uint64_t> rendered_{0};
};

void AlsaOutput::close() {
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
  while (writes_.load() < seen + 2 && Clock::now() < give_up && !stopped_now())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto end = Clock::time_point(std::chrono::nanoseconds(
      origin_ns_.load() + frames_to_ns(rendered_.load())));
  std::this_thread::sleep_until(std::min(end, Clock::now() + std::chrono::milliseconds(250)));
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  writer_.join();
  alsa().snd_pcm_drop(pcm_);
  alsa().snd_pcm_close(pcm_);
  pcm_ = nullptr;
  playback_.attach(nullptr);
}

// The writer's thread: renders a buffer with the ticks on the way, writes it
// as the card makes room, and after a second with playback stopped stops the
// card until the next start.
void AlsaOutput::run() {
  float buffer[buffer_frames];
  std::unique_lock lock(mutex_);
  while (!quit_) {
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
    const bool idle = !playback_.running() && renderer_.frames_rendered() - idle_since_ > idle_frames;
    lock.unlock();
    const bool written = write(buffer, buffer_frames, first);
    rendered_.store(first + buffer_frames, std::memory_order_release);
    writes_.fetch_add(1, std::memory_order_release);
    lock.lock();
    if (!written) break;  // the card is gone: what is queued is heard, then nothing
    if (idle && !playback_.running()) {
      alsa().snd_pcm_drop(pcm_);
      stopped_ = true;
    }
  }
}

// Writer's thread, mutex_ not held. Writes `frames` from `first` on, noting
// first when ALSA says the next frame written is heard. False when the card
// cannot be written to any more.
bool AlsaOutput::write(const float* data, snd_pcm_uframes_t frames, std::uint64_t first) {
  bool read = false;
  while (frames > 0) {
    {
      std::lock_guard lock(mutex_);
      if (quit_) return true;
    }
    const int ready = alsa().snd_pcm_wait(pcm_, wait_ms);
    if (ready < 0) {
      if (alsa().snd_pcm_recover(pcm_, ready, 1) < 0) return false;
      continue;
    }
    if (ready == 0) continue;
    // The delay counts from a running stream only: before the card starts
    // (its queue filling) the frames are not on their way yet.
    snd_pcm_sframes_t delay = 0;
    if (!read && alsa().snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING &&
        alsa().snd_pcm_delay(pcm_, &delay) == 0) {
      read = true;
      const std::uint64_t next = first;
      std::lock_guard lock(mutex_);
      heard_.reading(next, frames_to_ns(static_cast<std::uint64_t>(delay < 0 ? 0 : delay)), now_ns());
      origin_ns_.store(heard_.origin_ns(), std::memory_order_release);
    }
    const snd_pcm_sframes_t n = alsa().snd_pcm_writei(pcm_, data, frames);
    if (n == -EAGAIN) continue;
    if (n < 0) {
      // An underrun: the card starts afresh, and so does what it says.
      if (alsa().snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) return false;
      std::lock_guard lock(mutex_);
      heard_.restart();
      continue;
    }
    data += n;
    first += static_cast<std::uint64_t>(n);
    frames -= static_cast<snd_pcm_uframes_t>(n);
  }
  return true;
}

}  // namespace

std::unique_ptr<AudioOutput> open_alsa_output(music::Playback& playback) {
  if (alsa_library() == nullptr) return nullptr;
  snd_pcm_t* pcm = nullptr;
  {
    // A plugin may start threads of its own here (ALSA's pulse plugin, its
    // mainloop): they leave the ending signals to the main thread.
    HoldSignals hold;
    // Not blocking: a busy card answers at once rather than holding the start.
    if (alsa().snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
      return nullptr;
    if (alsa().snd_pcm_set_params(pcm, SND_PCM_FORMAT_FLOAT, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                                  sample_rate, 1, latency_us) < 0) {
      alsa().snd_pcm_close(pcm);
      return nullptr;
    }
  }
  auto out = std::make_unique<AlsaOutput>(playback, pcm);
  try {
    out->start();
  } catch (const std::system_error&) {
    return nullptr;  // closes the card
  }
  return out;
}

}  // namespace platform
