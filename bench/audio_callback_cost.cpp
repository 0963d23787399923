// CPU cost of the audio callback's work (ticks and square wave) per second of
// sound, rendering 512-frame buffers of busy music as the device asks for them.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "music/playback.h"
#include "platform/sound/audio_render.h"

namespace {

double thread_cpu_s() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
  constexpr int frames = 512;
  music::Playback p;
  platform::ToneRenderer renderer(p);
  std::vector<float> buffer(frames);
  const long buffers = static_cast<long>(seconds) * platform::sample_rate / frames;
  int n = 0;
  double worst = 0.0;
  double total = 0.0;
  for (long b = 0; b < buffers; ++b) {
    // Short notes and gaps over the whole range keep the tick and the pitch changing.
    for (;;) {
      const int note = n / 2;
      const music::ToneRequest r =
          n % 2 == 0 ? music::ToneRequest{music::RequestKind::counted,
                                          static_cast<std::int16_t>(40 + (note * 211) % 8000),
                                          static_cast<std::uint16_t>(5 + note % 30)}
                     : music::ToneRequest{music::RequestKind::gap, 0,
                                          static_cast<std::uint16_t>(note % 5)};
      if (p.queue(r) != music::QueueResult::accepted) break;
      ++n;
    }
    p.start();
    const double t0 = thread_cpu_s();
    renderer.render(buffer.data(), frames);
    const double spent = thread_cpu_s() - t0;
    total += spent;
    worst = std::max(worst, spent);
  }
  std::printf("rendered %d s of sound (%d notes) in %.3f s CPU\n", seconds, n / 2, total);
  std::printf("callback CPU per second of sound: %.1f us (%.4f %%)\n", total / seconds * 1e6,
              total / seconds * 100.0);
  std::printf("slowest 512-frame callback: %.1f us (buffer lasts %.0f us)\n", worst * 1e6,
              frames * 1e6 / platform::sample_rate);
  return 0;
}
