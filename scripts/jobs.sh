# Sourced by the build and test scripts: how many compile jobs and how many
# tests at once. The tests mostly wait (cards, tunes and prompts at their real
# pace, under a quarter of a core each), so ctest runs four of them a core, at
# least 8 and at most 32. CTEST_PARALLEL_LEVEL, when set, says otherwise;
# BUILD_JOBS sets the compile jobs.
build_jobs=${BUILD_JOBS:-$(nproc)}
test_jobs=$(($(nproc) * 4))
if ((test_jobs < 8)); then test_jobs=8; fi
if ((test_jobs > 32)); then test_jobs=32; fi
test_jobs=${CTEST_PARALLEL_LEVEL:-$test_jobs}
# IDLE_BUILD=1: builds run at idle priority (SCHED_IDLE), for a build made
# while timed tests run, which then keep their cores whenever they wake.
build_prefix=()
if [ "${IDLE_BUILD:-}" = 1 ]; then
  if command -v chrt >/dev/null; then build_prefix=(chrt --idle 0); else build_prefix=(nice -n 19); fi
fi
