// The play call over arbitrary tune bytes, against the real playback. Each
// line of the input is one play call; the notation state carries over from
// one to the next, as it does through a run. The target is the tick: every
// wait of the play call runs playback ticks until playback signals, so a long
// tune fills the queue and goes through the full-queue retry.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/runtime_error.h"
#include "fuzz/fuzz_check.h"
#include "music/music.h"
#include "music/playback.h"
#include "music/tick_driver.h"

namespace {

using music::Playback;
using music::QueueResult;
using music::RequestKind;
using music::ToneRequest;

constexpr int lowest_note_hz = 65;     // octave 0 C
constexpr int highest_note_hz = 7902;  // octave 6 B
// Longest request: 3000 units (tempo 32, a whole note) doubled by dots.
constexpr int longest_duration = 6000;

// The divisor a tick may sound: off, the silent entry, or a note's.
bool sounds_a_note_or_silence(std::uint16_t divisor) {
  if (divisor == music::speaker_off || divisor == music::silent_divisor) return true;
  return divisor >= music::entry_divisor(highest_note_hz) &&
         divisor <= music::entry_divisor(lowest_note_hz);
}

class TickByHand final : public music::TickDriver {
 public:
  explicit TickByHand(Playback& p) : p_(p) { p.attach(this); }

  void await(const std::atomic<std::uint32_t>& signal, std::uint32_t seen) override {
    while (signal.load() == seen) tick();
  }
  void tick() {
    // No request lasts more than 65,535 ticks, so a wait that outlasts
    // every request queued so far never ends.
    fuzz::check(ticks_ <= (accepted + 2) * 65536, "a wait that never ends");
    ++ticks_;
    fuzz::check(sounds_a_note_or_silence(p_.tick()), "the tick sounds a bad divisor");
  }
  void run_out() {
    while (p_.running()) tick();
  }

  std::uint64_t accepted = 0;

 private:
  Playback& p_;
  std::uint64_t ticks_ = 0;
};

// Checks every request on its way into the queue.
class CheckedSink final : public music::ToneSink {
 public:
  CheckedSink(Playback& p, TickByHand& ticks) : p_(p), ticks_(ticks) {}

  QueueResult queue(const ToneRequest& r) override {
    if (r.kind == RequestKind::counted) {
      fuzz::check(r.frequency == 0 || (r.frequency >= lowest_note_hz && r.frequency <= highest_note_hz),
                  "a counted request with a bad frequency");
      fuzz::check(r.duration > 0, "a counted request of no duration");
    } else {
      fuzz::check(r.kind == RequestKind::gap && r.frequency == 0 && r.duration > 0,
                  "a bad gap request");
    }
    fuzz::check(r.duration <= longest_duration, "a request longer than any note");
    const QueueResult result = p_.queue(r);
    fuzz::check(result != QueueResult::refused, "playback refused a request");
    if (result == QueueResult::accepted) ++ticks_.accepted;
    return result;
  }
  void start() override { p_.start(); }
  bool busy() override { return p_.busy(); }
  void foreground_wait() override {
    p_.foreground_wait();
    fuzz::check(!p_.busy(), "the foreground wait returned while busy");
  }

 private:
  Playback& p_;
  TickByHand& ticks_;
};

void check_state(const music::NotationState& s) {
  fuzz::check(s.tempo >= 32 && s.tempo <= 255, "tempo out of range");
  fuzz::check(s.default_length >= 1 && s.default_length <= 64, "default length out of range");
  fuzz::check(s.octave >= 0 && s.octave <= 6, "octave out of range");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest{reinterpret_cast<const char*>(data), size};
  Playback playback;
  TickByHand ticks{playback};
  CheckedSink sink{playback, ticks};
  music::Notation notation{sink};
  playback.program_start();

  for (;;) {
    const std::size_t end = rest.find('\n');
    const std::string_view tune = rest.substr(0, end);
    try {
      notation.play(tune);
    } catch (const console::RuntimeError& e) {
      fuzz::check(e.code() == console::err::illegal_function_call, "an error other than 5");
      break;
    }
    check_state(notation.state());
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  check_state(notation.state());

  // Whatever was queued sounds out and playback stops by itself. A call that
  // failed, or one in background mode, may have left it unstarted.
  playback.start();
  ticks.run_out();
  fuzz::check(playback.waiting() == 0 && playback.bytes_in_use() == 0, "playback stopped with entries left");
  playback.program_end();
  return 0;
}
