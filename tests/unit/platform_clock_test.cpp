// The time of day from a clock reading of hours, minutes, seconds and hundredths.
#include <gtest/gtest.h>

#include "platform/clock.h"

namespace {

TEST(TimeOfDay, SecondsSinceMidnightAsTheNearestFloat) {
  struct Row {
    const char* name;
    int hour, minute, second, hundredths;
    float seconds;
  };
  const Row rows[] = {
      {"midnight", 0, 0, 0, 0, 0.0f},
      {"one hundredth", 0, 0, 0, 1, 0.01f},
      {"a clock tick after midnight", 0, 0, 0, 5, 0.05f},
      {"noon", 12, 0, 0, 0, 43200.0f},
      {"noon and a tick", 12, 0, 0, 5, 43200.05f},
      {"one second before midnight", 23, 59, 59, 0, 86399.0f},
      // 86399.99 lies between the floats 86399.9921875 and 86399.984375;
      // the nearer is the first.
      {"the day's last hundredth", 23, 59, 59, 99, 86399.9921875f},
      {"hours and minutes", 1, 2, 3, 4, 3723.04f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(platform::time_of_day_from(r.hour, r.minute, r.second, r.hundredths), r.seconds);
  }
}

}  // namespace
