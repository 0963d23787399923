// The drill on a real sound server: a private PulseAudio, or PipeWire with
// its pulse layer, with a null sink whose monitor is recorded. The card must come up when the cue's return
// point is heard (278 ticks before the cue's sound ends), not a note later,
// also after a wait long enough for the stream to be stopped meanwhile.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <tuple>

#include "drill/cues.h"
#include "heard_card.h"
#include "music/playback.h"
#include "recording_sink.h"

namespace {

using namespace std::chrono_literals;

int runs() {
  const char* n = std::getenv("MIRODANE_PULSE_RUNS");
  return n ? std::atoi(n) : 8;
}

class PulseSound : public testing::TestWithParam<e2e::PulseServer::Kind> {};

TEST_P(PulseSound, CardComesUpAtTheHeardReturnPointInEveryRun) {
  e2e::PulseServer server(GetParam());
  if (!server.running()) GTEST_SKIP() << "the sound server could not start: " << server.log();
  // A quarter note lasts 247 ticks (424 ms): a card that waits for the next
  // idle moment comes at least that late.
  constexpr double note_ms = 424;
  for (int i = 0; i < runs(); ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    const e2e::HeardCards r = e2e::measure_heard_cards(server);
    ASSERT_TRUE(r.ok) << r.why;
    std::printf("card after the heard return point: %+.1f ms, after an idle wait %+.1f ms; "
                "key to first note %.1f ms (mapping spread %lld us)\n",
                r.first_ms, r.after_idle_ms, r.key_to_first_note_ms, r.spread_us);
    for (double ms : {r.first_ms, r.after_idle_ms}) {
      EXPECT_LT(ms, note_ms / 2) << "the card came a note late";
      EXPECT_GT(ms, -note_ms / 2) << "the card came before its note";
    }
  }
}

// The server goes away while the cue plays (a crash, a logout): the drill
// goes on in silence with the same timing; no wait is left hanging.
TEST_P(PulseSound, ServerGoneDuringTheCueLeavesTheDrillRunningSilently) {
  e2e::PulseServer server(GetParam());
  if (!server.running()) GTEST_SKIP() << "the sound server could not start: " << server.log();
  e2e::TempDir dir;
  dir.write_words({"cat"});
  e2e::PtySession s(e2e::drill_in(dir, {"1"}, server.client_env()));
  ASSERT_TRUE(s.wait_for([&] { return s.alt_screen(); }, 10s));
  std::this_thread::sleep_for(300ms);  // the cue is sounding
  server.stop();
  ASSERT_TRUE(s.wait_for([&] { return e2e::card_up(s); }, 10s)) << "the cue's wait never ended";
  ASSERT_TRUE(s.wait_for([&] { return !e2e::card_up(s); }, 10s));
  s.type("x");  // the next card's cue plays into nowhere
  ASSERT_TRUE(s.wait_for([&] { return e2e::card_up(s); }, 10s)) << "the next cue never ended";
  s.type("\x1b");
  const auto status = s.wait_exit(10s);
  ASSERT_TRUE(status) << "still running";
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0);
}

// The server's faults, each met by a drill that must keep going: the card on
// time (on the heard sound, or on the clock while nothing is heard), Esc
// ending it at once, and the next cue heard on the server once one answers.
enum class Fault {
  restarted_in_answer_wait,  // a new server while the drill waits for a key
  started_after_drill,       // none at the start, one a moment later
  killed_mid_cue,
  stopped_mid_cue,           // SIGSTOP for 2 s during the cue, then SIGCONT
  stopped_before_start,      // stopped before the drill starts, continued later
  stopped_for_good,          // stopped during the cue and never continued
};

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(a - b).count();
}

// Ticks from a cue's first note to its return point (the last tick of the
// next-to-last note's sounding part): every cue ends 278 ticks after it.
std::optional<double> return_ticks_of(const std::vector<double>& heard_frequencies) {
  for (std::string_view tune : drill::cue_tunes) {
    testing_support::RecordingSink sink;
    music::Notation notation(sink);
    notation.play(drill::cue_prefix);
    notation.play(tune);
    const std::vector<int> notes = sink.frequencies();
    if (notes.size() < heard_frequencies.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < heard_frequencies.size(); ++i)
      same = same && std::abs(heard_frequencies[i] / notes[i] - 1.0) < 0.02;
    if (!same) continue;
    double ticks = 0;
    for (const music::ToneRequest& r : sink.requests) ticks += music::entry_length(r.duration);
    return ticks - e2e::cue_return_before_end_ticks;
  }
  return std::nullopt;
}

struct FaultRun {
  e2e::PulseServer& server;
  e2e::TempDir dir;
  std::optional<e2e::PtySession> drill;
  e2e::PtySession& s() { return *drill; }

  void start() {
    dir.write_words({"cat"});
    drill.emplace(e2e::drill_in(dir, {"1"}, server.client_env()));
    ASSERT_TRUE(s().wait_for([&] { return s().alt_screen(); }, 10s));
  }
  // The card that is up now: waited for, and its exposure's end.
  Clock::time_point card(std::chrono::milliseconds within = 10s) {
    EXPECT_TRUE(s().wait_for([&] { return e2e::card_up(s()); }, within)) << "no card in time";
    const auto at = Clock::now();
    EXPECT_TRUE(s().wait_for([&] { return !e2e::card_up(s()); }, 5s)) << "the exposure never ended";
    return at;
  }
  // The next cue recorded on the server as it is now: heard, with its card at
  // the heard return point.
  void next_cue_heard() {
    e2e::MonitorRecorder recorder(server);
    std::this_thread::sleep_for(200ms);  // the recording has begun
    s().type("x");
    const auto card_at = card();
    recorder.stop();
    ASSERT_TRUE(recorder.ok()) << "the recorder found no server";
    const auto tunes = capture::tunes(capture::segments(recorder.samples()));
    ASSERT_EQ(tunes.size(), 1u) << "the cue was not heard on the server";
    const capture::Segment& last = tunes[0].back();
    const double end = static_cast<double>(last.onset + last.length) +
                       capture::tick_samples(e2e::cue_last_gap_ticks - e2e::cue_return_before_end_ticks);
    const double ms = ms_between(card_at, recorder.time_of(static_cast<std::size_t>(end)));
    std::printf("  next cue heard: card %+.1f ms after its heard return point\n", ms);
    EXPECT_LT(std::abs(ms), 40) << "the card is off the heard sound: " << ms << " ms";
  }
  void esc_ends_at_once() {
    s().type("\x1b");
    const auto typed = Clock::now();
    const auto status = s().wait_exit(5s);
    ASSERT_TRUE(status) << "Esc did not end the drill";
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
    EXPECT_LT(ms_between(Clock::now(), typed), 1500) << "Esc took long to end the drill";
  }
};

class ServerFault : public testing::TestWithParam<std::tuple<e2e::PulseServer::Kind, Fault>> {};

std::string fault_name(const testing::TestParamInfo<ServerFault::ParamType>& info) {
  static const char* const faults[] = {"RestartedInAnswerWait", "StartedAfterDrill",
                                       "KilledMidCue",          "StoppedTwoSecondsMidCue",
                                       "StoppedBeforeStart",    "StoppedForGood"};
  const bool pulseaudio = std::get<0>(info.param) == e2e::PulseServer::Kind::pulseaudio;
  return std::string(pulseaudio ? "PulseAudio" : "PipeWire") + faults[static_cast<int>(std::get<1>(info.param))];
}

TEST_P(ServerFault, DrillKeepsTimeAndTheNextCueIsHeard) {
  const auto [kind, fault] = GetParam();
  e2e::PulseServer server(kind, fault != Fault::started_after_drill);
  if (fault != Fault::started_after_drill && !server.running())
    GTEST_SKIP() << "the sound server could not start: " << server.log();
  const int runs = std::max(1, std::atoi(std::getenv("MIRODANE_FAULT_RUNS") ? std::getenv("MIRODANE_FAULT_RUNS") : "2"));
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    if (!server.running() && fault != Fault::started_after_drill) {
      ASSERT_TRUE(server.start()) << server.log();
    }
    if (fault == Fault::started_after_drill) server.stop();
    FaultRun f{server, {}, {}};
    switch (fault) {
      case Fault::restarted_in_answer_wait:
        f.start();
        f.card();
        ASSERT_TRUE(server.start()) << server.log();
        break;
      case Fault::started_after_drill:
        f.start();
        f.card();  // on the clock, in silence
        ASSERT_TRUE(server.start()) << server.log();
        break;
      case Fault::killed_mid_cue: {
        // The second cue, on a stream already playing: killed during its
        // second note, after which its card must come when its return point
        // would have been heard, not when the sound already written was.
        e2e::MonitorRecorder recorder(server);
        std::this_thread::sleep_for(200ms);
        f.start();
        f.card();
        f.s().type("x");
        std::this_thread::sleep_for(650ms);
        server.stop();
        const auto card_at = f.card();
        recorder.stop();
        const auto tunes = capture::tunes(capture::segments(recorder.samples()));
        ASSERT_GE(tunes.size(), 2u) << "the second cue was not heard before the kill";
        std::vector<double> heard;
        for (const capture::Segment& note : tunes.back())
          if (note.frequency > 0) heard.push_back(note.frequency);
        const std::optional<double> ticks = return_ticks_of(heard);
        ASSERT_TRUE(ticks) << "the cue heard is no cue tune";
        const double at = static_cast<double>(tunes.back().front().onset) + capture::tick_samples(*ticks);
        const double ms = ms_between(card_at, recorder.time_of(static_cast<std::size_t>(at)));
        std::printf("  killed mid-cue: card %+.1f ms after its return point on the clock\n", ms);
        // The ruler holds within about 1 ms on PulseAudio, 2.5 ms on PipeWire;
        // counting what was written but never heard made it 11-20 ms early.
        EXPECT_GT(ms, -6) << "the card came early: what was written but never heard was counted";
        EXPECT_LT(ms, 30) << "the card came late";
        ASSERT_TRUE(server.start()) << server.log();
        break;
      }
      case Fault::stopped_mid_cue:
      case Fault::stopped_for_good: {
        f.start();
        f.card();
        f.s().type("x");
        const auto key_at = Clock::now();
        std::this_thread::sleep_for(300ms);
        server.pause();
        const auto stopped_at = Clock::now();
        // Every cue's card is due within 2.54 s of its start (six quarter
        // notes of "edcdeee"); one that waits for the server comes 2 s later.
        EXPECT_TRUE(f.s().wait_for([&] { return e2e::card_up(f.s()); }, std::chrono::duration_cast<std::chrono::milliseconds>(2700ms - (stopped_at - key_at))))
            << "the card waits for the stopped server";
        f.card();
        if (fault == Fault::stopped_for_good) {
          f.esc_ends_at_once();
          server.resume();
          continue;
        }
        std::this_thread::sleep_until(stopped_at + 2s);
        server.resume();
        break;
      }
      case Fault::stopped_before_start:
        server.pause();
        f.start();
        // The cue plays on the clock after the connection's and the start's
        // limits (a tenth of a second each).
        f.card(4s);
        server.resume();
        std::this_thread::sleep_for(300ms);
        break;
    }
    if (testing::Test::HasFatalFailure()) return;
    f.next_cue_heard();
    f.esc_ends_at_once();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Server, ServerFault,
    testing::Combine(testing::Values(e2e::PulseServer::Kind::pulseaudio, e2e::PulseServer::Kind::pipewire),
                     testing::Values(Fault::restarted_in_answer_wait, Fault::started_after_drill,
                                     Fault::killed_mid_cue, Fault::stopped_mid_cue,
                                     Fault::stopped_before_start, Fault::stopped_for_good)),
    fault_name);

INSTANTIATE_TEST_SUITE_P(Server, PulseSound,
                         testing::Values(e2e::PulseServer::Kind::pulseaudio,
                                         e2e::PulseServer::Kind::pipewire),
                         [](const testing::TestParamInfo<e2e::PulseServer::Kind>& info) {
                           return info.param == e2e::PulseServer::Kind::pulseaudio ? "PulseAudio"
                                                                                   : "PipeWire";
                         });

}  // namespace
