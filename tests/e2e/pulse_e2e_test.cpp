// The drill on a real sound server: a private PulseAudio with a null sink
// whose monitor is recorded. The card must come up when the cue's return
// point is heard (278 ticks before the cue's sound ends), not a note later.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "drill_e2e_fixture.h"
#include "pulse_server.h"
#include "tests/audio/capture_analysis.h"

namespace {

using namespace std::chrono_literals;
using e2e::PtySession;
using Clock = std::chrono::steady_clock;

// Milliseconds from the heard return point to the card, for one run.
struct HeardRun {
  double card_after_return_ms = 0;
  bool ok = false;
};

// Every cue tune ends on a quarter note at tempo 144 in normal articulation:
// 217 sounding and 30 silent ticks; the call returns 278 ticks before the end.
constexpr double last_gap_ticks = 30;
constexpr double return_before_end_ticks = 278;

HeardRun one_run(const e2e::PulseServer& server, std::string& why) {
  e2e::TempDir dir;
  dir.write_words({"cat"});
  e2e::MonitorRecorder recorder(server);
  std::this_thread::sleep_for(200ms);  // the recording has begun
  auto env = server.client_env();
  PtySession s(e2e::drill_in(dir, {"1"}, env));
  Clock::time_point card_at{};
  if (!s.wait_for([&] { return e2e::card_up(s); }, 15s)) {
    why = "no card: " + s.screen_text();
    return {};
  }
  card_at = Clock::now();
  s.settle(300ms);
  s.type("\x1b");
  s.wait_for([&] { return false; }, 1500ms);  // the exposure, and Esc read after it
  s.type("\x1b");
  s.wait_exit(5s);
  recorder.stop();
  if (!recorder.ok()) {
    why = "recorder failed";
    return {};
  }
  const std::vector<capture::Segment> notes = capture::segments(recorder.samples());
  // Esc ends the drill after the first card: the cue is all that sounds.
  if (notes.empty()) {
    why = "nothing heard";
    return {};
  }
  const std::size_t last = notes.size() - 1;
  const double end_sample = static_cast<double>(notes[last].onset + notes[last].length) +
                            capture::tick_samples(last_gap_ticks - return_before_end_ticks);
  const auto heard_return = recorder.time_of(static_cast<std::size_t>(end_sample));
  HeardRun run;
  run.card_after_return_ms =
      std::chrono::duration<double, std::milli>(card_at - heard_return).count();
  run.ok = true;
  std::printf("card after the heard return point: %+.1f ms (mapping spread %lld us)\n",
              run.card_after_return_ms, static_cast<long long>(recorder.spread().count()));
  return run;
}

int runs() {
  const char* n = std::getenv("MIRODANE_PULSE_RUNS");
  return n ? std::atoi(n) : 8;
}

TEST(PulseSound, CardComesUpAtTheHeardReturnPointInEveryRun) {
  e2e::PulseServer server;
  if (!server.running()) GTEST_SKIP() << "no PulseAudio server could start: " << server.log();
  // A quarter note lasts 247 ticks (424 ms): a card that waits for the next
  // idle moment comes at least that late.
  constexpr double note_ms = 424;
  for (int i = 0; i < runs(); ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    std::string why;
    const HeardRun r = one_run(server, why);
    ASSERT_TRUE(r.ok) << why;
    EXPECT_LT(r.card_after_return_ms, note_ms / 2) << "the card came a note late";
    EXPECT_GT(r.card_after_return_ms, -note_ms / 2) << "the card came before its note";
  }
}

}  // namespace
