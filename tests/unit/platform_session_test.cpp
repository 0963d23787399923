// The signals held while the screen opens arrive once it is up.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <string>
#include <utility>

#include "platform/session.h"

namespace {

std::atomic<int> arrived{0};
void count_arrival(int) { arrived.fetch_add(1); }

TEST(HoldSignals, AHeldSignalArrivesWhenTheHoldEnds) {
  struct sigaction counting{}, previous{};
  counting.sa_handler = count_arrival;
  sigemptyset(&counting.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR2, &counting, &previous), 0);
  arrived = 0;
  {
    platform::HoldSignals hold;
    raise(SIGUSR2);
    EXPECT_EQ(arrived.load(), 0) << "arrived while the screen was opening";
  }
  EXPECT_EQ(arrived.load(), 1);
  sigaction(SIGUSR2, &previous, nullptr);
}

// Outside text reaches the terminal with no control left in it.
TEST(ShownOnTerminal, ControlsBecomePicturesAndTheRestStays) {
  const std::pair<std::string, std::string> rows[] = {
      {"xterm\x1b]0;PWNED\a", "xterm\u241B]0;PWNED\u2407"},
      {"line\n\tnext", "line\n\tnext"},
      {"caf\u00e9 \u2500", "caf\u00e9 \u2500"},  // UTF-8 letters and lines stay
      {"a\xc2\x9b" "31mb", "a?31mb"},              // C1 CSI in its UTF-8 form
      {"\x7f\r", "\u2421\u240D"},
      {"end\xc2", "end\xc2"},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(platform::shown_on_terminal(in), out) << in;
}

}  // namespace
