// The page's tone output, built into a module of its own that the page's
// AudioWorklet runs: a copy of playback ticked by the outputs' tone renderer
// at the audio context's own rate. The page hands it each call the drill's
// playback took (queue, start, stop) with the renderer tick it belongs
// before, so the copy runs the same entries on the same ticks and sounds
// what the drill's playback would.
#include <emscripten.h>

#include <array>
#include <optional>

#include "music/playback.h"
#include "music/tick_clock.h"
#include "platform/sound/audio_render.h"

namespace {

// Web Audio's render quantum.
constexpr int quantum = 128;

struct Output {
  explicit Output(int rate) : renderer(playback, rate) { playback.program_start(); }
  music::Playback playback;
  platform::ToneRenderer renderer;
  std::array<float, quantum> buffer{};
};

std::optional<Output> output;
int output_rate = 48000;

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void tone_open(int rate) {
  output_rate = rate;
  output.emplace(rate);
}

// The first sample of renderer tick k.
EMSCRIPTEN_KEEPALIVE double tone_tick_sample(double k) {
  return static_cast<double>(
      music::tick_start(static_cast<std::uint64_t>(k), static_cast<std::uint64_t>(output_rate)));
}

EMSCRIPTEN_KEEPALIVE void tone_queue(int kind, int frequency, int duration) {
  output->playback.queue({static_cast<music::RequestKind>(kind), static_cast<std::int16_t>(frequency),
                          static_cast<std::uint16_t>(duration)});
}
EMSCRIPTEN_KEEPALIVE void tone_start() { output->playback.start(); }
EMSCRIPTEN_KEEPALIVE void tone_stop() { output->playback.stop(); }
// Whether the copy of playback still runs: its silence is no idle moment then.
EMSCRIPTEN_KEEPALIVE int tone_running() { return output->playback.running() ? 1 : 0; }

// Renders up to one quantum into the buffer, whose address it gives.
EMSCRIPTEN_KEEPALIVE float* tone_render(int frames) {
  output->renderer.render(output->buffer.data(), frames);
  return output->buffer.data();
}
EMSCRIPTEN_KEEPALIVE double tone_frames_rendered() {
  return static_cast<double>(output->renderer.frames_rendered());
}

}  // extern "C"
