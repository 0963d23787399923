// The drill on a real sound server: a private PulseAudio, or PipeWire with
// its pulse layer, with a null sink whose monitor is recorded. The card must
// come up when the cue's return point is heard (278 ticks before the cue's
// sound ends), not a note later, also after a wait long enough for the stream
// to be stopped meanwhile.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <tuple>

#include "heard_card.h"

namespace {

using namespace std::chrono_literals;

using Kind = testing_support::PulseServer::Kind;

std::string server_name(Kind kind) { return kind == Kind::pulseaudio ? "PulseAudio" : "PipeWire"; }

// Every run on a server of its own, a case each, so the runs go side by side.
constexpr int runs = 8;

class PulseSoundRun : public testing::TestWithParam<std::tuple<Kind, int>> {};

TEST_P(PulseSoundRun, CardComesUpAtTheHeardReturnPoint) {
  testing_support::PulseServer server(std::get<0>(GetParam()));
  if (!server.running()) GTEST_SKIP() << "the sound server could not start: " << server.log();
  // A quarter note lasts 247 ticks (424 ms): a card that waits for the next
  // idle moment comes at least that late.
  constexpr double note_ms = 424;
  // The recording's own clock may be off by its spread on a loaded machine:
  // measured again (at most three times) until that is under 50 ms, and the
  // limits widened by what is left of it.
  testing_support::HeardCards r;
  for (int attempt = 0; attempt < 3; ++attempt) {
    r = testing_support::measure_heard_cards(server);
    ASSERT_TRUE(r.ok) << r.why;
    std::printf("card after the heard return point: %+.1f ms, after an idle wait %+.1f ms; "
                "key to first note %.1f ms (mapping spread %lld us)\n",
                r.first_ms, r.after_idle_ms, r.key_to_first_note_ms, r.spread_us);
    if (r.spread_us < 50'000) break;
  }
  const double ruler_ms = static_cast<double>(r.spread_us) / 1000;
  for (double ms : {r.first_ms, r.after_idle_ms}) {
    EXPECT_LT(ms, note_ms / 2 + ruler_ms) << "the card came a note late";
    EXPECT_GT(ms, -note_ms / 2 - ruler_ms) << "the card came before its note";
  }
}

INSTANTIATE_TEST_SUITE_P(Server, PulseSoundRun,
                         testing::Combine(testing::Values(Kind::pulseaudio, Kind::pipewire),
                                          testing::Range(1, runs + 1)),
                         [](const testing::TestParamInfo<std::tuple<Kind, int>>& info) {
                           return server_name(std::get<0>(info.param)) + "Run" +
                                  std::to_string(std::get<1>(info.param));
                         });

class PulseSound : public testing::TestWithParam<Kind> {};

// The server goes away while the cue plays (a crash, a logout): the drill
// goes on in silence with the same timing; no wait is left hanging.
TEST_P(PulseSound, ServerGoneDuringTheCueLeavesTheDrillRunningSilently) {
  testing_support::PulseServer server(GetParam());
  if (!server.running()) GTEST_SKIP() << "the sound server could not start: " << server.log();
  testing_support::TempDir dir;
  dir.write_words({"cat"});
  testing_support::PtySession s(testing_support::drill_in(dir, {"1"}, server.client_env()));
  ASSERT_TRUE(s.wait_for([&] { return s.alt_screen(); }, 10s));
  std::this_thread::sleep_for(300ms);  // the cue is sounding
  server.stop();
  ASSERT_TRUE(s.wait_for([&] { return testing_support::card_up(s); }, 10s))
      << "the cue's wait never ended";
  ASSERT_TRUE(s.wait_for([&] { return !testing_support::card_up(s); }, 10s));
  s.type("x");  // the next card's cue plays into nowhere
  ASSERT_TRUE(s.wait_for([&] { return testing_support::card_up(s); }, 10s))
      << "the next cue never ended";
  s.type("\x1b");
  const auto status = s.wait_exit(10s);
  ASSERT_TRUE(status) << "still running";
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0);
}

INSTANTIATE_TEST_SUITE_P(Server, PulseSound, testing::Values(Kind::pulseaudio, Kind::pipewire),
                         [](const testing::TestParamInfo<Kind>& info) {
                           return server_name(info.param);
                         });

}  // namespace
