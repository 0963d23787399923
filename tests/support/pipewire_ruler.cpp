/*
 * Records a sink's monitor through PipeWire and turns a sample's index into the steady-clock time
 * at which it was played. The constructor starts a loop thread and a capture stream; from then on
 * Loop::on_process passes buffers with their timing to on_cycle, which appends both under mutex_.
 * stop() ends the recording and works out how well the cycle times hold. time_of() reads the
 * finished cycles without locking, so it belongs after stop() and needs at least one cycle.
 */
#include "pipewire_ruler.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <algorithm>
#include <thread>

#include "pulse_server.h"

namespace testing_support {

namespace {
constexpr int rate = 48000;

// Rounds toward zero: 1024 frames give 21,333,333 ns. The product fits 64 bits for about 53 hours
// of sound.
std::int64_t frames_ns(std::int64_t frames) { return frames * 1'000'000'000LL / rate; }
}  // namespace

struct PipeWireRuler::Loop {
  PipeWireRuler* owner = nullptr;
  pw_thread_loop* thread = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  pw_stream* stream = nullptr;
  spa_hook listener{};
  std::atomic<bool> capturing{true};

  static void on_process(void* self) {
    auto* loop = static_cast<Loop*>(self);
    pw_buffer* b = pw_stream_dequeue_buffer(loop->stream);
    if (b == nullptr) return;
    pw_time t{};
    pw_stream_get_time_n(loop->stream, &t, sizeof t);
    const spa_data& d = b->buffer->datas[0];
    if (loop->capturing && d.data != nullptr && d.chunk != nullptr) {
      const auto* data = static_cast<const float*>(
          static_cast<const void*>(static_cast<const char*>(d.data) + d.chunk->offset));
      loop->owner->on_cycle(data, d.chunk->size / sizeof(float), {0, t.now, t.ticks, t.delay});
    }
    // Given back even when nothing was taken from it, or the stream would run out of buffers.
    pw_stream_queue_buffer(loop->stream, b);
  }
};

PipeWireRuler::PipeWireRuler(const PulseServer& server) : loop_(std::make_unique<Loop>()) {
  pw_init(nullptr, nullptr);
  loop_->owner = this;
  loop_->thread = pw_thread_loop_new("ruler", nullptr);
  if (loop_->thread == nullptr) return;
  loop_->context = pw_context_new(pw_thread_loop_get_loop(loop_->thread), nullptr, 0);
  if (loop_->context == nullptr) return;
  if (pw_thread_loop_start(loop_->thread) < 0) return;
  // The loop thread is running by now, so the core and the stream are set up with its lock held.
  pw_thread_loop_lock(loop_->thread);
  const std::string socket = server.runtime_dir() + "/pipewire-0";
  loop_->core = pw_context_connect(
      loop_->context, pw_properties_new(PW_KEY_REMOTE_NAME, socket.c_str(), nullptr), 0);
  if (loop_->core != nullptr) {
    // The sink's monitor, at the sink's own rate, one channel: no resampler
    // or mixer between the sink and what is captured.
    pw_properties* props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Music",
        PW_KEY_STREAM_CAPTURE_SINK, "true", PW_KEY_TARGET_OBJECT, "drill", nullptr);
    loop_->stream = pw_stream_new(loop_->core, "ruler", props);
  }
  if (loop_->stream != nullptr) {
    // Static because the stream keeps a pointer to this table while the listener is attached.
    static const pw_stream_events events = [] {
      pw_stream_events e{};
      e.version = PW_VERSION_STREAM_EVENTS;
      e.process = &Loop::on_process;
      return e;
    }();
    pw_stream_add_listener(loop_->stream, &loop_->listener, &events, loop_.get());
    std::uint8_t pod[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(pod, sizeof pod);
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.channels = 1;
    info.rate = rate;
    const spa_pod* params[] = {spa_format_audio_raw_build(&b, SPA_PARAM_EnumFormat, &info)};
    const auto flags = static_cast<pw_stream_flags>(
        PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
    if (pw_stream_connect(loop_->stream, PW_DIRECTION_INPUT, PW_ID_ANY, flags, params, 1) < 0) {
      pw_stream_destroy(loop_->stream);
      loop_->stream = nullptr;
    }
  }
  pw_thread_loop_unlock(loop_->thread);
  if (loop_->stream == nullptr) return;
  // 200 tries of 10 ms. The lock covers only the look at cycles_: sleeping with it held would keep
  // on_cycle waiting.
  for (int i = 0; i < 200 && !ok_; ++i) {
    {
      std::lock_guard lock(mutex_);
      ok_ = !cycles_.empty();
    }
    if (!ok_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

PipeWireRuler::~PipeWireRuler() {
  stop();
  if (loop_->thread != nullptr) {
    // With the thread stopped, the rest can go without the loop's lock, each object before the one
    // it was made from.
    pw_thread_loop_stop(loop_->thread);
    if (loop_->stream != nullptr) pw_stream_destroy(loop_->stream);
    if (loop_->core != nullptr) pw_core_disconnect(loop_->core);
    if (loop_->context != nullptr) pw_context_destroy(loop_->context);
    pw_thread_loop_destroy(loop_->thread);
  }
  pw_deinit();
}

void PipeWireRuler::on_cycle(const float* data, std::size_t frames, const Cycle& at) {
  std::lock_guard lock(mutex_);
  Cycle c = at;
  c.first_sample = samples_.size();
  cycles_.push_back(c);
  samples_.insert(samples_.end(), data, data + frames);
}

void PipeWireRuler::stop() {
  // Only the first call goes further, so the destructor's call leaves figures already worked out
  // alone.
  if (!loop_->capturing.exchange(false)) return;
  if (loop_->thread != nullptr) {
    // No cycle runs while the loop is held: the capture ends here.
    pw_thread_loop_lock(loop_->thread);
    pw_thread_loop_unlock(loop_->thread);
  }
  std::lock_guard lock(mutex_);
  if (cycles_.empty()) return;
  // Within a run of cycles of one size each cycle's time should follow the
  // last by exactly its length; the worst miss is the ruler's own error.
  // Where the size changes the graph's time jumps by a cycle, which is what
  // the sink really did and is kept.
  std::int64_t worst = 0;
  for (std::size_t i = 2; i < cycles_.size(); ++i) {
    const std::size_t a = cycles_[i - 1].first_sample - cycles_[i - 2].first_sample;
    const std::size_t b = cycles_[i].first_sample - cycles_[i - 1].first_sample;
    if (a != b) continue;
    const std::int64_t step = cycles_[i].now_ns - cycles_[i - 1].now_ns;
    const std::int64_t miss = step - frames_ns(static_cast<std::int64_t>(b));
    worst = std::max(worst, miss < 0 ? -miss : miss);
  }
  // Whole microseconds, so a miss of 900 ns reads as 0 here; steps_off_ns_ keeps it exactly.
  spread_ = std::chrono::microseconds(worst / 1000);
  steps_off_ns_ = worst;
  for (std::size_t i = 1; i < cycles_.size(); ++i) {
    // If the position moves on by 2048 while the earlier cycle brought 1024 samples, 1024 frames
    // were lost. The largest such gap is kept, not the sum.
    const auto moved = static_cast<std::int64_t>(cycles_[i].ticks - cycles_[i - 1].ticks);
    const auto got = static_cast<std::int64_t>(cycles_[i].first_sample - cycles_[i - 1].first_sample);
    lost_frames_ = std::max(lost_frames_, moved - got);
  }
}

// By the sample's own cycle, so a clock that drifts from the steady clock is
// followed; before the first cycle by the first.
PipeWireRuler::Clock::time_point PipeWireRuler::time_of(std::size_t sample) const {
  // Finds the first cycle that starts after the sample and steps back one. With cycles starting at
  // 0, 1024 and 2048, sample 1500 belongs to the second, 476 frames in; a delay of 256 leaves 220
  // frames, or 4,583,333 ns after that cycle's time. A sample past the end is reckoned from the
  // last cycle.
  auto it = std::upper_bound(cycles_.begin(), cycles_.end(), sample,
                             [](std::size_t s, const Cycle& c) { return s < c.first_sample; });
  if (it != cycles_.begin()) --it;
  const std::int64_t ns =
      it->now_ns + frames_ns(static_cast<std::int64_t>(sample - it->first_sample) - it->delay);
  return Clock::time_point(std::chrono::nanoseconds(ns));
}

}  // namespace testing_support
