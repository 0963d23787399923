#include "platform/sound/audio.h"

#include <pthread.h>
#include <signal.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/libraries/alsa_calls.h"
#include "platform/libraries/pulse_calls.h"
#include "platform/session.h"
#include "platform/sound/alsa_output.h"
#include "platform/sound/audio_render.h"
#include "platform/sound/clock_output.h"
#include "platform/sound/pulse_output.h"
#include "platform/sound/sdl_output.h"

namespace platform {

namespace {

// Outputs that wait for a sound server at each tune start when none answers.
bool server_first(const SoundOptions& options) {
  const SoundRoute route = sound_route(options.sdl_driver);
  return route == SoundRoute::any || route == SoundRoute::server;
}

// What opening the output will load, loaded ahead so the first start finds it
// in memory. The ALSA route asks the server library whether a server stalls.
void load_sound_libraries(SoundRoute route) {
  if (route != SoundRoute::sdl) pulse_library();
  if (route == SoundRoute::any || route == SoundRoute::card) alsa_library();
  load_sdl_quietly();
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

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

  // Main thread, every method.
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

// No device plays: the ticks run on the steady clock. With a sound server
// asked first, that clock is the server output's own silence, so a server
// that comes after the drill is heard from a later tune on.
std::unique_ptr<AudioOutput> silent_output(music::Playback& playback, const SoundOptions& options,
                                           std::thread sdl_quit) {
  if (server_first(options) && pulse_library() != nullptr) {
    if (auto waiting = open_pulse_output(playback, true, std::move(sdl_quit))) return waiting;
  }
  try {
    return std::make_unique<ClockOutput>(playback, std::move(sdl_quit));
  } catch (const std::system_error&) {
    return nullptr;  // no thread to be had
  }
}

// SDL's pulseaudio and pipewire drivers, and its alsa driver through ALSA's
// pulse plugin, wait without end on a server that took the connection and
// stopped answering; so does the ALSA output through that plugin. Before
// either opens for a driver named, such a server is asked first, within a
// time limit, once. (Unnamed, a stalled server is kept by the server output.)
class StallCheck {
 public:
  explicit StallCheck(SoundRoute route) : route_(route) {}
  bool would_hang() {
    if (route_ != SoundRoute::server && route_ != SoundRoute::card) return false;
    if (!stalled_) stalled_ = pulse_server_stalled();
    return *stalled_;
  }

 private:
  SoundRoute route_;
  std::optional<bool> stalled_;
};

}  // namespace


SoundOptions sound_options_from_environment() {
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  const char* device = std::getenv("AUDIODEV");
  return {.sdl_driver = driver != nullptr ? driver : "",
          .alsa_device = device != nullptr ? device : ""};
}

SoundRoute sound_route(std::string_view sdl_driver) {
  if (sdl_driver.empty()) return SoundRoute::any;
  for (std::string_view server : {"pulseaudio", "pulse", "pipewire"}) {
    if (same_name(sdl_driver, server)) return SoundRoute::server;
  }
  if (same_name(sdl_driver, "alsa")) return SoundRoute::card;
  return SoundRoute::sdl;
}

std::unique_ptr<AudioOutput> open_audio(music::Playback& playback, const SoundOptions& options) {
  fade_sound_on_signal(&ToneRenderer::fade_out_for_good);
  // A sound server says when each sample is heard, and so does ALSA for the
  // card itself; SDL cannot. A driver named for SDL that one of these plays
  // goes to it, to the same place SDL would have sent the sound.
  const SoundRoute route = sound_route(options.sdl_driver);
  if (route == SoundRoute::any || route == SoundRoute::server) {
    if (auto server = open_pulse_output(playback)) return server;
  }
  if (route == SoundRoute::any) {
    if (auto card = open_alsa_output(playback)) return card;
  }
  StallCheck stall(route);
  if (route == SoundRoute::card && !stall.would_hang()) {
    const char* device = options.alsa_device.empty() ? "default" : options.alsa_device.c_str();
    if (auto card = open_alsa_output(playback, device)) return card;
  }
  std::thread quitting;
  if (load_sdl_quietly() && !stall.would_hang()) {
    if (auto device = open_sdl_output(playback, quitting)) return device;
  }
  return silent_output(playback, options, std::move(quitting));
}

std::unique_ptr<AudioOutput> open_audio_at_first_start(music::Playback& playback,
                                                       std::function<void()> no_ticker,
                                                       const SoundOptions& options) {
  fade_sound_on_signal(&ToneRenderer::fade_out_for_good);
  // The loader takes no signal: the main thread's handlers restore the screen.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  std::thread loading;
  try {
    loading = std::thread(load_sound_libraries, sound_route(options.sdl_driver));
  } catch (const std::system_error&) {
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  // No thread to be had now: open at once, as the ticker needs one too.
  if (!loading.joinable()) return open_audio(playback, options);
  try {
    return std::make_unique<FirstStartOutput>(playback, std::move(no_ticker), std::move(loading),
                                              options);
  } catch (const std::bad_alloc&) {
    loading.join();  // a thread still running would end the program on the way out
    throw;
  }
}

}  // namespace platform
