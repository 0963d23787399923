// The drill on a real sound server: a private PulseAudio, or PipeWire with
// its pulse layer, with a null sink whose monitor is recorded (on PipeWire
// through PipeWire's own capture, exact to the graph's clock). The card must
// come up when the cue's return point is heard (278 ticks before the cue's
// sound ends), within 3 ms, also after a wait long enough for the stream to
// be stopped meanwhile.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "heard_card.h"

namespace {

using namespace std::chrono_literals;

int runs() {
  const char* n = std::getenv("MIRODANE_PULSE_RUNS");
  return n ? std::atoi(n) : 3;
}

class PulseSound : public testing::TestWithParam<e2e::PulseServer::Kind> {};

TEST_P(PulseSound, CardComesUpAtTheHeardReturnPointInEveryRun) {
  e2e::PulseServer server(GetParam());
  if (!server.running()) GTEST_SKIP() << "the sound server could not start: " << server.log();
  // The card is seen through the pty within about a millisecond; the rest is
  // how well the output knows what is heard when (a server's delay taken on
  // trust was 5 to 30 ms off on PipeWire).
  constexpr double within_ms = 3;
  for (int i = 0; i < runs(); ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    const e2e::HeardCards r = e2e::measure_heard_cards(server);
    ASSERT_TRUE(r.ok) << r.why;
    std::printf("card after the heard return point: %+.1f ms, after an idle wait %+.1f ms; "
                "key to first note %.1f ms (mapping spread %lld us)\n",
                r.first_ms, r.after_idle_ms, r.key_to_first_note_ms, r.spread_us);
    for (double ms : {r.first_ms, r.after_idle_ms}) EXPECT_NEAR(ms, 0, within_ms);
  }
}

// The praise screen waits for its key from the moment the jingle's play call
// returns as heard, 916 ticks before the jingle's end.
TEST_P(PulseSound, PraiseKeyWaitBeginsAtTheJinglesHeardReturnPoint) {
  e2e::PulseServer server(GetParam());
  if (!server.running()) GTEST_SKIP() << "the sound server could not start: " << server.log();
  for (int i = 0; i < runs(); ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    const e2e::HeardPraise r = e2e::measure_heard_praise(server);
    ASSERT_TRUE(r.ok) << r.why;
    std::printf("praise key wait after the jingle's heard return point: %+.1f ms\n", r.key_wait_ms);
    EXPECT_NEAR(r.key_wait_ms, 0, 3);
  }
}

// No server answers the drill, only the sound card, here ALSA's pulse plugin
// on a private PulseAudio: the card's own delay times the card and the
// praise key wait as closely as a server's does.
TEST(AlsaSound, CardAndPraiseKeyWaitAtTheirHeardMomentsThroughTheCard) {
  const std::string plugin = "/usr/lib/" MIRODANE_MULTIARCH "/alsa-lib/libasound_module_pcm_pulse.so";
  if (!std::filesystem::exists(plugin)) GTEST_SKIP() << "no ALSA pulse plugin (libasound2-plugins)";
  e2e::PulseServer server;
  if (!server.running()) GTEST_SKIP() << "the sound server could not start: " << server.log();
  e2e::TempDir conf;
  const e2e::Env card = e2e::alsa_through_pulse(server, conf);
  for (int i = 0; i < runs(); ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    const e2e::HeardCards r = e2e::measure_heard_cards(server, 2500ms, card);
    ASSERT_TRUE(r.ok) << r.why;
    const e2e::HeardPraise p = e2e::measure_heard_praise(server, card);
    ASSERT_TRUE(p.ok) << p.why;
    std::printf("through the card: card after the heard return point %+.1f ms, after an idle wait "
                "%+.1f ms; praise key wait %+.1f ms; key to first note %.1f ms\n",
                r.first_ms, r.after_idle_ms, p.key_wait_ms, r.key_to_first_note_ms);
    for (double ms : {r.first_ms, r.after_idle_ms, p.key_wait_ms}) EXPECT_NEAR(ms, 0, 3);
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

INSTANTIATE_TEST_SUITE_P(Server, PulseSound,
                         testing::Values(e2e::PulseServer::Kind::pulseaudio,
                                         e2e::PulseServer::Kind::pipewire),
                         [](const testing::TestParamInfo<e2e::PulseServer::Kind>& info) {
                           return info.param == e2e::PulseServer::Kind::pulseaudio ? "PulseAudio"
                                                                                   : "PipeWire";
                         });

}  // namespace
