// Records a long tune through SDL's disk driver and compares every tone's
// start and end in the samples with the exact playback tick schedule.
// Prints the largest boundary error and the drift at the end (target: 0).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "music/playback.h"
#include "platform/sound/audio.h"
#include "platform/sound/audio_render.h"
#include "capture_analysis.h"
#include "disk_capture.h"
#include "temp_dir.h"

namespace {

struct Entry {
  std::int16_t frequency;
  std::uint16_t duration;
  music::RequestKind kind;
};

// Offers the tune in the play call's order: on full, start, busy query, retry.
void play(music::Playback& p, const std::vector<Entry>& tune) {
  for (const Entry& e : tune) {
    while (p.queue({e.kind, e.frequency, e.duration}) != music::QueueResult::accepted) {
      p.start();
      if (!p.busy()) p.start();
    }
  }
  p.start();
  p.foreground_wait();
  p.wait_until_silent();
}

}  // namespace

int main(int argc, char** argv) {
  const int notes = argc > 1 ? std::atoi(argv[1]) : 400;
  const testing_support::TempDir dir;
  // Drained from a FIFO, so the recording lasts across the device's release
  // and reopen.
  testing_support::DiskCapture capture(dir.file("capture.f32"));
  for (const auto& [name, value] : capture.env(0)) setenv(name.c_str(), value.c_str(), 1);

  // Notes of varied pitch and length, each followed by a gap of varied length.
  std::vector<Entry> tune;
  std::vector<std::uint32_t> sound_ticks, gap_ticks;
  for (int i = 0; i < notes; ++i) {
    const std::int16_t f = static_cast<std::int16_t>(110 + (i * 137) % 3000);
    const std::uint16_t d = static_cast<std::uint16_t>(45 + (i * 53) % 200);
    const std::uint16_t g = static_cast<std::uint16_t>(1 + (i * 29) % 40);
    tune.push_back({f, d, music::RequestKind::counted});
    tune.push_back({0, g, music::RequestKind::gap});
    sound_ticks.push_back(music::entry_length(d));
    gap_ticks.push_back(music::entry_length(g));
  }

  const auto wall = std::chrono::steady_clock::now();
  {
    music::Playback p;
    auto audio = platform::open_audio(p);
    if (audio->driver() != "disk") {
      std::printf("disk driver unavailable (got %s)\n", audio->driver().c_str());
      return 0;
    }
    p.program_start();
    play(p, tune);
    usleep(50'000);  // the last fade-out
    p.program_end();
    audio->close();
  }
  capture.stop();
  const double wall_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
  const std::vector<float> samples = testing_support::read_floats(capture.file());
  const auto segs = testing_support::segments(samples);
  if (segs.size() != tune.size() / 2) {
    std::printf("found %zu tones, expected %zu\n", segs.size(), tune.size() / 2);
    return 0;
  }

  // The tick that took the first entry: the one starting at its onset.
  std::uint64_t tick =
      static_cast<std::uint64_t>(segs[0].onset / testing_support::tick_samples(1.0));
  while (platform::tick_start_sample(tick) < segs[0].onset) ++tick;
  long long worst = 0, last = 0;
  for (std::size_t i = 0; i < segs.size(); ++i) {
    const long long on = static_cast<long long>(segs[i].onset) -
                         static_cast<long long>(platform::tick_start_sample(tick));
    tick += sound_ticks[i];
    const long long off = static_cast<long long>(segs[i].onset + segs[i].length) -
                          static_cast<long long>(platform::tick_start_sample(tick));
    tick += gap_ticks[i];
    worst = std::max({worst, std::llabs(on), std::llabs(off)});
    last = off;
  }
  const double sound_s = static_cast<double>(platform::tick_start_sample(tick) -
                                             segs[0].onset) / platform::sample_rate;
  std::printf("tones: %zu, sound: %.1f s, rendered in %.2f s wall\n", segs.size(), sound_s, wall_s);
  std::printf("largest boundary error: %lld samples (target 0)\n", worst);
  std::printf("drift at the last boundary: %lld samples (target 0)\n", last);
  return 0;
}
