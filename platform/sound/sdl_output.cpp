#include "platform/sound/sdl_output.h"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/libraries/sdl_calls.h"
#include "platform/session.h"
#include "platform/sound/audio_render.h"
#include "platform/sound/keeper.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// buffers is what the common backends queue ahead of the speaker.
constexpr int latency_frames = 2 * buffer_frames;


// A start waits this long for the device to open again (a few milliseconds
// on a live server or card); then the tune goes on in silence on the clock.
constexpr auto reopen_limit = std::chrono::milliseconds(100);
// The end waits this long for the device's last close.
constexpr auto last_close_limit = std::chrono::milliseconds(250);
// While a tune plays, the keeper looks this often whether the device's
// callback still comes; a device whose callback has not come for the limit
// is given up on (SDL's audio thread held by a server that stopped
// answering). Its first callbacks may wait for a sink that wakes up.
constexpr auto stall_watch = std::chrono::milliseconds(50);
constexpr auto stall_limit = std::chrono::milliseconds(250);
constexpr auto start_stall_limit = std::chrono::milliseconds(2500);
constexpr std::uint64_t settled_callbacks = 8;

void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}
void quiet_sdl(void*, int, SDL_LogPriority, const char*) {}

// The device's opens and closes between tunes, which a sound server that
// took the connection and stopped answering holds without end (SDL's
// pulseaudio driver, or its alsa driver through ALSA's pulse plugin), made
// one after another on a thread of their own: neither the drill nor the
// keeper's clock waits on them for longer than a time limit. Shared with that
// thread, which may outlive the output: a call still held when the drill ends
// is left to it. A device opens paused and is closed paused, so SDL calls
// back into the output only while the output has it.
struct DeviceCalls {
  std::mutex mutex;
  std::condition_variable changed;
  SDL_AudioSpec want{};
  // Under mutex.
  bool open_asked = false;
  bool opening = false;          // asked and not yet returned
  SDL_AudioDeviceID opened = 0;  // opened (paused) and not yet taken
  std::vector<SDL_AudioDeviceID> to_close;
  bool quit = false;             // the output is gone: whatever opens now is closed
  bool finished = false;         // the thread is at its end
  Keeper* keeper = nullptr;      // asked to take a device that opened late
};

void make_device_calls(const std::shared_ptr<DeviceCalls>& calls) {
  std::unique_lock lock(calls->mutex);
  for (;;) {
    calls->changed.wait(lock, [&] {
      return calls->quit || calls->open_asked || !calls->to_close.empty();
    });
    if (!calls->to_close.empty()) {
      const SDL_AudioDeviceID device = calls->to_close.back();
      calls->to_close.pop_back();
      lock.unlock();
      sdl().SDL_CloseAudioDevice(device);  // joins that device's audio thread
      lock.lock();
    } else if (calls->open_asked) {
      calls->open_asked = false;
      SDL_AudioSpec want = calls->want;
      SDL_AudioSpec have{};
      lock.unlock();
      const SDL_AudioDeviceID device = sdl().SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
      lock.lock();
      calls->opening = false;
      if (device != 0 && calls->quit) {
        calls->to_close.push_back(device);
      } else if (device != 0) {
        calls->opened = device;
        if (calls->keeper != nullptr) calls->keeper->ask();
      }
    } else {
      break;  // quit, with nothing left to close
    }
    calls->changed.notify_all();
  }
  // An open that failed left SDL's error text in storage SDL keeps for this
  // thread, which only SDL's own threads free on their way out.
  lock.unlock();
  sdl().SDL_TLSCleanup();
  lock.lock();
  calls->finished = true;
  calls->changed.notify_all();
}

// Ticks on the device's callback thread, held off by SDL's device lock.
//
// An open SDL device streams silence between tunes, and pausing it does not
// stop SDL's audio thread. So once playback has been stopped for a second the
// device is closed (released), and the next start opens it again. The same
// renderer goes on across the device's sessions: its sample count and tick
// grid continue where they stopped, so the tick-to-sample mapping holds. When
// the device cannot be had again, or not within reopen_limit, the keeper runs
// the ticks on the steady clock in silence with the same period until the
// device opens or playback stops, and the next start tries the device again.
// One keeper thread does both: it lets the idle device go when the callback
// asks, and ticks while the device is away, also when a server that stopped
// answering holds SDL's audio thread in the middle of a tune. The opens and
// closes themselves are made on the device calls' thread (DeviceCalls).
class DeviceOutput final : public AudioOutput, public music::TickDriver {
 public:
  DeviceOutput(music::Playback& playback) : playback_(playback), renderer_(playback) {}

  // Main thread.
  bool open() {
    // The device is let go when idle only with the keeper at hand, which
    // closes it and stands in when it cannot be had again. Without one it
    // stays open and streams, as it always did. The keeper is there before
    // the first callback looks for it.
    want_.freq = sample_rate;
    want_.format = AUDIO_F32SYS;
    want_.channels = 1;
    want_.samples = buffer_frames;
    want_.callback = &DeviceOutput::callback;
    want_.userdata = this;
    try {
      keeper_ = std::make_unique<Keeper>(
          playback_, false,
          [this] {
            take_late_device();
            release_if_idle();
            give_up_stalled_device();
          },
          stall_watch);
      calls_ = std::make_shared<DeviceCalls>();
      calls_->want = want_;
      calls_->keeper = keeper_.get();
      calls_->to_close.reserve(4);
      HoldSignals hold;  // the device's audio threads start on it
      device_calls_ = std::thread(make_device_calls, calls_);
      can_release_ = true;
    } catch (const std::system_error&) {
      // No keeper or no thread for the device's calls: the device stays open
      // for the run.
      calls_.reset();
    }
    if (!open_device()) {
      stop_keeper();
      stop_device_calls();
      return false;
    }
    // Open from here on: should memory run out below, the close that
    // follows lets the device and the threads go.
    open_ = true;
    const char* name = sdl().SDL_GetCurrentAudioDriver();
    driver_ = name ? name : "unknown";
    // The disk driver renders ahead of real time; nothing is waited on.
    real_time_ = driver_ != "disk";
    playback_.attach(this);
    return true;
  }
  ~DeviceOutput() override { close(); }

  // Main thread.
  void close() override {
    if (!open_) return;
    open_ = false;
    stop_keeper();
    if (calls_) {
      std::lock_guard lock(calls_->mutex);
      calls_->quit = true;
      calls_->keeper = nullptr;
      // One that opened after the keeper's last look.
      if (calls_->opened != 0) calls_->to_close.push_back(std::exchange(calls_->opened, 0));
      calls_->changed.notify_all();
    }
    if (device_ != 0) {
      // The stop steps have run: the tone fades out at the next tick boundary.
      // Two more buffers carry that fade to the device, and it is heard before
      // the device goes, so the end of the program cuts no tone with a click.
      const std::uint64_t seen = callbacks_.load();
      const auto give_up = Clock::now() + std::chrono::milliseconds(250);
      while (callbacks_.load() < seen + 2 && Clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (real_time_)
        std::this_thread::sleep_for(std::chrono::nanoseconds(frames_to_ns(latency_frames)));
      const SDL_AudioDeviceID device = std::exchange(device_, 0);
      if (calls_) {
        // Paused, it calls back no more, whether or not the close comes back.
        sdl().SDL_PauseAudioDevice(device, 1);
        std::lock_guard lock(calls_->mutex);
        calls_->to_close.push_back(device);
        calls_->changed.notify_all();
      } else {
        sdl().SDL_CloseAudioDevice(device);
      }
    }
    // Released, nothing sounds: there is no fade to wait for.
    playback_.attach(nullptr);
    bool calls_done = true;
    if (device_calls_.joinable()) {
      std::unique_lock lock(calls_->mutex);
      calls_done = calls_->changed.wait_for(lock, last_close_limit, [&] { return calls_->finished; });
      lock.unlock();
      if (calls_done) {
        device_calls_.join();
      } else {
        device_calls_.detach();  // held by a server that does not answer
      }
    }
    // With a device call still held inside SDL, SDL's audio is left as it is
    // for the end of the process.
    if (calls_done) sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  bool has_sound() const override { return true; }
  std::string driver() const override { return driver_; }
  music::TickDriver& ticks() override { return *this; }

  // Main thread (playback's start and stop). The mutex keeps the device from
  // being released or opened in between; then whatever ticks now is held off.
  void hold() override {
    mutex_.lock();
    if (device_ != 0) {
      sdl().SDL_LockAudioDevice(device_);
    } else if (on_clock_) {
      keeper_->hold();
    }
  }
  void release() override {
    if (device_ != 0) {
      sdl().SDL_UnlockAudioDevice(device_);
    } else if (on_clock_) {
      keeper_->release();
    }
    mutex_.unlock();
  }
  // Main thread.
  void started() override {
    std::lock_guard lock(mutex_);
    if (device_ != 0) {
      sdl().SDL_LockAudioDevice(device_);
      idle_since_ = renderer_.frames_rendered();
      release_pending_ = false;
      sdl().SDL_UnlockAudioDevice(device_);
      watch_device();
      return;
    }
    if (!can_release_) return;  // never released
    // Ticks the keeper ran are not in the renderer's grid: the device's
    // ticks are counted on from the renderer's own tick count.
    if (on_clock_) {
      tick_offset_.store(playback_.ticks_run() - renderer_.ticks_rendered(),
                         std::memory_order_release);
    }
    idle_since_ = renderer_.frames_rendered();
    release_pending_ = false;
    if (const SDL_AudioDeviceID device = reopen(); device != 0) {
      if (on_clock_) keeper_->stop_ticking();
      on_clock_ = false;
      device_ = device;
      callbacks_at_open_ = callbacks_.load(std::memory_order_acquire);
      sdl().SDL_PauseAudioDevice(device_, 0);
      watch_device();
    } else {
      // The tune goes on in silence on the clock; a device that opens later
      // takes over from the keeper (take_late_device).
      on_clock_ = true;
      keeper_->start_ticking();
    }
  }

  // Main thread.
  std::optional<TimePoint> heard_at(std::uint64_t tick) override {
    if (!real_time_ || on_clock_) return std::nullopt;
    const std::int64_t origin = origin_ns_.load(std::memory_order_acquire);
    const std::uint64_t offset = tick_offset_.load(std::memory_order_acquire);
    // A tick the keeper ran before the device came back is long past.
    if (tick < offset) return Clock::time_point{};
    const std::uint64_t k = tick - offset;
    const std::int64_t at = origin + frames_to_ns(tick_start_sample(k) + latency_frames);
    return Clock::time_point(std::chrono::nanoseconds(at));
  }

 private:
  void stop_keeper() {
    if (keeper_) keeper_->stop();
  }

  // Main thread, when the first open failed: nothing was asked of the device
  // calls' thread, so it ends at once.
  void stop_device_calls() {
    if (!device_calls_.joinable()) return;
    {
      std::lock_guard lock(calls_->mutex);
      calls_->quit = true;
      calls_->changed.notify_all();
    }
    device_calls_.join();
    calls_.reset();
  }

  // Main thread, at the first start, with no device open.
  bool open_device() {
    SDL_AudioSpec want = want_;
    SDL_AudioSpec have{};
    // SDL's audio thread starts here, and a driver's own (ALSA's pulse
    // plugin) may too: they leave the signals that end the drill to the main
    // thread, whose handler waits while they render the tone's fade.
    HoldSignals hold;
    const SDL_AudioDeviceID device = sdl().SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) return false;
    device_ = device;
    sdl().SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  // Main thread, under mutex_, at a start with the device let go: the device
  // opened again (paused), or 0 when it failed or is not open within
  // reopen_limit. An open still held from an earlier start is not waited on.
  SDL_AudioDeviceID reopen() {
    std::unique_lock lock(calls_->mutex);
    if (calls_->opened == 0 && !calls_->opening) {
      calls_->opening = true;
      calls_->open_asked = true;
      calls_->changed.notify_all();
      calls_->changed.wait_for(lock, reopen_limit, [&] { return !calls_->opening; });
    }
    return std::exchange(calls_->opened, 0);
  }

  // The keeper's thread, when a device opens after its start gave up waiting
  // (a server that answers again): the device takes the ticks over from the
  // clock, counted on from the renderer's own tick count.
  void take_late_device() {
    if (!calls_) return;
    std::lock_guard lock(mutex_);
    SDL_AudioDeviceID device = 0;
    {
      std::lock_guard calls(calls_->mutex);
      device = std::exchange(calls_->opened, 0);
    }
    if (device == 0) return;
    if (device_ != 0) {  // cannot happen: one open at a time, taken once
      close_later(device);
      return;
    }
    if (on_clock_) {
      // No clock tick runs meanwhile: this is the thread that runs them.
      keeper_->stop_ticking();
      tick_offset_.store(playback_.ticks_run() - renderer_.ticks_rendered(),
                         std::memory_order_release);
      on_clock_ = false;
    }
    idle_since_ = renderer_.frames_rendered();
    release_pending_ = false;
    device_ = device;
    callbacks_at_open_ = callbacks_.load(std::memory_order_acquire);
    watched_callbacks_ = callbacks_at_open_;
    progress_at_ = Clock::now();
    sdl().SDL_PauseAudioDevice(device_, 0);
  }

  // Main thread, under mutex_, with the device playing a start: the keeper
  // watches its callback from now on.
  void watch_device() {
    if (!calls_) return;  // no thread for the close of a device given up
    watched_callbacks_ = callbacks_.load(std::memory_order_acquire);
    progress_at_ = Clock::now();
    keeper_->ask();
  }

  // The keeper's thread, every stall_watch while playback runs: a device
  // whose callback has not come for its limit (SDL's audio thread held by a
  // server that stopped answering) is paused and its close handed on, and
  // the tune goes on in silence on the clock from now; the next start asks
  // for the device again.
  void give_up_stalled_device() {
    if (!calls_) return;
    std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    const std::uint64_t seen = callbacks_.load(std::memory_order_acquire);
    if (device_ == 0 || !real_time_ || !playback_.running() || seen != watched_callbacks_) {
      watched_callbacks_ = seen;
      progress_at_ = now;
      return;
    }
    const bool settled = seen - callbacks_at_open_ >= settled_callbacks;
    if (now - progress_at_ < (settled ? stall_limit : start_stall_limit)) return;
    sdl().SDL_PauseAudioDevice(device_, 1);  // waits out a callback under way
    close_later(std::exchange(device_, 0));
    on_clock_ = true;
    keeper_->start_ticking();
  }

  // A paused device's close, on the device calls' thread.
  void close_later(SDL_AudioDeviceID device) {
    std::lock_guard lock(calls_->mutex);
    calls_->to_close.push_back(device);
    calls_->changed.notify_all();
  }

  // Tick side: SDL's audio thread.
  static void callback(void* self, Uint8* stream, int bytes) {
    auto* out = static_cast<DeviceOutput*>(self);
    // When the first sample of this buffer starts on its way to the speaker.
    const std::int64_t now = Clock::now().time_since_epoch().count();
    out->origin_ns_.store(now - frames_to_ns(out->renderer_.frames_rendered()),
                          std::memory_order_release);
    out->renderer_.render(reinterpret_cast<float*>(stream),
                          bytes / static_cast<int>(sizeof(float)));
    out->callbacks_.fetch_add(1, std::memory_order_release);
    out->after_buffer();
  }

  // Tick side: counts the idle frames, and once playback has been stopped
  // for idle_frames asks the keeper (once) to let the device go.
  void after_buffer() noexcept {
    const std::uint64_t frames = renderer_.frames_rendered();
    if (playback_.running()) {
      idle_since_ = frames;
      release_pending_ = false;
    } else if (!release_pending_ && frames - idle_since_ >= idle_frames && can_release_) {
      release_pending_ = true;
      keeper_->ask();
    }
  }

  // The keeper's thread, when the callback asks: closes the device after
  // checking under the mutex (which a start takes too) that playback is
  // still stopped and has been for idle_frames.
  void release_if_idle() {
    std::lock_guard lock(mutex_);
    if (device_ == 0) return;
    sdl().SDL_LockAudioDevice(device_);
    const bool idle = !playback_.running() &&
                      renderer_.frames_rendered() - idle_since_ >= idle_frames;
    sdl().SDL_UnlockAudioDevice(device_);
    if (!idle) return;
    // Paused, the device calls back no more; its close, which a server that
    // stopped answering can hold, is made on the device calls' thread.
    sdl().SDL_PauseAudioDevice(device_, 1);
    close_later(std::exchange(device_, 0));
  }

  music::Playback& playback_;
  ToneRenderer renderer_;
  // Under mutex_ while the keeper runs: the keeper and started() change it,
  // hold(), release() and started() read it; open() sets it before the
  // keeper's first look and close() clears it after the keeper is joined.
  SDL_AudioDeviceID device_ = 0;
  bool on_clock_ = false;  // the keeper ticks: the device could not be had
  std::mutex mutex_;
  std::string driver_;
  bool real_time_ = true;
  bool open_ = false;
  bool can_release_ = false;  // set before the device first opens
  // Callback thread, or any thread holding the device lock or with the
  // device closed.
  std::uint64_t idle_since_ = 0;  // frames rendered when playback last ran
  bool release_pending_ = false;
  std::unique_ptr<Keeper> keeper_;
  SDL_AudioSpec want_{};
  std::shared_ptr<DeviceCalls> calls_;  // null when the device is never let go
  std::thread device_calls_;
  // Ticks run by the keeper: playback's tick index minus this is the
  // renderer's tick index.
  std::atomic<std::uint64_t> tick_offset_{0};
  // Steady-clock time (ns) at which sample 0 would have left in the callback.
  std::atomic<std::int64_t> origin_ns_{0};
  std::atomic<std::uint64_t> callbacks_{0};
  // Under mutex_: the callbacks seen when the device last opened, at the
  // keeper's last look, and when that count last moved.
  std::uint64_t callbacks_at_open_ = 0;
  std::uint64_t watched_callbacks_ = 0;
  Clock::time_point progress_at_{};
};

}  // namespace

// ALSA's messages go to an empty handler (loaded here first, so SDL's later
// dlopen shares the same library) and SDL's log to nothing.
bool load_sdl_quietly() {
  static const bool have_sdl = [] {
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    if (void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL)) {
      if (auto set = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler")))
        set(quiet_alsa);
      // Kept open for the run: the handler lives in the library.
    }
    if (sdl_library() == nullptr) return false;
    sdl().SDL_LogSetOutputFunction(quiet_sdl, nullptr);
    return true;
  }();
  return have_sdl;
}

std::unique_ptr<AudioOutput> open_sdl_output(music::Playback& playback, std::thread& quitting) {
  sdl().SDL_SetMainReady();
  sdl().SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  {
    HoldSignals hold;  // SDL's device watch starts here
    if (sdl().SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
  }
  const char* name = sdl().SDL_GetCurrentAudioDriver();
  // The dummy driver's pace is not a clock (it runs a few per cent fast).
  if (name && std::strcmp(name, "dummy") != 0) {
    auto device = std::make_unique<DeviceOutput>(playback);
    if (device->open()) return device;
  }
  // Shutting SDL's audio down joins its device-watch thread, which sleeps
  // 100 ms between probes: that wait is taken off the way to the first card.
  try {
    HoldSignals hold;
    quitting = std::thread([] { sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO); });
  } catch (const std::system_error&) {
    sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  return nullptr;
}

}  // namespace platform
