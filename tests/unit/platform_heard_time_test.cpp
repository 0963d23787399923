// When the output's frames are heard, followed from the output's own readings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sound/audio_render.h"
#include "platform/sound/heard_time.h"

namespace {

using platform::HeardTime;

constexpr std::int64_t ms = 1'000'000;

// A steady stream: 512 frames a request, the last written heard 20 ms on.
struct Steady {
  HeardTime heard;
  std::uint64_t written = 0;
  std::uint64_t played = 0;  // the reading's time, in frames
  void step(std::int64_t delay_off = 0) {
    heard.reading(written, 20 * ms + delay_off, platform::frames_to_ns(played));
    written += 512;
    played += 512;
  }
};

TEST(HeardTime, FollowsTheSteadyDelayAndShrugsOffAJump) {
  Steady s;
  EXPECT_FALSE(s.heard.heard_ns(0));
  for (int i = 0; i < 40; ++i) s.step(i % 2 == 0 ? 0 : 50'000);  // 50 us of jitter
  const std::int64_t before = s.heard.origin_ns();
  EXPECT_NEAR(before, 20 * ms, 50'000);
  for (std::int64_t jump : {30 * ms, -30 * ms}) {
    SCOPED_TRACE(jump);
    s.step(jump);
    EXPECT_LT(std::llabs(s.heard.origin_ns() - before), 100'000);
    s.step();
  }
  // Late readings one in three, as PipeWire's can come: still the steady delay.
  for (int i = 0; i < 60; ++i) s.step(i % 3 == 0 ? 15 * ms : 0);
  EXPECT_NEAR(s.heard.origin_ns(), before, 100'000);
  EXPECT_EQ(*s.heard.heard_ns(48000), s.heard.origin_ns() + 1'000 * ms);
}

TEST(HeardTime, MovesWithADelayThatStaysChanged) {
  Steady s;
  for (int i = 0; i < 40; ++i) s.step();
  // Longer: once it holds for all but three readings of the window.
  for (int i = 0; i < 27; ++i) s.step(5 * ms);
  EXPECT_EQ(s.heard.origin_ns(), 20 * ms);
  s.step(5 * ms);
  EXPECT_EQ(s.heard.origin_ns(), 25 * ms);
  // Shorter: at the fourth reading that says so.
  for (int i = 0; i < 3; ++i) s.step(-5 * ms);
  EXPECT_EQ(s.heard.origin_ns(), 25 * ms);
  s.step(-5 * ms);
  EXPECT_EQ(s.heard.origin_ns(), 15 * ms);
}

TEST(HeardTime, ARestartForgetsTheFlushedStream) {
  Steady s;
  for (int i = 0; i < 40; ++i) s.step();
  s.heard.restart();
  EXPECT_FALSE(s.heard.known());
  s.written += 4096;  // flushed: written, never heard
  s.step();
  EXPECT_NEAR(s.heard.origin_ns(), 20 * ms - platform::frames_to_ns(4096), 2);  // ns rounding
}

// Series recorded from a stream laid out like the drill's on a private
// server (tests/support/capture_latency_series): per reading the time, the
// frames written, libpulse's interpolated latency and the delay from a fresh
// timing report; per stretch between starts the true time of frame 0 from a
// ruler (the monitor on PulseAudio, PipeWire's own capture on PipeWire).
struct Stretch {
  std::int64_t true_origin = 0;
  struct Reading {
    std::int64_t at;
    std::uint64_t written;
    std::int64_t interpolated, reported;
  };
  std::vector<Reading> readings;
};

std::vector<Stretch> recorded(const std::string& name) {
  std::ifstream in(std::string(MIRODANE_FIXTURES) + "/" + name);
  std::vector<Stretch> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    if (line.rfind("stretch", 0) == 0) {
      std::string word;
      out.emplace_back();
      words >> word >> out.back().true_origin;
      continue;
    }
    Stretch::Reading r{};
    words >> r.at >> r.written >> r.interpolated >> r.reported;
    out.back().readings.push_back(r);
  }
  return out;
}

TEST(HeardTime, StaysWithinTwoMillisecondsOfTheRecordedServers) {
  struct Row {
    const char* fixture;
    bool pipewire;
  };
  // PipeWire at its cycle of the drill's own 512 frames, and at 1024 (the
  // server's default when the drill's stream asks for no less).
  for (const Row& row : {Row{"heard_pulseaudio.txt", false}, Row{"heard_pipewire.txt", true},
                         Row{"heard_pipewire_1024.txt", true}}) {
    SCOPED_TRACE(row.fixture);
    const std::vector<Stretch> stretches = recorded(row.fixture);
    ASSERT_EQ(stretches.size(), 2u);
    HeardTime heard;
    for (const Stretch& st : stretches) {
      ASSERT_GT(st.readings.size(), 100u);
      heard.restart();
      std::uint64_t cycle = 0;
      // PipeWire's first cycles read late by up to a cycle; they are re-read
      // long before any wait of a tune is due (its first return point comes
      // a second in). Late, never early: the estimate only ever comes down.
      constexpr std::size_t first_cycles = 3;
      std::int64_t worst = 0;
      for (std::size_t i = 0; i < st.readings.size(); ++i) {
        const Stretch::Reading& r = st.readings[i];
        // What the server asks for at this reading: the next reading's
        // frames written tell.
        if (i + 1 < st.readings.size()) cycle = st.readings[i + 1].written - r.written;
        const std::int64_t delay =
            row.pipewire ? platform::pipewire_delay_ns(r.reported, cycle) : r.reported;
        heard.reading(r.written, delay, r.at);
        const std::int64_t off = heard.origin_ns() - st.true_origin;
        if (i < first_cycles) {
          EXPECT_GT(off, -2 * ms) << "reading " << i;
        } else {
          worst = std::max<std::int64_t>(worst, std::llabs(off));
        }
      }
      EXPECT_LT(worst, 2 * ms);
    }
  }
}

}  // namespace
