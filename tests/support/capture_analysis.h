// Reads back recorded samples (raw 32-bit float mono, as SDL's disk driver
// writes them) and finds the sounding stretches in them, for the capture
// tests, the drill's sound and fault tests and the audio benchmarks.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "music/tick_clock.h"
#include "platform/sound/audio_render.h"

namespace testing_support {

struct Segment {
  std::size_t onset = 0;   // first sample of the tone (its fade-in starts here)
  std::size_t length = 0;  // samples up to the tick boundary where its fade-out starts
  double frequency = 0.0;  // from the rising zero crossings between the fades
};

inline std::vector<float> read_floats(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples(bytes.size() / sizeof(float));
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

// Samples in the recording so far, whole ones only; 0 when there is no file.
inline std::size_t sample_count(const std::string& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<std::size_t>(size / sizeof(float));
}

// The index one past the last sample louder than silence, 0 when none is.
inline std::size_t loud_end(const std::string& path) {
  const std::vector<float> samples = read_floats(path);
  // The tones peak near 0.25; their ramps and band-limiting never sit this
  // low for long, and silence is written as exact zeros.
  constexpr float threshold = 1e-3f;
  for (std::size_t i = samples.size(); i > 0; --i)
    if (std::fabs(samples[i - 1]) > threshold) return i;
  return 0;
}

inline double crossing_frequency(const float* s, std::size_t n) {
  double first = -1.0, last = -1.0;
  int count = 0;
  for (std::size_t i = 1; i < n; ++i) {
    if (s[i - 1] < 0.0f && s[i] >= 0.0f) {
      const double at = static_cast<double>(i - 1) + s[i - 1] / (s[i - 1] - s[i]);
      if (count == 0) first = at;
      last = at;
      ++count;
    }
  }
  return count < 2 ? 0.0 : (count - 1) * platform::sample_rate / (last - first);
}

// Sounding stretches: runs of non-zero samples, bridging fewer than 16 zeros
// (a band-limited edge may land on an exact zero). Silence is exact 0.0.
inline std::vector<Segment> segments(const std::vector<float>& s) {
  constexpr std::size_t bridge = 16;
  std::vector<Segment> found;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == 0.0f) {
      ++i;
      continue;
    }
    const std::size_t onset = i;
    std::size_t last = i;
    for (std::size_t zeros = 0; i < s.size() && zeros < bridge; ++i) {
      if (s[i] != 0.0f) {
        last = i;
        zeros = 0;
      } else {
        ++zeros;
      }
    }
    Segment seg;
    seg.onset = onset;
    const std::size_t span = last + 1 - onset;
    seg.length = span > platform::ramp_frames - 1 ? span - (platform::ramp_frames - 1) : 0;
    if (seg.length > platform::ramp_frames)
      seg.frequency = crossing_frequency(s.data() + onset + platform::ramp_frames,
                                         seg.length - platform::ramp_frames);
    found.push_back(seg);
    i = last + 1;
  }
  return found;
}

// Samples of `ticks` playback ticks, exactly (not rounded).
inline double tick_samples(double ticks) {
  return ticks * static_cast<double>(music::periods_per_tick) * 48000.0 /
         static_cast<double>(music::timer_clock_hz);
}

// Notes that follow one another with less silence than this belong to one tune;
// the longest rest inside the praise jingle is 94 units (141 ticks).
inline constexpr double tune_break_ticks = 200;

// The notes grouped into tunes, a new one after every longer silence.
inline std::vector<std::vector<Segment>> tunes(const std::vector<Segment>& notes) {
  std::vector<std::vector<Segment>> out;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (i == 0 || static_cast<double>(notes[i].onset - notes[i - 1].onset - notes[i - 1].length) >
                      tick_samples(tune_break_ticks)) {
      out.emplace_back();
    }
    out.back().push_back(notes[i]);
  }
  return out;
}

// True when a tone starting at recorded sample `onset` starts on a tick of
// the renderer's sample grid, within `slack` samples. SDL writes a silent
// buffer of its own (512 samples) when its thread's first pass comes before
// the device is unpaused, so up to `paused_buffers` of those may sit ahead of
// it (one an open of the device, when the driver waits between buffers).
inline bool on_tick_grid(std::size_t onset, int slack = 0, int paused_buffers = 2) {
  for (int j = 0; j <= paused_buffers; ++j) {
    const std::size_t at = onset - static_cast<std::size_t>(j) * 512;
    if (at > onset) break;
    const auto k = static_cast<std::uint64_t>(static_cast<double>(at) / tick_samples(1));
    for (std::uint64_t t = k == 0 ? 0 : k - 1; t <= k + 1; ++t) {
      const auto d = static_cast<long long>(at) - static_cast<long long>(platform::tick_start_sample(t));
      if (d >= -slack && d <= slack) return true;
    }
  }
  return false;
}

}  // namespace testing_support
