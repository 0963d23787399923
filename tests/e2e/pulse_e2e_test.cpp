// The drill on a real sound server: a private PulseAudio, or PipeWire with
// its pulse layer, with a null sink whose monitor is recorded. The card must come up when the cue's return
// point is heard (278 ticks before the cue's sound ends), not a note later,
// also after a wait long enough for the stream to be stopped meanwhile.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "heard_card.h"

namespace {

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

INSTANTIATE_TEST_SUITE_P(Server, PulseSound,
                         testing::Values(e2e::PulseServer::Kind::pulseaudio,
                                         e2e::PulseServer::Kind::pipewire),
                         [](const testing::TestParamInfo<e2e::PulseServer::Kind>& info) {
                           return info.param == e2e::PulseServer::Kind::pulseaudio ? "PulseAudio"
                                                                                   : "PipeWire";
                         });

}  // namespace
