#!/usr/bin/env bash
# Runs the tests under the sanitizers: every test (unit, end-to-end, sound
# capture) with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/,
# then the tests that run the real playback thread with ThreadSanitizer in
# build-tsan/. Any report fails the run, including one from a program an
# end-to-end test starts in a pseudo-terminal.
#   scripts/sanitize.sh [all|build|test]   (default all; build only builds
#                                          the two trees, test builds what is
#                                          left and runs the tests)
# IDLE_BUILD=1 builds at idle priority (scripts/jobs.sh).
# The trees are built at -O1 with line tables only (-g1): reports still name
# file and line, and the build takes a third less than at -O2 -g.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
step=${1:-all}
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
       -DMIRODANE_BENCH=OFF)
tsan_targets=(music_unit_tests audio_capture_tests platform_unit_tests)

build_trees() {
  cmake -S . -B build-asan "${flags[@]}" -DMIRODANE_SANITIZE=ON >/dev/null
  "${build_prefix[@]}" cmake --build build-asan -j "$build_jobs"
  cmake -S . -B build-tsan "${flags[@]}" -DMIRODANE_TSAN=ON >/dev/null
  "${build_prefix[@]}" cmake --build build-tsan -j "$build_jobs" --target "${tsan_targets[@]}"
}
if [ "$step" = build ]; then
  build_trees
  exit 0
fi
build_trees

# Reports go to files as well as failing the process that made them: a child
# in a pseudo-terminal writes its standard error where no one reads it.
# The tests run as nobody (tests/unprivileged.sh) write theirs there too.
reports=$(mktemp -d)
chmod 1777 "$reports"
trap 'rm -rf "$reports"' EXIT

found_reports() {
  if compgen -G "$reports/*" >/dev/null; then
    echo "sanitizer reports:" >&2
    for f in "$reports"/*; do echo "== $f" >&2; cat "$f" >&2; done
    return 0
  fi
  return 1
}

echo "== AddressSanitizer + UndefinedBehaviorSanitizer (build-asan)"
status=0
ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:log_path=$reports/asan" \
UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1:log_path=$reports/ubsan" \
LSAN_OPTIONS="log_path=$reports/lsan:print_suppressions=0:suppressions=$PWD/scripts/lsan.supp" \
  ctest --test-dir build-asan --output-on-failure -j "$test_jobs" --repeat until-pass:2 || status=$?
if found_reports; then status=1; fi
[ "$status" -eq 0 ] || { echo "sanitize: AddressSanitizer/UBSan run failed" >&2; exit "$status"; }

echo "== ThreadSanitizer (build-tsan): playback thread"
for t in build-tsan/tests/music_unit_tests build-tsan/tests/audio/audio_capture_tests; do
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:log_path=$reports/tsan" \
    "$t" --gtest_brief=1 || status=$?
done
# The window's wake from another thread, on SDL's dummy video driver, and the
# tick's wake of a key wait's descriptor.
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:log_path=$reports/tsan" \
  build-tsan/tests/platform_unit_tests --gtest_brief=1 --gtest_filter='WindowWait.*:TickWake.*' || status=$?
if found_reports; then status=1; fi
[ "$status" -eq 0 ] || { echo "sanitize: ThreadSanitizer run failed" >&2; exit "$status"; }
echo "sanitize: no reports"
