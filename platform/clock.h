// The time of day from the system clock.
#pragma once

#include "console/ports.h"

namespace platform {

class SystemClock : public console::Clock {
 public:
  // Local time: ((((60 x hour + minute) x 60 + second) x 100 + hundredths) / 100)
  // in extended precision, delivered as the nearest float.
  float time_of_day() override;
};

// The same formula, for a given reading.
float time_of_day_from(int hour, int minute, int second, int hundredths);

}  // namespace platform
