#include "platform/audio.h"

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "music/tick_clock.h"
#include "platform/audio_render.h"
#include "platform/pulse_calls.h"
#include "platform/pulse_output.h"
#include "platform/sdl_calls.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int buffer_frames = 512;
// SDL2 cannot tell how long the device takes to play a buffer; about two
// buffers is what the common backends queue ahead of the speaker.
constexpr int latency_frames = 2 * buffer_frames;

std::int64_t frames_to_ns(std::uint64_t frames) {
  return static_cast<std::int64_t>(frames / sample_rate * 1'000'000'000ull +
                                   frames % sample_rate * 1'000'000'000ull / sample_rate);
}

void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}
void quiet_sdl(void*, int, SDL_LogPriority, const char*) {}

// Library messages would garble the screen: ALSA's go to an empty handler
// (loaded here first, so SDL's later dlopen shares the same library) and
// SDL's log to nothing. Loads SDL; false when it is not there.
bool silence_libraries() {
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

// A driver named in SDL_AUDIODRIVER (a recording, a test's) goes to SDL as
// asked; otherwise a sound server is asked first.
bool server_first() {
  const char* asked = std::getenv("SDL_AUDIODRIVER");
  return asked == nullptr || *asked == '\0';
}

// What opening the output will load, loaded ahead so the first start finds it
// in memory.
void load_sound_libraries(bool server) {
  if (server) pulse_library();
  silence_libraries();
}

// Ticks on the device's callback thread, held off by SDL's device lock.
class DeviceOutput final : public AudioOutput, public music::TickDriver {
 public:
  DeviceOutput(music::Playback& playback) : playback_(playback), renderer_(playback) {}

  bool open() {
    SDL_AudioSpec want{};
    want.freq = sample_rate;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = buffer_frames;
    want.callback = &DeviceOutput::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    device_ = sdl().SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) return false;
    const char* name = sdl().SDL_GetCurrentAudioDriver();
    driver_ = name ? name : "unknown";
    // The disk driver renders ahead of real time; nothing is waited on.
    real_time_ = driver_ != "disk";
    playback_.attach(this);
    sdl().SDL_PauseAudioDevice(device_, 0);
    return true;
  }
  ~DeviceOutput() override { close(); }

  void close() override {
    if (device_ == 0) return;
    // The stop steps have run: the tone fades out at the next tick boundary.
    // Two more buffers carry that fade to the device, and it is heard before
    // the device goes, so the end of the program cuts no tone with a click.
    const std::uint64_t seen = callbacks_.load();
    const auto give_up = Clock::now() + std::chrono::milliseconds(250);
    while (callbacks_.load() < seen + 2 && Clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (real_time_) std::this_thread::sleep_for(std::chrono::nanoseconds(frames_to_ns(latency_frames)));
    sdl().SDL_CloseAudioDevice(device_);
    device_ = 0;
    playback_.attach(nullptr);
    sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  bool has_sound() const override { return true; }
  std::string driver() const override { return driver_; }
  music::TickDriver& ticks() override { return *this; }

  void hold() override { sdl().SDL_LockAudioDevice(device_); }
  void release() override { sdl().SDL_UnlockAudioDevice(device_); }

  std::optional<TimePoint> heard_at(std::uint64_t tick) override {
    if (!real_time_) return std::nullopt;
    const std::int64_t origin = origin_ns_.load(std::memory_order_acquire);
    const std::int64_t at = origin + frames_to_ns(tick_start_sample(tick) + latency_frames);
    return Clock::time_point(std::chrono::nanoseconds(at));
  }

 private:
  static void callback(void* self, Uint8* stream, int bytes) {
    auto* out = static_cast<DeviceOutput*>(self);
    // When the first sample of this buffer starts on its way to the speaker.
    const std::int64_t now = Clock::now().time_since_epoch().count();
    out->origin_ns_.store(now - frames_to_ns(out->renderer_.frames_rendered()),
                          std::memory_order_release);
    out->renderer_.render(reinterpret_cast<float*>(stream),
                          bytes / static_cast<int>(sizeof(float)));
    out->callbacks_.fetch_add(1, std::memory_order_release);
  }

  music::Playback& playback_;
  ToneRenderer renderer_;
  SDL_AudioDeviceID device_ = 0;
  std::string driver_;
  bool real_time_ = true;
  // Steady-clock time (ns) at which sample 0 would have left in the callback.
  std::atomic<std::int64_t> origin_ns_{0};
  std::atomic<std::uint64_t> callbacks_{0};
};

// No device: ticks on the steady clock with the same exact period, asleep
// while playback is stopped and between the ticks that can end a wait.
class ClockOutput final : public AudioOutput, public music::TickDriver {
 public:
  // Throws std::system_error when the thread cannot be had; playback is
  // left as it was then.
  explicit ClockOutput(music::Playback& playback, std::thread sdl_quit = {})
      : playback_(playback), sdl_quit_(std::move(sdl_quit)) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      if (sdl_quit_.joinable()) sdl_quit_.join();
      throw;
    }
    playback_.attach(this);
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
    playback_.attach(nullptr);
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
    }
    wake_.notify_all();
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
      if (!playback_.running()) {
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
  std::mutex mutex_;
  std::condition_variable wake_;
  bool quit_ = false;
  bool started_ = false;
  std::thread sdl_quit_;  // SDL's audio being shut down, joined at the end
  std::thread thread_;
};

// Stands in for the output until playback first starts. Nothing ticks before
// then, so holding the ticks off needs nothing. The first start opens the real
// output, which attaches itself to playback in this one's place, and hands the
// start on to it.
class FirstStartOutput final : public AudioOutput, public music::TickDriver {
 public:
  FirstStartOutput(music::Playback& playback, std::function<void()> no_ticker, std::thread loading)
      : playback_(playback), no_ticker_(std::move(no_ticker)), loading_(std::move(loading)) {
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
    real_ = open_audio(playback_);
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
  std::unique_ptr<AudioOutput> real_;
  bool closed_ = false;
};

}  // namespace

std::unique_ptr<AudioOutput> open_audio(music::Playback& playback) {
  // A sound server says when each sample is heard; SDL cannot.
  if (server_first()) {
    if (auto server = open_pulse_output(playback)) return server;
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
                                                       std::function<void()> no_ticker) {
  // The loader takes no signal: the main thread's handlers restore the screen.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  std::thread loading;
  try {
    loading = std::thread(load_sound_libraries, server_first());
  } catch (const std::system_error&) {
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  // No thread to be had now: open at once, as the ticker needs one too.
  if (!loading.joinable()) return open_audio(playback);
  return std::make_unique<FirstStartOutput>(playback, std::move(no_ticker), std::move(loading));
}

}  // namespace platform
