#include "platform/sound/pulse_output.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "platform/libraries/pulse_calls.h"
#include "platform/session.h"
#include "platform/sound/audio_render.h"
#include "platform/sound/heard_time.h"
#include "platform/sound/pulse_states.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// What the stream asks the server to keep queued in all, its own buffer and
// the sink's together: two buffers, as the SDL device has.
constexpr int target_frames = 2 * buffer_frames;
// A server that has not asked for sound this long while a stream plays (or
// not answered a start this long) is taken as gone: a stopped or hung server
// must not hold the ticks, and with them the card and the keys. Writes are
// asked for every buffer (10.7 ms) or every graph cycle (at most 43 ms).
constexpr auto answer_limit = std::chrono::milliseconds(100);
// A new stream's first request (its fill) comes at once, but the next only
// once the sink plays, which a sink waking up (or PulseAudio's null sink
// finishing its idle block) can put off for seconds: the tune waits for that
// as long as this before it goes on in silence.
constexpr auto sink_start_limit = std::chrono::milliseconds(2500);

// libpulse's mainloop thread blocks most signals itself, but not all (SYS):
// it starts with those the drill ends on held, so the main thread takes them.
int start_mainloop(pa_threaded_mainloop* loop) {
  HoldSignals hold;
  return pulse().pa_threaded_mainloop_start(loop);
}

std::int64_t to_ns(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Ends a stream or connection whose callbacks are already cleared. Only
// outside their own callbacks (from a timer, a start or the close).
void end_stream(pa_stream*& s) {
  if (s == nullptr) return;
  pulse().pa_stream_set_state_callback(s, nullptr, nullptr);
  pulse().pa_stream_set_write_callback(s, nullptr, nullptr);
  pulse().pa_stream_disconnect(s);
  pulse().pa_stream_unref(s);
  s = nullptr;
}
void end_context(pa_context*& c) {
  if (c == nullptr) return;
  pulse().pa_context_set_state_callback(c, nullptr, nullptr);
  pulse().pa_context_disconnect(c);
  pulse().pa_context_unref(c);
  c = nullptr;
}

// The ticks come from one of three places, all on the mainloop thread under
// its lock: the stream's write requests (streaming_), the silent timer
// (silent_: no server plays, the ticks run in silence on the steady clock), or
// nowhere for a moment (a start waiting for the server's first request, for
// at most answer_limit). The connection is kept between tunes and made anew
// at a start when the server went away; the stream is let go after a second
// of silence, so a server is left asleep while the drill waits for a key.
class PulseOutput final : public AudioOutput, public music::TickDriver {
 public:
  PulseOutput(music::Playback& playback, std::thread join_at_close)
      : playback_(playback), renderer_(playback), join_at_close_(std::move(join_at_close)) {}
  ~PulseOutput() override { close(); }

  // Main thread. False when no server answers (none running, or it refuses
  // the connection) and `keep` is false. A server that neither answers nor
  // refuses within the limit is kept as one that has stalled.
  bool open(bool keep);
  void close() override;
  bool has_sound() const override { return server_seen_.load(); }
  std::string driver() const override { return "pulse"; }
  music::TickDriver& ticks() override { return *this; }

  // Main thread (playback's start and stop). The stream's callbacks and the
  // timers run on the mainloop thread with its lock held, so the lock holds
  // the ticks off.
  void hold() override { pulse().pa_threaded_mainloop_lock(loop_); }
  void release() override { pulse().pa_threaded_mainloop_unlock(loop_); }
  void started() override;
  // Main thread.
  std::optional<TimePoint> heard_at(std::uint64_t tick) override {
    const std::int64_t origin = origin_ns_.load(std::memory_order_acquire);
    return Clock::time_point(
        std::chrono::nanoseconds(origin + frames_to_ns(tick_start_sample(tick))));
  }

 private:
  static void on_context(pa_context* c, void* self) {
    static_cast<PulseOutput*>(self)->context_moved(c);
  }
  static void on_stream(pa_stream* s, void* self) {
    static_cast<PulseOutput*>(self)->stream_moved(s);
  }
  static void on_write(pa_stream* s, std::size_t bytes, void* self) {
    static_cast<PulseOutput*>(self)->write(s, bytes);
  }
  static void on_silent(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    static_cast<PulseOutput*>(self)->silent_buffer();
  }
  static void on_watch(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    static_cast<PulseOutput*>(self)->watch();
  }

  // Tick side (the mainloop thread) or the main thread, always under the
  // mainloop lock.
  void context_moved(pa_context* c);
  void stream_moved(pa_stream* s);
  void write(pa_stream* s, std::size_t bytes);
  std::optional<std::int64_t> delay_ns(pa_stream* s, std::size_t bytes);
  static void on_server_info(pa_context*, const pa_server_info* info, void* self) {
    static_cast<PulseOutput*>(self)->server_named(info);
  }
  void server_named(const pa_server_info* info);
  void connect();
  void make_stream();
  void server_gone();
  void go_silent(std::int64_t origin);
  void silent_buffer();
  void watch();
  void tidy();
  void retire(pa_stream*& s);
  void retire(pa_context*& c);
  // How long the playing stream may go without a request.
  Clock::duration write_limit() const {
    return stream_requests_ < 2 ? sink_start_limit : answer_limit;
  }
  void set_timer(pa_time_event*& event, Clock::time_point when, pa_time_event_cb_t callback);
  void clear_timer(pa_time_event*& event);
  // Main thread, without the mainloop lock.
  bool streaming_now() {
    pulse().pa_threaded_mainloop_lock(loop_);
    const bool streaming = streaming_;
    pulse().pa_threaded_mainloop_unlock(loop_);
    return streaming;
  }
  // When the last frame written so far is heard.
  std::optional<TimePoint> heard_at_end() {
    const std::int64_t origin = origin_ns_.load(std::memory_order_acquire);
    return Clock::time_point(std::chrono::nanoseconds(origin + frames_to_ns(rendered_.load())));
  }

  music::Playback& playback_;
  ToneRenderer renderer_;
  std::thread join_at_close_;
  pa_threaded_mainloop* loop_ = nullptr;
  // Under the mainloop lock from here to the atomics.
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  // Gone, their callbacks cleared, ended by the next tidy() (never inside
  // their own callbacks).
  std::vector<pa_context*> dead_contexts_;
  std::vector<pa_stream*> dead_streams_;
  bool open_ = false;           // until close()
  bool streaming_ = false;      // the stream's write requests drive the ticks
  bool silent_ = false;         // the silent timer drives the ticks
  bool start_pending_ = false;  // a start waits for the server's first request
  bool release_due_ = false;    // the stream has been silent a second: let go
  pa_time_event* silent_timer_ = nullptr;
  // One timer for the rest: the start's and the stream's answer limit, the
  // stream's release, ending what has gone.
  pa_time_event* watch_timer_ = nullptr;
  Clock::time_point start_at_{};    // of the start waiting for the server
  std::uint64_t start_frames_ = 0;  // rendered at that start
  Clock::time_point last_write_{};
  std::uint64_t stream_requests_ = 0;  // of the stream now made
  bool stream_asked_ = false;          // a stream was made since the last start: once a tune
  std::uint64_t idle_since_ = 0;
  std::atomic<bool> server_seen_{false};  // a connection was ready once
  bool pipewire_ = false;  // the server is PipeWire's pulse layer
  HeardTime heard_;        // the readings of the stream now playing
  std::int64_t since_underrun_ = 0;  // as the last timing report had it
  // Steady-clock time (ns) at which the renderer's sample 0 was (or would
  // have been) heard: as heard_ has it after the last request while
  // streaming; kept as it was when the server goes, so that what was written
  // but never heard is counted on the silent clock from when it was due.
  std::atomic<std::int64_t> origin_ns_{0};
  std::atomic<std::uint64_t> writes_{0};    // write requests served
  std::atomic<std::uint64_t> rendered_{0};  // frames written so far
};

bool PulseOutput::open(bool keep) {
  loop_ = pulse().pa_threaded_mainloop_new();
  if (loop_ == nullptr) return false;
  open_ = true;
  connect();
  if (start_mainloop(loop_) < 0) {
    open_ = false;
    tidy();
    pulse().pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
    return false;
  }
  pulse().pa_threaded_mainloop_lock(loop_);
  // Whether a server is there at all: a refusal comes at once, an answer
  // within milliseconds. Nothing signals this wait: it looks again every
  // millisecond, with the lock let go so the mainloop can move the state on.
  // A connection still on its way at the limit is a server that has stalled:
  // it is kept, and a start plays on it once it answers.
  const auto deadline = Clock::now() + answer_limit;
  ServerAnswer answer = ServerAnswer::failed;
  for (;;) {
    // A refusal seen by the state callback has taken the connection away.
    answer = context_ ? answer_of(pulse().pa_context_get_state(context_)) : ServerAnswer::failed;
    if (answer != ServerAnswer::pending || Clock::now() >= deadline) break;
    pulse().pa_threaded_mainloop_unlock(loop_);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pulse().pa_threaded_mainloop_lock(loop_);
  }
  const bool found = answer != ServerAnswer::failed;
  if (!found && !keep) open_ = false;
  pulse().pa_threaded_mainloop_unlock(loop_);
  if (!found && !keep) {
    close();
    return false;
  }
  playback_.attach(this);
  return true;
}

void PulseOutput::close() {
  if (join_at_close_.joinable()) join_at_close_.join();
  if (loop_ == nullptr) return;
  // The stop steps have run: the tone fades out at the next tick boundary.
  // Once two more buffers are written the fade is queued; the stream goes
  // when it has been heard, so the end of the program cuts no tone. A server
  // that asks for nothing more is waited for a quarter second at most, twice.
  if (open_ && streaming_now()) {
    constexpr auto most = std::chrono::milliseconds(250);
    const std::uint64_t seen = writes_.load();
    const auto give_up = Clock::now() + most;
    while (writes_.load() < seen + 2 && Clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_until(std::min(*heard_at_end(), Clock::now() + most));
  }
  pulse().pa_threaded_mainloop_lock(loop_);
  const bool attached = open_;
  open_ = false;
  clear_timer(silent_timer_);
  clear_timer(watch_timer_);
  retire(stream_);
  retire(context_);
  tidy();
  pulse().pa_threaded_mainloop_unlock(loop_);
  pulse().pa_threaded_mainloop_stop(loop_);
  pulse().pa_threaded_mainloop_free(loop_);
  loop_ = nullptr;
  if (attached) playback_.attach(nullptr);
}

// Asks the server for a connection; a refusal may come at once (no server).
void PulseOutput::connect() {
  pa_context* c = pulse().pa_context_new(pulse().pa_threaded_mainloop_get_api(loop_), "mirodane");
  if (c == nullptr) return;
  context_ = c;
  pulse().pa_context_set_state_callback(c, &PulseOutput::on_context, this);
  // Never start a server of its own: no server means another output, or
  // silence until one comes. A refusal may be told to the state callback
  // before the call returns, which has then let the connection go.
  if (pulse().pa_context_connect(c, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 &&
      context_ == c) {
    retire(context_);
  }
  tidy();
}

void PulseOutput::make_stream() {
  stream_requests_ = 0;
  stream_asked_ = true;
  const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, sample_rate, 1};
  stream_ = pulse().pa_stream_new(context_, "drill", &format, nullptr);
  if (stream_ == nullptr) return;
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
  if (pulse().pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) != 0) {
    retire(stream_);
  }
}

// Playback went from stopped to running. A stream still there plays on; else
// the tune waits for a new stream's first request, for at most the limit,
// and runs in silence from its start when none comes. A server that went
// away is asked again here, once per tune, never in the tick.
void PulseOutput::started() {
  pulse().pa_threaded_mainloop_lock(loop_);
  idle_since_ = renderer_.frames_rendered();
  release_due_ = false;
  if (!open_ || streaming_) {
    pulse().pa_threaded_mainloop_unlock(loop_);
    return;
  }
  tidy();
  clear_timer(silent_timer_);
  silent_ = false;
  start_at_ = Clock::now();
  start_frames_ = renderer_.frames_rendered();
  stream_asked_ = false;
  if (context_ == nullptr) connect();
  if (context_ != nullptr && stream_ == nullptr &&
      answer_of(pulse().pa_context_get_state(context_)) == ServerAnswer::ready) {
    make_stream();
  }
  if (context_ == nullptr) {
    go_silent(to_ns(start_at_) - frames_to_ns(start_frames_));
  } else {
    start_pending_ = true;
    set_timer(watch_timer_, start_at_ + answer_limit, &PulseOutput::on_watch);
  }
  pulse().pa_threaded_mainloop_unlock(loop_);
}

void PulseOutput::context_moved(pa_context* c) {
  if (c != context_ || !open_) return;
  const ServerAnswer answer = answer_of(pulse().pa_context_get_state(c));
  if (answer == ServerAnswer::ready) {
    server_seen_.store(true);
    // Which server answers: PipeWire's pulse layer reports its delay short.
    if (pa_operation* op = pulse().pa_context_get_server_info(c, &PulseOutput::on_server_info, this))
      pulse().pa_operation_unref(op);
    // A tune under way (waiting or in silence) plays on the server from
    // here; its stream is made on the watch timer, outside this callback.
    if (stream_ == nullptr && playback_.running())
      set_timer(watch_timer_, Clock::now(), &PulseOutput::on_watch);
  } else if (answer == ServerAnswer::failed) {
    server_gone();
  }
}

void PulseOutput::stream_moved(pa_stream* s) {
  if (s != stream_ || !open_) return;
  if (answer_of(pulse().pa_stream_get_state(s)) != ServerAnswer::failed) return;
  // The stream alone went (its sink removed, say): the connection stays, the
  // ticks go on in silence, and the next start makes a new stream.
  retire(stream_);
  if (streaming_) {
    streaming_ = false;
    go_silent(origin_ns_.load());
  }
  set_timer(watch_timer_, Clock::now(), &PulseOutput::on_watch);
}

// The connection is gone (the server ended, or a stall was given up on).
// What was written but not yet heard stays unheard: the ticks go on in
// silence from the moment the last written sample was due.
void PulseOutput::server_gone() {
  retire(stream_);
  retire(context_);
  if (streaming_) {
    streaming_ = false;
    go_silent(origin_ns_.load());
  } else if (start_pending_) {
    go_silent(to_ns(start_at_) - frames_to_ns(start_frames_));
  }
  set_timer(watch_timer_, Clock::now(), &PulseOutput::on_watch);
}

// The ticks run in silence: sample f is due at origin + f frames.
void PulseOutput::go_silent(std::int64_t origin) {
  start_pending_ = false;
  silent_ = true;
  origin_ns_.store(origin, std::memory_order_release);
  silent_buffer();
}

// Renders into nowhere what is due within the next buffer, so the ticks that
// end a wait run ahead of their moment and the wait sleeps to it, as with a
// device; then sleeps until the next buffer is due. Stops once playback has.
void PulseOutput::silent_buffer() {
  if (!silent_ || !open_) return;
  if (!playback_.running()) {
    silent_ = false;
    clear_timer(silent_timer_);
    return;
  }
  const std::int64_t origin = origin_ns_.load(std::memory_order_acquire);
  renderer_.render_silently_until(to_ns(Clock::now()) + frames_to_ns(buffer_frames) - origin);
  rendered_.store(renderer_.frames_rendered(), std::memory_order_release);
  writes_.fetch_add(1, std::memory_order_release);
  const auto next = Clock::time_point(std::chrono::nanoseconds(
      origin + frames_to_ns(renderer_.frames_rendered()) - frames_to_ns(buffer_frames)));
  set_timer(silent_timer_, std::max(next, Clock::now()), &PulseOutput::on_silent);
}

// The limit of a start or of a playing stream, the stream's release, and
// ending what has gone.
void PulseOutput::watch() {
  if (!open_) return;
  const auto now = Clock::now();
  if (streaming_ && now - last_write_ >= write_limit()) {
    // Stalled: the ticks go on in silence as if the server had gone, from
    // when the last sample written was due. The stream is kept: should the
    // server ask again, its requests drive the ticks from there on.
    streaming_ = false;
    go_silent(origin_ns_.load());
  } else if (start_pending_ && now - start_at_ >= answer_limit) {
    go_silent(to_ns(start_at_) - frames_to_ns(start_frames_));
  }
  if (release_due_ && streaming_) {
    // A second of silence: the stream goes and the server may sleep; the
    // connection stays for the next tune.
    release_due_ = false;
    streaming_ = false;
    retire(stream_);
  }
  tidy();
  if (stream_ == nullptr && !stream_asked_ && context_ != nullptr && playback_.running() &&
      answer_of(pulse().pa_context_get_state(context_)) == ServerAnswer::ready) {
    make_stream();
  }
  if (streaming_) {
    set_timer(watch_timer_, last_write_ + write_limit(), &PulseOutput::on_watch);
  } else if (start_pending_) {
    set_timer(watch_timer_, start_at_ + answer_limit, &PulseOutput::on_watch);
  } else {
    clear_timer(watch_timer_);
  }
}

// Its callbacks cleared at once; ended by the next tidy().
void PulseOutput::retire(pa_stream*& s) {
  if (s == nullptr) return;
  pulse().pa_stream_set_state_callback(s, nullptr, nullptr);
  pulse().pa_stream_set_write_callback(s, nullptr, nullptr);
  dead_streams_.push_back(s);
  s = nullptr;
}
void PulseOutput::retire(pa_context*& c) {
  if (c == nullptr) return;
  pulse().pa_context_set_state_callback(c, nullptr, nullptr);
  dead_contexts_.push_back(c);
  c = nullptr;
}

void PulseOutput::tidy() {
  for (pa_stream*& s : dead_streams_) end_stream(s);
  dead_streams_.clear();
  for (pa_context*& c : dead_contexts_) end_context(c);
  dead_contexts_.clear();
}

// The server asks for `bytes` more: render them with the ticks on the way,
// and note from the stream's playback position when sample 0 was heard.
void PulseOutput::write(pa_stream* s, std::size_t bytes) {
  if (s != stream_ || !open_) return;
  last_write_ = Clock::now();
  if (!streaming_) {
    // A new stream's first request, or a stalled one's that asks again:
    // from here its requests drive the ticks, also mid-tune after silence.
    streaming_ = true;
    start_pending_ = false;
    silent_ = false;
    clear_timer(silent_timer_);
    server_seen_.store(true);
    // What the stream said before, if anything, no longer holds.
    heard_.restart();
    since_underrun_ = 0;
  }
  ++stream_requests_;
  set_timer(watch_timer_, last_write_ + write_limit(), &PulseOutput::on_watch);
  // The next sample rendered follows the last one written, which the server
  // says is heard a delay from now; the estimate follows the steady delay.
  // Until the stream has given a reading, libpulse's latency stands in.
  pa_usec_t latency = 0;
  int negative = 0;
  if (const std::optional<std::int64_t> delay = delay_ns(s, bytes)) {
    heard_.reading(renderer_.frames_rendered(), *delay, to_ns(last_write_));
    origin_ns_.store(heard_.origin_ns(), std::memory_order_release);
  } else if (!heard_.known() && pulse().pa_stream_get_latency(s, &latency, &negative) == 0) {
    const std::int64_t ahead = negative ? -static_cast<std::int64_t>(latency) * 1000
                                        : static_cast<std::int64_t>(latency) * 1000;
    origin_ns_.store(to_ns(last_write_) + ahead - frames_to_ns(renderer_.frames_rendered()),
                     std::memory_order_release);
  }
  while (bytes >= sizeof(float)) {
    void* data = nullptr;
    std::size_t n = bytes;
    if (pulse().pa_stream_begin_write(s, &data, &n) < 0 || data == nullptr || n < sizeof(float))
      return;
    const int frames = static_cast<int>(n / sizeof(float));
    renderer_.render(static_cast<float*>(data), frames);
    pulse().pa_stream_write(s, data, static_cast<std::size_t>(frames) * sizeof(float), nullptr, 0,
                            PA_SEEK_RELATIVE);
    bytes -= static_cast<std::size_t>(frames) * sizeof(float);
  }
  // A timing report afresh for the next request: one taken at this request
  // tells the queue without what was just written, and an old one is off by
  // the time the server has played since.
  if (pa_operation* op = pulse().pa_stream_update_timing_info(s, nullptr, nullptr))
    pulse().pa_operation_unref(op);
  rendered_.store(renderer_.frames_rendered(), std::memory_order_release);
  writes_.fetch_add(1, std::memory_order_release);
  if (playback_.running()) {
    idle_since_ = renderer_.frames_rendered();
  } else if (!release_due_ && renderer_.frames_rendered() - idle_since_ > idle_frames) {
    // Not here, inside the stream's own callback: on the watch timer at once.
    release_due_ = true;
    set_timer(watch_timer_, last_write_, &PulseOutput::on_watch);
  }
}

// Tick side, under the mainloop lock: the delay of the next frame written,
// from the server's last timing report aged to now rather than libpulse's
// smoothed latency, which on pipewire-pulse wanders by tens of milliseconds.
// None while the report's positions are not to be trusted.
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
  // The server keeps about target_frames queued (1.5 to 2 times that on
  // pipewire-pulse at 512 and 1024-frame cycles). More says it takes the
  // samples without playing them (pipewire-pulse asks on after PipeWire
  // itself has gone, and cards came 440 to 860 ms late): no reading, so that
  // what was written is counted from when it was due once the connection
  // goes. Until a stream has given a reading, libpulse's latency stands in.
  if (report.queued_frames > 3 * target_frames) return std::nullopt;
  const std::int64_t delay = reported_delay_ns(report);
  // pipewire-pulse asks for one graph cycle at each request.
  return pipewire_ ? pipewire_delay_ns(delay, bytes / sizeof(float)) : delay;
}

// Tick side, under the mainloop lock.
void PulseOutput::server_named(const pa_server_info* info) {
  const bool pipewire = info != nullptr && info->server_name != nullptr &&
                        std::strstr(info->server_name, "PipeWire") != nullptr;
  // Readings taken before the answer were not corrected.
  if (pipewire != pipewire_) heard_.restart();
  pipewire_ = pipewire;
}

void PulseOutput::set_timer(pa_time_event*& event, Clock::time_point when,
                            pa_time_event_cb_t callback) {
  const auto wait_us = std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::microseconds>(when - Clock::now()).count());
  timeval tv{};
  pulse().pa_timeval_add(pulse().pa_gettimeofday(&tv), static_cast<pa_usec_t>(wait_us));
  pa_mainloop_api* api = pulse().pa_threaded_mainloop_get_api(loop_);
  if (event) {
    api->time_restart(event, &tv);
  } else {
    event = api->time_new(api, &tv, callback, this);
  }
}

void PulseOutput::clear_timer(pa_time_event*& event) {
  if (event == nullptr) return;
  pulse().pa_threaded_mainloop_get_api(loop_)->time_free(event);
  event = nullptr;
}

}  // namespace

bool pulse_server_stalled() {
  if (pulse_library() == nullptr) return false;
  pa_threaded_mainloop* loop = pulse().pa_threaded_mainloop_new();
  if (loop == nullptr) return false;
  pa_context* c = pulse().pa_context_new(pulse().pa_threaded_mainloop_get_api(loop), "mirodane");
  bool stalled = false;
  if (c != nullptr &&
      pulse().pa_context_connect(c, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) == 0 &&
      start_mainloop(loop) == 0) {
    const auto deadline = Clock::now() + answer_limit;
    pulse().pa_threaded_mainloop_lock(loop);
    while ((stalled = answer_of(pulse().pa_context_get_state(c)) == ServerAnswer::pending) &&
           Clock::now() < deadline) {
      pulse().pa_threaded_mainloop_unlock(loop);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      pulse().pa_threaded_mainloop_lock(loop);
    }
    end_context(c);
    pulse().pa_threaded_mainloop_unlock(loop);
    pulse().pa_threaded_mainloop_stop(loop);
  } else {
    end_context(c);
  }
  pulse().pa_threaded_mainloop_free(loop);
  return stalled;
}

std::unique_ptr<AudioOutput> open_pulse_output(music::Playback& playback, bool keep_without_server,
                                               std::thread join_at_close) {
  if (pulse_library() == nullptr) {  // no libpulse: another output
    if (join_at_close.joinable()) join_at_close.join();
    return nullptr;
  }
  auto out = std::make_unique<PulseOutput>(playback, std::move(join_at_close));
  if (!out->open(keep_without_server)) return nullptr;
  return out;
}

}  // namespace platform
