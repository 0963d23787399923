#include "platform/clock.h"

#include <ctime>

namespace platform {

float time_of_day_from(int hour, int minute, int second, int hundredths) {
  long double t = ((((60.0L * hour + minute) * 60.0L + second) * 100.0L + hundredths) / 100.0L);
  return static_cast<float>(t);  // rounds to nearest
}

float SystemClock::time_of_day() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  // A leap second reads as 60; keep the day's range.
  int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  return time_of_day_from(local.tm_hour, local.tm_min, second,
                          static_cast<int>(now.tv_nsec / 10'000'000));
}

}  // namespace platform
