#include "platform/sound/audio.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "music/tick_clock.h"
#include "platform/libraries/alsa_calls.h"
#include "platform/sound/alsa_output.h"
#include "platform/sound/audio_render.h"
#include "platform/libraries/pulse_calls.h"
#include "platform/sound/pulse_output.h"
#include "platform/libraries/sdl_calls.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// SDL2 cannot tell how long the device takes to play a buffer; about two
// buffers is what the common backends queue ahead of the speaker.
constexpr int latency_frames = 2 * buffer_frames;

void quiet_sdl(void*, int, SDL_LogPriority, const char*) {}

// Library messages would garble the screen: ALSA's go to an empty handler
// (loaded here first, so SDL's later dlopen shares the same library) and
// SDL's log to nothing. Loads SDL; false when it is not there.
bool silence_libraries() {
  static const bool have_sdl = [] {
    alsa_library();
    if (sdl_library() == nullptr) return false;
    sdl().SDL_LogSetOutputFunction(quiet_sdl, nullptr);
    return true;
  }();
  return have_sdl;
}

// A driver named for SDL goes to SDL as asked; otherwise a sound server is
// asked first.
bool server_first(const SoundOptions& options) { return options.sdl_driver.empty(); }

// What opening the output will load, loaded ahead so the first start finds it
// in memory.
void load_sound_libraries(bool server) {
  if (server) {
    pulse_library();
    alsa_library();
  }
  silence_libraries();
}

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

// Ticks on the device's callback thread, held off by SDL's device lock.
//
// An open SDL device streams silence between tunes, and pausing it does not
// stop SDL's audio thread. So once playback has been stopped for a second the
// device is closed (released), and the next start opens it again. The same
// renderer goes on across the device's sessions: its sample count and tick
// grid continue where they stopped, so the tick-to-sample mapping holds. When
// the device cannot be had again, a standby steady-clock ticker runs the ticks
// in silence with the same period until playback stops, and the next start
// tries the device again.
class DeviceOutput final : public AudioOutput, public music::TickDriver {
 public:
  DeviceOutput(music::Playback& playback) : playback_(playback), renderer_(playback) {}

  bool open() {
    // The device is let go when idle only with both helpers at hand: the
    // thread that closes it and the ticker that stands in when it cannot be
    // had again. Without them it stays open and streams, as it always did.
    // Both are there before the first callback looks for them.
    try {
      standby_ = std::make_unique<ClockOutput>(playback_, std::thread{}, false);
      releaser_ = std::thread([this] { run_releaser(); });
      can_release_ = true;
    } catch (const std::system_error&) {
      stop_helpers();
    }
    if (!open_device()) {
      stop_helpers();
      return false;
    }
    const char* name = sdl().SDL_GetCurrentAudioDriver();
    driver_ = name ? name : "unknown";
    // The disk driver renders ahead of real time; nothing is waited on.
    real_time_ = driver_ != "disk";
    open_ = true;
    playback_.attach(this);
    return true;
  }
  ~DeviceOutput() override { close(); }

  void close() override {
    if (!open_) return;
    open_ = false;
    stop_helpers();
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
      sdl().SDL_CloseAudioDevice(device_);
      device_ = 0;
    }
    // Released, nothing sounds: there is no fade to wait for.
    playback_.attach(nullptr);
    sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  bool has_sound() const override { return true; }
  std::string driver() const override { return driver_; }
  music::TickDriver& ticks() override { return *this; }

  // The mutex keeps the device from being released or opened in between;
  // then whatever ticks now is held off.
  void hold() override {
    mutex_.lock();
    if (device_ != 0) {
      sdl().SDL_LockAudioDevice(device_);
    } else if (on_clock_) {
      standby_->hold();
    }
  }
  void release() override {
    if (device_ != 0) {
      sdl().SDL_UnlockAudioDevice(device_);
    } else if (on_clock_) {
      standby_->release();
    }
    mutex_.unlock();
  }
  void started() override {
    std::lock_guard lock(mutex_);
    if (device_ != 0) {
      sdl().SDL_LockAudioDevice(device_);
      idle_since_ = renderer_.frames_rendered();
      release_pending_ = false;
      sdl().SDL_UnlockAudioDevice(device_);
      return;
    }
    if (!can_release_) return;  // never released
    // Ticks the standby ran are not in the renderer's grid: the device's
    // ticks are counted on from the renderer's own tick count.
    if (on_clock_) {
      tick_offset_.store(playback_.ticks_run() - renderer_.ticks_rendered(),
                         std::memory_order_release);
    }
    idle_since_ = renderer_.frames_rendered();
    release_pending_ = false;
    if (open_device()) {
      if (on_clock_) standby_->stand_by();
      on_clock_ = false;
    } else {
      on_clock_ = true;
      standby_->started();
    }
  }

  std::optional<TimePoint> heard_at(std::uint64_t tick) override {
    if (!real_time_ || on_clock_) return std::nullopt;
    const std::int64_t origin = origin_ns_.load(std::memory_order_acquire);
    const std::uint64_t offset = tick_offset_.load(std::memory_order_acquire);
    // A tick the standby ran before the device came back is long past.
    if (tick < offset) return Clock::time_point{};
    const std::uint64_t k = tick - offset;
    const std::int64_t at = origin + frames_to_ns(tick_start_sample(k) + latency_frames);
    return Clock::time_point(std::chrono::nanoseconds(at));
  }

 private:
  void stop_helpers() {
    if (releaser_.joinable()) {
      quit_.store(true);
      release_asked_.fetch_add(1);
      release_asked_.notify_all();
      releaser_.join();
    }
    if (standby_) standby_->close();
  }

  bool open_device() {
    SDL_AudioSpec want{};
    want.freq = sample_rate;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = buffer_frames;
    want.callback = &DeviceOutput::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID device = sdl().SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) return false;
    device_ = device;
    sdl().SDL_PauseAudioDevice(device_, 0);
    return true;
  }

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

  // Callback thread: counts the idle frames, and once playback has been
  // stopped for idle_frames asks the releaser (once) to let the device go.
  void after_buffer() noexcept {
    const std::uint64_t frames = renderer_.frames_rendered();
    if (playback_.running()) {
      idle_since_ = frames;
      release_pending_ = false;
    } else if (!release_pending_ && frames - idle_since_ >= idle_frames && can_release_) {
      release_pending_ = true;
      release_asked_.fetch_add(1, std::memory_order_release);
      release_asked_.notify_one();
    }
  }

  // The releaser's thread: closes the device when asked, after checking under
  // the mutex (which a start takes too) that playback is still stopped and
  // has been for idle_frames.
  void run_releaser() {
    std::uint32_t seen = 0;
    for (;;) {
      release_asked_.wait(seen, std::memory_order_acquire);
      seen = release_asked_.load(std::memory_order_acquire);
      if (quit_.load()) return;
      std::lock_guard lock(mutex_);
      if (device_ == 0) continue;
      sdl().SDL_LockAudioDevice(device_);
      const bool idle = !playback_.running() &&
                        renderer_.frames_rendered() - idle_since_ >= idle_frames;
      sdl().SDL_UnlockAudioDevice(device_);
      if (!idle) continue;
      // Joins SDL's audio thread: no callback runs after this.
      sdl().SDL_CloseAudioDevice(device_);
      device_ = 0;
    }
  }

  music::Playback& playback_;
  ToneRenderer renderer_;
  // Under mutex_ while the releaser runs: the releaser and started() change
  // it, hold(), release() and started() read it; open() sets it before the
  // releaser's first look and close() clears it after the releaser is joined.
  SDL_AudioDeviceID device_ = 0;
  bool on_clock_ = false;  // the standby ticks: the device could not be had
  std::mutex mutex_;
  std::string driver_;
  bool real_time_ = true;
  bool open_ = false;
  bool can_release_ = false;  // set before the device first opens
  // Callback thread, or any thread holding the device lock or with the
  // device closed.
  std::uint64_t idle_since_ = 0;  // frames rendered when playback last ran
  bool release_pending_ = false;
  std::unique_ptr<ClockOutput> standby_;
  std::thread releaser_;
  std::atomic<std::uint32_t> release_asked_{0};
  std::atomic<bool> quit_{false};
  // Ticks run by the standby: playback's tick index minus this is the
  // renderer's tick index.
  std::atomic<std::uint64_t> tick_offset_{0};
  // Steady-clock time (ns) at which sample 0 would have left in the callback.
  std::atomic<std::int64_t> origin_ns_{0};
  std::atomic<std::uint64_t> callbacks_{0};
};

// Stands in for the output until playback first starts. Nothing ticks before
// then, so holding the ticks off needs nothing. The first start opens the real
// output, which attaches itself to playback in this one's place, and hands the
// start on to it.
class FirstStartOutput final : public AudioOutput, public music::TickDriver {
 public:
  FirstStartOutput(music::Playback& playback, std::function<void()> no_ticker, std::thread loading,
                   SoundOptions options)
      : playback_(playback),
        no_ticker_(std::move(no_ticker)),
        loading_(std::move(loading)),
        options_(std::move(options)) {
    playback_.attach(this);
  }
  ~FirstStartOutput() override { close(); }

  void close() override {
    if (closed_) return;
    closed_ = true;
    if (loading_.joinable()) loading_.join();
    if (real_) {
      real_->close();
    } else {
      playback_.attach(nullptr);
    }
  }
  bool has_sound() const override { return real_ && real_->has_sound(); }
  std::string driver() const override { return real_ ? real_->driver() : "not open yet"; }
  music::TickDriver& ticks() override { return real_ ? real_->ticks() : *this; }

  void started() override {
    if (closed_ || real_) return;
    if (loading_.joinable()) loading_.join();
    real_ = open_audio(playback_, options_);
    if (!real_) {
      playback_.attach(nullptr);
      no_ticker_();
      return;
    }
    real_->ticks().started();
  }

 private:
  music::Playback& playback_;
  std::function<void()> no_ticker_;
  std::thread loading_;  // the sound libraries being loaded
  SoundOptions options_;
  std::unique_ptr<AudioOutput> real_;
  bool closed_ = false;
};

}  // namespace

SoundOptions sound_options_from_environment() {
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  return {.sdl_driver = driver != nullptr ? driver : ""};
}

std::unique_ptr<AudioOutput> open_audio(music::Playback& playback, const SoundOptions& options) {
  // A sound server says when each sample is heard, and so does ALSA for the
  // card itself when no server answers; SDL cannot.
  if (server_first(options)) {
    if (auto server = open_pulse_output(playback)) return server;
    if (auto card = open_alsa_output(playback)) return card;
  }
  if (!silence_libraries()) {
    try {
      return std::make_unique<ClockOutput>(playback);
    } catch (const std::system_error&) {
      return nullptr;  // no thread to be had
    }
  }
  sdl().SDL_SetMainReady();
  sdl().SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (sdl().SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    const char* name = sdl().SDL_GetCurrentAudioDriver();
    // The dummy driver's pace is not a clock (it runs a few per cent fast).
    if (name && std::strcmp(name, "dummy") != 0) {
      auto device = std::make_unique<DeviceOutput>(playback);
      if (device->open()) return device;
    }
    // Shutting SDL's audio down joins its device-watch thread, which sleeps
    // 100 ms between probes: that wait is taken off the way to the first card.
    std::thread quit;
    try {
      quit = std::thread([] { sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO); });
    } catch (const std::system_error&) {
      sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    try {
      return std::make_unique<ClockOutput>(playback, std::move(quit));
    } catch (const std::system_error&) {
      return nullptr;  // no thread to be had
    }
  }
  try {
    return std::make_unique<ClockOutput>(playback);
  } catch (const std::system_error&) {
    return nullptr;  // no thread to be had
  }
}


std::unique_ptr<AudioOutput> open_audio_at_first_start(music::Playback& playback,
                                                       std::function<void()> no_ticker,
                                                       const SoundOptions& options) {
  // The loader takes no signal: the main thread's handlers restore the screen.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  std::thread loading;
  try {
    loading = std::thread(load_sound_libraries, server_first(options));
  } catch (const std::system_error&) {
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  // No thread to be had now: open at once, as the ticker needs one too.
  if (!loading.joinable()) return open_audio(playback, options);
  return std::make_unique<FirstStartOutput>(playback, std::move(no_ticker), std::move(loading),
                                            options);
}

}  // namespace platform
