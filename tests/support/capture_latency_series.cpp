// Records what a sound-server stream laid out like the drill's is told about
// its own delay, beside the delay a ruler hears: the fixtures of the
// heard-time estimator's test.
//
//   capture_latency_series pulseaudio|pipewire OUT [CYCLE]
//
// CYCLE forces PipeWire's graph cycle to that many frames.
//
// The stream plays a short burst every quarter second, is corked for a while
// and started again with its queue flushed, as the drill does between tunes.
// OUT gets one line per write request (time, frames written before it, the
// latency libpulse reports, the delay from the server's last timing report
// taken afresh after each write), and per stretch between starts the true time
// of frame 0 from the bursts heard on the ruler: the sink's monitor through
// libpulse on PulseAudio, PipeWire's own capture on PipeWire.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pipewire_ruler.h"
#include "platform/sound/heard_time.h"
#include "pulse_server.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int rate = 48000;
constexpr std::uint64_t burst_every = 12000;
constexpr std::uint64_t burst_at = 6000;  // within each quarter second
constexpr std::uint64_t burst_frames = 2400;
constexpr std::uint64_t stretch_frames = 3 * rate;

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

struct Reading {
  std::int64_t at_ns;
  std::uint64_t written;
  std::int64_t delay_ns;
  std::int64_t raw_delay_ns;  // from the last timing report, aged by the local clock
};

// The delay of the next frame written, as the drill's output reads it.
std::int64_t raw_delay_ns(pa_stream* s) {
  const pa_timing_info* t = pa_stream_get_timing_info(s);
  if (t == nullptr) return 0;
  timeval now{};
  pa_gettimeofday(&now);
  const auto age_us = static_cast<std::int64_t>(pa_timeval_diff(&now, &t->timestamp));
  return platform::reported_delay_ns(
      {static_cast<std::int64_t>(t->sink_usec) * 1000,
       (t->write_index - t->read_index) / static_cast<std::int64_t>(sizeof(float)),
       pa_timeval_cmp(&now, &t->timestamp) < 0 ? -age_us * 1000 : age_us * 1000, t->playing != 0});
}

struct Stream {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  bool corked = false;
  std::uint64_t written = 0;
  std::uint64_t stretch_start = 0;  // frames written when the stretch began
  std::vector<std::vector<Reading>> stretches{1};
  std::vector<std::vector<std::uint64_t>> onsets{1};  // burst frames written, per stretch

  float sample(std::uint64_t frame) {
    const std::uint64_t in = (frame - stretch_start) % burst_every;
    if (frame - stretch_start >= stretch_frames || in < burst_at || in >= burst_at + burst_frames)
      return 0.0f;
    if (in == burst_at) onsets.back().push_back(frame);
    return ((in - burst_at) / 32) % 2 == 0 ? 0.25f : -0.25f;  // 750 Hz
  }
  static void on_write(pa_stream* s, std::size_t bytes, void* self) {
    auto* st = static_cast<Stream*>(self);
    if (st->corked) return;
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(s, &latency, &negative) == 0) {
      const auto ns = static_cast<std::int64_t>(latency) * 1000;
      st->stretches.back().push_back({now_ns(), st->written, negative ? -ns : ns, raw_delay_ns(s)});
    }
    void* data = nullptr;
    std::size_t n = bytes;
    if (pa_stream_begin_write(s, &data, &n) < 0 || data == nullptr) return;
    auto* out = static_cast<float*>(data);
    const std::size_t frames = n / sizeof(float);
    for (std::size_t i = 0; i < frames; ++i) out[i] = st->sample(st->written + i);
    st->written += frames;
    pa_stream_write(s, data, frames * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
    // A fresh timing report for the next request.
    if (pa_operation* op = pa_stream_update_timing_info(s, nullptr, nullptr)) pa_operation_unref(op);
  }
  static void on_state(pa_context*, void* self) {
    pa_threaded_mainloop_signal(static_cast<Stream*>(self)->loop, 0);
  }
  static void on_stream_state(pa_stream*, void* self) {
    pa_threaded_mainloop_signal(static_cast<Stream*>(self)->loop, 0);
  }

  bool open(const std::string& server) {
    loop = pa_threaded_mainloop_new();
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), "latency-series");
    pa_context_set_state_callback(context, &on_state, this);
    if (pa_context_connect(context, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    pa_threaded_mainloop_start(loop);
    pa_threaded_mainloop_lock(loop);
    while (pa_context_get_state(context) != PA_CONTEXT_READY) {
      if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) return false;
      pa_threaded_mainloop_wait(loop);
    }
    // The drill's layout: two buffers of 512 frames, the server keeping its
    // own latency down to match.
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, rate, 1};
    stream = pa_stream_new(context, "drill", &format, nullptr);
    pa_stream_set_state_callback(stream, &on_stream_state, this);
    pa_stream_set_write_callback(stream, &on_write, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = 1024 * sizeof(float);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = 512 * sizeof(float);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(stream, nullptr, &attr, flags, nullptr, nullptr) < 0) return false;
    while (pa_stream_get_state(stream) != PA_STREAM_READY) {
      if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) return false;
      pa_threaded_mainloop_wait(loop);
    }
    pa_threaded_mainloop_unlock(loop);
    return true;
  }
  void wait_written(std::uint64_t frames) {
    for (;;) {
      pa_threaded_mainloop_lock(loop);
      const bool done = written >= frames;
      pa_threaded_mainloop_unlock(loop);
      if (done) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  void cork() {
    pa_threaded_mainloop_lock(loop);
    corked = true;
    pa_operation_unref(pa_stream_cork(stream, 1, nullptr, nullptr));
    pa_threaded_mainloop_unlock(loop);
  }
  void restart() {
    pa_threaded_mainloop_lock(loop);
    corked = false;
    stretch_start = written;
    stretches.emplace_back();
    onsets.emplace_back();
    pa_operation_unref(pa_stream_flush(stream, nullptr, nullptr));
    pa_operation_unref(pa_stream_cork(stream, 0, nullptr, nullptr));
    pa_threaded_mainloop_unlock(loop);
  }
  void close() {
    pa_threaded_mainloop_lock(loop);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_threaded_mainloop_unlock(loop);
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
  }
};

// Recording samples at which a burst starts: loud after at least 10 ms quiet.
std::vector<std::size_t> onsets_in(const std::vector<float>& s) {
  std::vector<std::size_t> out;
  std::size_t quiet = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (std::fabs(s[i]) > 0.1f) {
      if (quiet >= 480) out.push_back(i);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  return out;
}

template <class Ruler>
int capture(const testing_support::PulseServer& server, Ruler& ruler, const char* kind, const char* path,
            const char* cycle = nullptr) {
  if (!ruler.ok()) {
    std::fprintf(stderr, "no ruler\n");
    return 1;
  }
  Stream st;
  if (!st.open(server.server())) {
    std::fprintf(stderr, "no stream\n");
    return 1;
  }
  st.wait_written(stretch_frames + rate / 2);
  st.cork();
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  st.restart();
  st.wait_written(st.stretch_start + stretch_frames + rate / 2);
  st.close();
  ruler.stop();
  const std::vector<std::size_t> heard = onsets_in(ruler.samples());
  std::size_t bursts = 0;
  for (const auto& o : st.onsets) bursts += o.size();
  if (heard.size() != bursts) {
    std::fprintf(stderr, "heard %zu bursts of %zu\n", heard.size(), bursts);
    return 1;
  }
  FILE* out = std::fopen(path, "w");
  if (out == nullptr) return 1;
  const std::int64_t t0 = st.stretches.front().front().at_ns;
  std::fprintf(out, "# %s; ruler spread %lld us; times in ns from the first reading\n", kind,
               static_cast<long long>(ruler.spread().count()));
  if (cycle != nullptr) std::fprintf(out, "# graph cycle forced to %s frames\n", cycle);
  if constexpr (requires { ruler.steps_off_ns(); })
    std::fprintf(out, "# cycle steps off by %lld ns at worst, %lld frames lost\n",
                 static_cast<long long>(ruler.steps_off_ns()),
                 static_cast<long long>(ruler.lost_frames()));
  std::size_t next = 0;
  for (std::size_t k = 0; k < st.stretches.size(); ++k) {
    // The stretch's true time of frame 0: the median over its bursts.
    std::vector<std::int64_t> origins;
    for (std::uint64_t frame : st.onsets[k]) {
      const std::int64_t at = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  ruler.time_of(heard[next++]).time_since_epoch()).count();
      origins.push_back(at - static_cast<std::int64_t>(frame) * 1'000'000'000LL / rate);
    }
    std::sort(origins.begin(), origins.end());
    // "stretch", that time, and how far the bursts' own times of it spread.
    std::fprintf(out, "stretch %lld %lld\n", static_cast<long long>(origins[origins.size() / 2] - t0),
                 static_cast<long long>(origins.back() - origins.front()));
    for (const Reading& r : st.stretches[k])
      std::fprintf(out, "%lld %llu %lld %lld\n", static_cast<long long>(r.at_ns - t0),
                   static_cast<unsigned long long>(r.written), static_cast<long long>(r.delay_ns),
                   static_cast<long long>(r.raw_delay_ns));
  }
  std::fclose(out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: capture_latency_series pulseaudio|pipewire OUT [CYCLE]\n");
    return 2;
  }
  const bool pipewire = std::strcmp(argv[1], "pipewire") == 0;
  testing_support::PulseServer server(pipewire ? testing_support::PulseServer::Kind::pipewire
                                   : testing_support::PulseServer::Kind::pulseaudio);
  if (!server.running()) {
    std::fprintf(stderr, "no server: %s\n", server.log().c_str());
    return 1;
  }
  if (pipewire) {
    if (argc == 4) {
      const std::string force = "PIPEWIRE_RUNTIME_DIR=" + server.runtime_dir() +
                                " pw-metadata -n settings 0 clock.force-quantum " + argv[3] +
                                " >/dev/null";
      if (std::system(force.c_str()) != 0) return 1;
    }
    testing_support::PipeWireRuler ruler(server);
    return capture(server, ruler, argv[1], argv[2], argc == 4 ? argv[3] : nullptr);
  }
  testing_support::MonitorRecorder ruler(server);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return capture(server, ruler, argv[1], argv[2]);
}
