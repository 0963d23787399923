#!/usr/bin/env bash
# Runs the tests under the sanitizers: every test (unit, end-to-end, sound
# capture) with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/,
# then the tests that run the real playback thread with ThreadSanitizer in
# build-tsan/. Any report fails the run, including one from a program an
# end-to-end test starts in a pseudo-terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

# Reports go to files as well as failing the process that made them: a child
# in a pseudo-terminal writes its standard error where no one reads it.
reports=$(mktemp -d)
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
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRODANE_SANITIZE=ON \
  -DMIRODANE_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
status=0
ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:log_path=$reports/asan" \
UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1:log_path=$reports/ubsan" \
LSAN_OPTIONS="log_path=$reports/lsan:print_suppressions=0:suppressions=$PWD/scripts/lsan.supp" \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" || status=$?
if found_reports; then status=1; fi
[ "$status" -eq 0 ] || { echo "sanitize: AddressSanitizer/UBSan run failed" >&2; exit "$status"; }

echo "== ThreadSanitizer (build-tsan): playback thread"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRODANE_TSAN=ON \
  -DMIRODANE_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$jobs" --target music_unit_tests audio_capture_tests platform_unit_tests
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
