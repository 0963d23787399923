// The chooser: which sound output (output.h) a run gets.
//
//   music::Playback playback;
//   auto audio = platform::open_audio_at_first_start(playback, no_ticker);
//   ...                              // the first playback.start() opens it
//   playback.program_end();          // at the end of the run
//   if (audio) audio->close();
//
// The chooser asks the desktop's sound server first (pulse_output.h): there
// the tick runs in the stream's write callback, and the server says when each
// sample is heard. With no server it opens ALSA's default device
// (alsa_output.h), whose own delay says the same. Should that not open, SDL2
// opens the sound card and the tick runs in the device's callback, counted
// from the samples with a guess at the device's delay (sdl_output.h).
// SDL_AUDIODRIVER naming a sound server's driver (pulseaudio, pulse,
// pipewire) sends the tones to the server output only; naming alsa, to the
// ALSA output only, on the device AUDIODEV names (else the default); SDL
// then stands in only when that output does not open. Any other driver (disk,
// jack, ...) goes to SDL as named. Without any (no device, it fails to open,
// or only SDL's dummy driver) the ticks come from the clock output's keeper
// thread on the steady clock (clock_output.h),
// so the timing is the same and there is no sound. After a second with
// playback stopped the SDL device is closed, so an idle drill costs nothing,
// and the next start opens it again; should that fail, the ticks of that run
// come from the steady clock. Nothing is ever printed: ALSA's and SDL's
// messages are silenced. SDL_AUDIODRIVER=disk with SDL_DISKAUDIOFILE records
// the exact samples (SDL_DISKAUDIODELAY=0 renders faster than real time, and
// the waits then take no real time either); SDL opens that file anew at every
// open of the device, so a recording that outlasts a second of silence goes
// to a FIFO with a reader, not to a regular file.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "music/playback.h"
#include "platform/sound/output.h"

namespace platform {

// What the chooser takes from the environment, read once.
struct SoundOptions {
  // SDL_AUDIODRIVER: a driver SDL is to use (a recording, a test's) instead
  // of the sound server; empty when not set.
  std::string sdl_driver;
  // AUDIODEV: the ALSA device SDL's alsa driver would open; empty when not set.
  std::string alsa_device;
};
SoundOptions sound_options_from_environment();

// Which outputs a named SDL driver leads to.
enum class SoundRoute {
  any,     // no driver named: the server, then ALSA's default device, then SDL
  server,  // a sound server's driver: the server output, which knows its delay
  card,    // alsa: the ALSA output, which knows its delay
  sdl,     // any other driver, or a list of them: SDL as named
};
SoundRoute sound_route(std::string_view sdl_driver);

// Null when not even the clock output's keeper thread can be had (thread or
// memory limits): the caller reports that playback's resources are missing.
std::unique_ptr<AudioOutput> open_audio(
    music::Playback& playback, const SoundOptions& options = sound_options_from_environment());

// The drill's way: the sound libraries are loaded now on a thread of their
// own, and the output is opened when playback first starts, so nothing of the
// sound device stands between the start and the first card. When the ticker
// turns out not to be had at that start, `no_ticker` is called (it raises the
// run-time error; the start then does not return). Null as open_audio().
std::unique_ptr<AudioOutput> open_audio_at_first_start(
    music::Playback& playback, std::function<void()> no_ticker,
    const SoundOptions& options = sound_options_from_environment());

}  // namespace platform
