// The sound output port: what plays the tones and drives the playback tick.
// Its implementations are the clock output (no device), the SDL device
// output and the sound server's output; the chooser (audio.h) picks one.
#pragma once

#include <cstdint>
#include <string>

#include "music/tick_driver.h"

namespace platform {

inline constexpr int sample_rate = 48000;
// Frames an output renders per buffer (10.7 ms).
inline constexpr int buffer_frames = 512;
// Playback stopped this long (1 s), an output lets its device or stream go,
// so an idle drill costs no wake-ups; the next start has it back.
inline constexpr std::uint64_t idle_frames = sample_rate;

// Nanoseconds `frames` take at the sample rate, rounded down.
constexpr std::int64_t frames_to_ns(std::uint64_t frames) {
  return static_cast<std::int64_t>(frames / sample_rate * 1'000'000'000ull +
                                   frames % sample_rate * 1'000'000'000ull / sample_rate);
}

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

}  // namespace platform
