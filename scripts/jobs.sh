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
