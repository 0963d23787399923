// The sound device: plays what the playback tick hands it and drives the tick.
//
//   music::Playback playback;
//   auto audio = platform::open_audio(playback);   // attaches itself to playback
//   playback.program_start();
//   console.add_exit_hook([&] { playback.program_end(); audio->close(); });
//   console.set_music_wait([&] { playback.wait_until_silent(); });
//
// Tried in turn: the sound server (pulse_output.h), then ALSA's default device
// (alsa_output.h), then SDL2; a driver named in SDL_AUDIODRIVER goes to SDL2
// at once. The server's and ALSA's outputs say when each sample is heard.
// With a working SDL2 audio device the tick runs inside the device's callback,
// counted from the samples; without one (no device, it fails to open, or only
// SDL's dummy driver) the ticks come from a thread on the steady clock, so the
// timing is the same and there is no sound. After a second with playback
// stopped the SDL device is closed, so an idle drill costs nothing, and the
// next start opens it again; should that fail, the ticks of that run come
// from the steady clock. Nothing is ever printed: ALSA's and SDL's messages
// are silenced. SDL_AUDIODRIVER=disk with SDL_DISKAUDIOFILE records the exact
// samples (SDL_DISKAUDIODELAY=0 renders faster than real time, and the waits
// then take no real time either); SDL opens that file anew at every open of
// the device, so a recording that outlasts a second of silence goes to a FIFO
// with a reader, not to a regular file.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "music/playback.h"

namespace platform {

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // Stops the ticks and gives the device back; detaches from playback.
  // Idempotent; the destructor calls it too.
  virtual void close() = 0;
  // True when a sound device plays; false on the steady-clock fallback.
  virtual bool has_sound() const = 0;
  // The SDL audio driver in use ("pulseaudio", "alsa", "disk", ...), "pulse"
  // for the sound server, or "none".
  virtual std::string driver() const = 0;
  // What drives playback's ticks: the output itself.
  virtual music::TickDriver& ticks() = 0;
};

// Null when not even the steady-clock ticker's thread can be had (thread or
// memory limits): the caller reports that playback's resources are missing.
std::unique_ptr<AudioOutput> open_audio(music::Playback& playback);

// The drill's way: the sound libraries are loaded now on a thread of their
// own, and the output is opened when playback first starts, so nothing of the
// sound device stands between the start and the first card. When the ticker
// turns out not to be had at that start, `no_ticker` is called (it raises the
// run-time error; the start then does not return). Null as open_audio().
std::unique_ptr<AudioOutput> open_audio_at_first_start(music::Playback& playback,
                                                       std::function<void()> no_ticker);

}  // namespace platform
