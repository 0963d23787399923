// The blink of the shown screen, as the terminal's and the window's waits
// step it: on time the phase toggles, long after its moment a new cycle
// starts lit as it was, and a screen with no blinking cell never wakes a wait.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/shown_screen.h"

namespace {

using namespace std::chrono_literals;
using platform::blink_phase;
using platform::ShownScreen;
using Clock = ShownScreen::Clock;

TEST(ShownScreenBlink, StepsOnItsMomentAndRestartsAfterALongPause) {
  const Clock::time_point t0 = Clock::now();
  struct Case {
    const char* name;
    Clock::duration after_due;  // when the step comes, past the blink's moment
    bool lit_after;
  };
  const Case cases[] = {
      {"on the moment", 0ms, false},
      {"a little late", 100ms, false},
      {"a whole phase late", blink_phase, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShownScreen s;
    s.any_blink = true;
    s.next_blink = t0;
    EXPECT_FALSE(s.blink_step(t0 - 1ms));
    EXPECT_TRUE(s.blink_step(t0 + c.after_due));
    EXPECT_EQ(s.blink_lit, c.lit_after);
    EXPECT_EQ(s.next_blink, t0 + c.after_due + blink_phase);
  }
}

TEST(ShownScreenBlink, OnlyABlinkingScreenWakesAWaitEarly) {
  const Clock::time_point t0 = Clock::now();
  ShownScreen s;
  s.next_blink = t0 + 10ms;
  EXPECT_FALSE(s.blink_step(t0 + 1s));
  EXPECT_EQ(s.blink_due(t0 + 1s), t0 + 1s);
  s.any_blink = true;
  EXPECT_EQ(s.blink_due(t0 + 1s), t0 + 10ms);
  EXPECT_EQ(s.blink_due(t0 + 5ms), t0 + 5ms);
}

}  // namespace
