// The drill on a real sound server: a private PulseAudio, or PipeWire with
// its pulse layer, with a null sink whose monitor is recorded (on PipeWire
// through PipeWire's own capture, exact to the graph's clock). The card must
// come up when the cue's return point is heard (278 ticks before the cue's
// sound ends), within 3 ms, also after a wait long enough for the stream to
// be stopped meanwhile; and the praise screen's key wait likewise.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>

#include "heard_card.h"

namespace {

using namespace std::chrono_literals;

using Kind = testing_support::PulseServer::Kind;

std::string server_name(Kind kind) { return kind == Kind::pulseaudio ? "PulseAudio" : "PipeWire"; }

// Every run on a server of its own, a case each, so the runs go side by side;
// the benchmark (sound_server_timing) makes ten.
constexpr int runs = 3;

// The card is seen through the pty within about a millisecond; the rest is how
// well the output knows what is heard when (a server's delay taken on trust
// was 5 to 30 ms off on PipeWire).
constexpr double within_ms = 3;

class PulseSoundRun : public testing::TestWithParam<std::tuple<Kind, int>> {};

TEST_P(PulseSoundRun, CardComesUpAtTheHeardReturnPoint) {
  testing_support::PulseServer server(std::get<0>(GetParam()));
  if (!server.running()) GTEST_SKIP() << "the sound server could not start: " << server.log();
  const testing_support::HeardCards r = testing_support::measure_heard_cards(server);
  ASSERT_TRUE(r.ok) << r.why;
  std::printf("card after the heard return point: %+.1f ms, after an idle wait %+.1f ms; "
              "key to first note %.1f ms (mapping spread %lld us)\n",
              r.first_ms, r.after_idle_ms, r.key_to_first_note_ms, r.spread_us);
  for (double ms : {r.first_ms, r.after_idle_ms}) EXPECT_NEAR(ms, 0, within_ms);
}

// The praise screen waits for its key from the moment the jingle's play call
// returns as heard, 916 ticks before the jingle's end.
TEST_P(PulseSoundRun, PraiseKeyWaitBeginsAtTheJinglesHeardReturnPoint) {
  testing_support::PulseServer server(std::get<0>(GetParam()));
  if (!server.running()) GTEST_SKIP() << "the sound server could not start: " << server.log();
  const testing_support::HeardPraise r = testing_support::measure_heard_praise(server);
  ASSERT_TRUE(r.ok) << r.why;
  std::printf("praise key wait after the jingle's heard return point: %+.1f ms\n", r.key_wait_ms);
  EXPECT_NEAR(r.key_wait_ms, 0, within_ms);
}

INSTANTIATE_TEST_SUITE_P(Server, PulseSoundRun,
                         testing::Combine(testing::Values(Kind::pulseaudio, Kind::pipewire),
                                          testing::Range(1, runs + 1)),
                         [](const testing::TestParamInfo<std::tuple<Kind, int>>& info) {
                           return server_name(std::get<0>(info.param)) + "Run" +
                                  std::to_string(std::get<1>(info.param));
                         });

// No server answers the drill, only the sound card, here ALSA's pulse plugin
// on a private PulseAudio: the card's own delay times the card and the
// praise key wait as closely as a server's does.
class AlsaSoundRun : public testing::TestWithParam<int> {};

TEST_P(AlsaSoundRun, CardAndPraiseKeyWaitAtTheirHeardMomentsThroughTheCard) {
  const std::string plugin = "/usr/lib/" MIRODANE_MULTIARCH "/alsa-lib/libasound_module_pcm_pulse.so";
  if (!std::filesystem::exists(plugin)) GTEST_SKIP() << "no ALSA pulse plugin (libasound2-plugins)";
  testing_support::PulseServer server;
  if (!server.running()) GTEST_SKIP() << "the sound server could not start: " << server.log();
  testing_support::TempDir conf;
  const testing_support::Env card = testing_support::alsa_through_pulse(server, conf);
  const testing_support::HeardCards r = testing_support::measure_heard_cards(server, 2500ms, card);
  ASSERT_TRUE(r.ok) << r.why;
  const testing_support::HeardPraise p = testing_support::measure_heard_praise(server, card);
  ASSERT_TRUE(p.ok) << p.why;
  std::printf("through the card: card after the heard return point %+.1f ms, after an idle wait "
              "%+.1f ms; praise key wait %+.1f ms; key to first note %.1f ms\n",
              r.first_ms, r.after_idle_ms, p.key_wait_ms, r.key_to_first_note_ms);
  // Through ALSA's pulse plugin the card comes later than on the server
  // (medians +2.2 to +2.8 ms, up to +6.7 under load, against +1.1 to +1.4):
  // never early, as a guessed delay makes it (SDL's alsa driver: -8 ms).
  for (double ms : {r.first_ms, r.after_idle_ms, p.key_wait_ms}) {
    EXPECT_GT(ms, -within_ms) << "before its note is heard";
    EXPECT_LT(ms, 8) << "well after its note is heard";
  }
}

INSTANTIATE_TEST_SUITE_P(Card, AlsaSoundRun, testing::Range(1, runs + 1),
                         [](const testing::TestParamInfo<int>& info) {
                           return "Run" + std::to_string(info.param);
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
