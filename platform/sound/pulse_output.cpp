#include "platform/sound/pulse_output.h"

#include "platform/libraries/pulse_calls.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include "platform/sound/audio_render.h"
#include "platform/sound/heard_time.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// What the stream asks the server to keep queued in all, its own buffer and
// the sink's together: two buffers, as the SDL device has.
constexpr int target_frames = 2 * buffer_frames;
constexpr auto connect_timeout = std::chrono::seconds(2);

// Lets go of an operation nobody waits for. The calls that start one answer
// null when the stream is no longer ready (the server went away): nothing to
// let go of then, and the run goes on.
void let_go(pa_operation* op) {
  if (op != nullptr) pulse().pa_operation_unref(op);
}

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

class PulseOutput final : public AudioOutput, public music::TickDriver {
 public:
  explicit PulseOutput(music::Playback& playback) : playback_(playback), renderer_(playback) {}
  ~PulseOutput() override { close(); }

  // Main thread.
  bool open();
  void close() override;
  bool has_sound() const override { return true; }
  std::string driver() const override { return "pulse"; }
  music::TickDriver& ticks() override { return *this; }

  // Main thread (playback's start and stop). The stream's callbacks run on
  // the mainloop thread with its lock held, so the lock holds the ticks off.
  void hold() override { pulse().pa_threaded_mainloop_lock(loop_); }
  void release() override { pulse().pa_threaded_mainloop_unlock(loop_); }
  void started() override {
    pulse().pa_threaded_mainloop_lock(loop_);
    idle_since_ = renderer_.frames_rendered();
    if (corked_ && !lost_) {
      corked_ = false;
      // The silence queued before the cork is dropped, so the first tick
      // after the start is rendered into a fresh buffer and heard on time;
      // the readings of the stream before say nothing of it.
      heard_.restart();
      let_go(pulse().pa_stream_flush(stream_, nullptr, nullptr));
      let_go(pulse().pa_stream_cork(stream_, 0, nullptr, nullptr));
    }
    pulse().pa_threaded_mainloop_unlock(loop_);
  }
  // Main thread.
  std::optional<TimePoint> heard_at(std::uint64_t tick) override {
    const std::int64_t origin = origin_ns_.load(std::memory_order_acquire);
    return Clock::time_point(std::chrono::nanoseconds(origin + frames_to_ns(tick_start_sample(tick))));
  }

 private:
  // Tick side: the mainloop thread, with its lock held.
  static void on_context(pa_context* c, void* self) {
    auto* out = static_cast<PulseOutput*>(self);
    const pa_context_state_t state = pulse().pa_context_get_state(c);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) out->lost();
    pulse().pa_threaded_mainloop_signal(out->loop_, 0);
  }
  static void on_stream(pa_stream* s, void* self) {
    auto* out = static_cast<PulseOutput*>(self);
    const pa_stream_state_t state = pulse().pa_stream_get_state(s);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) out->lost();
    pulse().pa_threaded_mainloop_signal(out->loop_, 0);
  }
  static void on_silent_buffer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    static_cast<PulseOutput*>(self)->silent_buffer();
  }
  void lost();
  void silent_buffer();
  void arm_silent_timer();
  static void on_write(pa_stream* s, std::size_t bytes, void* self) {
    static_cast<PulseOutput*>(self)->write(s, bytes);
  }
  void write(pa_stream* s, std::size_t bytes);
  std::optional<std::int64_t> delay_ns(pa_stream* s, std::size_t bytes);
  static void on_server_info(pa_context*, const pa_server_info* info, void* self) {
    auto* out = static_cast<PulseOutput*>(self);
    out->pipewire_ = info != nullptr && info->server_name != nullptr &&
                     std::strstr(info->server_name, "PipeWire") != nullptr;
    pulse().pa_threaded_mainloop_signal(out->loop_, 0);
  }
  bool wait_done(pa_operation* op);
  bool wait_ready(const std::function<int()>& state, int ready, int failed);

  music::Playback& playback_;
  ToneRenderer renderer_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  bool corked_ = false;         // under the mainloop lock
  bool pipewire_ = false;       // the server is PipeWire's pulse layer (set at open)
  HeardTime heard_;             // under the mainloop lock
  std::int64_t since_underrun_ = 0;  // the last report's, under the mainloop lock
  // The server went away while running (under the mainloop lock): the ticks
  // go on silently on a timer of the mainloop, buffer by buffer at real time.
  bool lost_ = false;
  bool open_ = false;  // connected and ready, until close()
  pa_time_event* silent_timer_ = nullptr;
  Clock::time_point lost_at_{};
  std::uint64_t lost_frames_ = 0;  // rendered when the server went away
  std::uint64_t idle_since_ = 0;  // under the mainloop lock
  // Steady-clock time (ns) at which the renderer's sample 0 was (or would
  // have been) heard, as heard_ has it after the last request.
  std::atomic<std::int64_t> origin_ns_{0};
  std::atomic<std::uint64_t> writes_{0};    // write requests served
  std::atomic<std::uint64_t> rendered_{0};  // frames written so far
  // Main thread, without the mainloop lock.
  bool lost_now() {
    pulse().pa_threaded_mainloop_lock(loop_);
    const bool lost = lost_;
    pulse().pa_threaded_mainloop_unlock(loop_);
    return lost;
  }
  bool corked_now() {
    pulse().pa_threaded_mainloop_lock(loop_);
    const bool corked = corked_;
    pulse().pa_threaded_mainloop_unlock(loop_);
    return corked;
  }
  // When the last frame written so far is heard.
  std::optional<TimePoint> heard_at_end() {
    const std::int64_t origin = origin_ns_.load(std::memory_order_acquire);
    return Clock::time_point(std::chrono::nanoseconds(origin + frames_to_ns(rendered_.load())));
  }
};

// Main thread, under the mainloop lock. Waits for a context or stream to become ready.
bool PulseOutput::wait_ready(const std::function<int()>& state, int ready, int failed) {
  const auto deadline = Clock::now() + connect_timeout;
  for (;;) {
    const int now = state();
    if (now == ready) return true;
    if (now == failed || now == PA_STREAM_TERMINATED || Clock::now() >= deadline) return false;
    // The state callbacks signal; a short unlock keeps the deadline honest
    // should no signal come.
    pulse().pa_threaded_mainloop_unlock(loop_);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pulse().pa_threaded_mainloop_lock(loop_);
  }
}

// Under the mainloop lock. Waits for an operation to finish, or for the
// connection's time limit; lets go of it either way.
bool PulseOutput::wait_done(pa_operation* op) {
  if (op == nullptr) return false;
  const auto deadline = Clock::now() + connect_timeout;
  bool done = false;
  while (!(done = pulse().pa_operation_get_state(op) != PA_OPERATION_RUNNING) &&
         Clock::now() < deadline) {
    pulse().pa_threaded_mainloop_unlock(loop_);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pulse().pa_threaded_mainloop_lock(loop_);
  }
  let_go(op);
  return done;
}

bool PulseOutput::open() {
  loop_ = pulse().pa_threaded_mainloop_new();
  if (loop_ == nullptr) return false;
  context_ = pulse().pa_context_new(pulse().pa_threaded_mainloop_get_api(loop_), "mirodane");
  if (context_ == nullptr) return false;
  pulse().pa_context_set_state_callback(context_, &PulseOutput::on_context, this);
  // Never start a server of its own: no server means the SDL path.
  if (pulse().pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
  if (pulse().pa_threaded_mainloop_start(loop_) < 0) return false;
  pulse().pa_threaded_mainloop_lock(loop_);
  bool ok = wait_ready([&] { return static_cast<int>(pulse().pa_context_get_state(context_)); },
                       PA_CONTEXT_READY, PA_CONTEXT_FAILED);
  // Which server answers: PipeWire's pulse layer reports its delay short.
  if (ok) wait_done(pulse().pa_context_get_server_info(context_, &PulseOutput::on_server_info, this));
  if (ok) {
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, sample_rate, 1};
    stream_ = pulse().pa_stream_new(context_, "drill", &format, nullptr);
    ok = stream_ != nullptr;
  }
  if (ok) {
    pulse().pa_stream_set_state_callback(stream_, &PulseOutput::on_stream, this);
    pulse().pa_stream_set_write_callback(stream_, &PulseOutput::on_write, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = target_frames * sizeof(float);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = buffer_frames * sizeof(float);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
    ok = pulse().pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) == 0 &&
         wait_ready([&] { return static_cast<int>(pulse().pa_stream_get_state(stream_)); },
                    PA_STREAM_READY, PA_STREAM_FAILED);
  }
  open_ = ok;
  pulse().pa_threaded_mainloop_unlock(loop_);
  if (ok) playback_.attach(this);
  return ok;
}

void PulseOutput::close() {
  if (loop_ == nullptr) return;
  // The stop steps have run: the tone fades out at the next tick boundary.
  // Once two more buffers are written the fade is queued; the stream goes
  // when it has been heard, so the end of the program cuts no tone.
  if (stream_ != nullptr && !corked_now() && !lost_now()) {
    const std::uint64_t seen = writes_.load();
    const auto give_up = Clock::now() + std::chrono::milliseconds(250);
    while (writes_.load() < seen + 2 && Clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_until(*heard_at_end());
  }
  pulse().pa_threaded_mainloop_lock(loop_);
  open_ = false;
  if (silent_timer_) {
    pulse().pa_threaded_mainloop_get_api(loop_)->time_free(silent_timer_);
    silent_timer_ = nullptr;
  }
  if (stream_) {
    pulse().pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pulse().pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pulse().pa_stream_disconnect(stream_);
    pulse().pa_stream_unref(stream_);
    stream_ = nullptr;
  }
  if (context_) {
    pulse().pa_context_set_state_callback(context_, nullptr, nullptr);
    pulse().pa_context_disconnect(context_);
    pulse().pa_context_unref(context_);
    context_ = nullptr;
  }
  pulse().pa_threaded_mainloop_unlock(loop_);
  pulse().pa_threaded_mainloop_stop(loop_);
  pulse().pa_threaded_mainloop_free(loop_);
  loop_ = nullptr;
  playback_.attach(nullptr);
}

// Tick side. The server asks for `bytes` more: render them with the ticks on the way,
// and note from the stream's playback position when sample 0 was heard.
void PulseOutput::write(pa_stream* s, std::size_t bytes) {
  if (corked_ || lost_) return;
  // The next sample rendered follows the last one written, which the server
  // says is heard a delay from now; the estimate follows the steady delay.
  if (const std::optional<std::int64_t> delay = delay_ns(s, bytes)) {
    heard_.reading(renderer_.frames_rendered(), *delay, now_ns());
    origin_ns_.store(heard_.origin_ns(), std::memory_order_release);
  }
  while (bytes >= sizeof(float)) {
    void* data = nullptr;
    std::size_t n = bytes;
    if (pulse().pa_stream_begin_write(s, &data, &n) < 0 || data == nullptr || n < sizeof(float)) return;
    const int frames = static_cast<int>(n / sizeof(float));
    renderer_.render(static_cast<float*>(data), frames);
    pulse().pa_stream_write(s, data, static_cast<std::size_t>(frames) * sizeof(float), nullptr, 0,
                    PA_SEEK_RELATIVE);
    bytes -= static_cast<std::size_t>(frames) * sizeof(float);
  }
  // A timing report afresh for the next request: one taken at this request
  // tells the queue without what was just written, and an old one is off by
  // the time the server has played since.
  let_go(pulse().pa_stream_update_timing_info(s, nullptr, nullptr));
  rendered_.store(renderer_.frames_rendered(), std::memory_order_release);
  writes_.fetch_add(1, std::memory_order_release);
  if (playback_.running()) {
    idle_since_ = renderer_.frames_rendered();
  } else if (renderer_.frames_rendered() - idle_since_ > idle_frames) {
    corked_ = true;
    let_go(pulse().pa_stream_cork(s, 1, nullptr, nullptr));
  }
}

// Tick side, under the mainloop lock: the delay of the next frame written, from the
// server's last timing report aged to now rather than libpulse's smoothed
// latency, which on pipewire-pulse wanders by tens of milliseconds. None
// while the report's positions are not to be trusted.
std::optional<std::int64_t> PulseOutput::delay_ns(pa_stream* s, std::size_t bytes) {
  const pa_timing_info* t = pulse().pa_stream_get_timing_info(s);
  if (t == nullptr || t->write_index_corrupt || t->read_index_corrupt) return std::nullopt;
  // The server ran out of samples since the last report (a starved
  // mainloop): what is written now is heard later than the readings before
  // said, so they go.
  if (t->since_underrun < since_underrun_) heard_.restart();
  since_underrun_ = t->since_underrun;
  // A stream not playing yet (filling up after a start) says nothing of when
  // its samples are heard: that waits for its start.
  if (t->playing == 0) return std::nullopt;
  timeval now{};
  pulse().pa_gettimeofday(&now);
  const auto age_us = static_cast<std::int64_t>(pulse().pa_timeval_diff(&now, &t->timestamp));
  const TimingReport report{
      static_cast<std::int64_t>(t->sink_usec) * 1000,
      (t->write_index - t->read_index) / static_cast<std::int64_t>(sizeof(float)),
      pulse().pa_timeval_cmp(&now, &t->timestamp) < 0 ? -age_us * 1000 : age_us * 1000,
      t->playing != 0};
  const std::int64_t delay = reported_delay_ns(report);
  // pipewire-pulse asks for one graph cycle at each request.
  return pipewire_ ? pipewire_delay_ns(delay, bytes / sizeof(float)) : delay;
}

// Tick side, under the mainloop lock: the stream or the connection is gone. Waits must
// still end, so the ticks run on from here at the same pace, in silence.
void PulseOutput::lost() {
  if (!open_ || lost_) return;
  lost_ = true;
  lost_at_ = Clock::now();
  lost_frames_ = renderer_.frames_rendered();
  arm_silent_timer();
}

// Tick side: the next buffer boundary of the silent pace, on the mainloop's wall clock.
void PulseOutput::arm_silent_timer() {
  const std::uint64_t done = renderer_.frames_rendered() - lost_frames_;
  const auto due = lost_at_ + std::chrono::nanoseconds(frames_to_ns(done + buffer_frames));
  const auto wait_us = std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::microseconds>(due - Clock::now()).count());
  timeval tv{};
  pulse().pa_timeval_add(pulse().pa_gettimeofday(&tv), static_cast<pa_usec_t>(wait_us));
  pa_mainloop_api* api = pulse().pa_threaded_mainloop_get_api(loop_);
  if (silent_timer_) {
    api->time_restart(silent_timer_, &tv);
  } else {
    silent_timer_ = api->time_new(api, &tv, &PulseOutput::on_silent_buffer, this);
  }
}

// Tick side, under the mainloop lock: renders what is due by now into nowhere; what is
// rendered counts as heard at once.
void PulseOutput::silent_buffer() {
  if (!lost_ || !open_) return;
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - lost_at_);
  const auto due = static_cast<std::uint64_t>(elapsed.count()) * sample_rate / 1'000'000'000ull;
  float scratch[buffer_frames];
  while (renderer_.frames_rendered() - lost_frames_ < due) {
    const std::uint64_t left = due - (renderer_.frames_rendered() - lost_frames_);
    renderer_.render(scratch, static_cast<int>(std::min<std::uint64_t>(left, buffer_frames)));
  }
  origin_ns_.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                       lost_at_.time_since_epoch()).count() -
                       frames_to_ns(lost_frames_),
                   std::memory_order_release);
  rendered_.store(renderer_.frames_rendered(), std::memory_order_release);
  writes_.fetch_add(1, std::memory_order_release);
  arm_silent_timer();
}

}  // namespace

std::unique_ptr<AudioOutput> open_pulse_output(music::Playback& playback) {
  if (pulse_library() == nullptr) return nullptr;  // no libpulse: the SDL path
  auto out = std::make_unique<PulseOutput>(playback);
  if (!out->open()) return nullptr;
  return out;
}

}  // namespace platform
