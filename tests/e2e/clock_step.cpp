// Preloaded into the drill to set its wall clock back while it runs:
// CLOCK_STEP_AFTER seconds after the first reading of the time of day,
// CLOCK_REALTIME reads CLOCK_STEP_SECONDS less from then on. The steady clock
// is left alone, as it is when a user or a time service sets the clock.
#include <dlfcn.h>

#include <cstdlib>
#include <ctime>

namespace {

using ClockGettime = int (*)(clockid_t, timespec*);

double seconds(const timespec& t) { return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9; }

}  // namespace

extern "C" int clock_gettime(clockid_t id, timespec* out) {
  static const auto real = reinterpret_cast<ClockGettime>(dlsym(RTLD_NEXT, "clock_gettime"));
  const int result = real(id, out);
  if (result != 0 || id != CLOCK_REALTIME) return result;
  static const char* const after = std::getenv("CLOCK_STEP_AFTER");
  static const char* const step = std::getenv("CLOCK_STEP_SECONDS");
  if (after == nullptr || step == nullptr) return result;
  timespec steady{};
  real(CLOCK_MONOTONIC, &steady);
  static const double first = seconds(steady);
  if (seconds(steady) - first >= std::atof(after)) out->tv_sec -= std::atol(step);
  return result;
}
