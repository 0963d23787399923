#!/usr/bin/env bash
# Builds mirodane and runs every test, then the same tests under the
# sanitizers and each fuzz target for a fixed number of runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
source scripts/jobs.sh
# CI (CI=true) treats every compiler warning as an error.
werror=OFF
if [ "${CI:-}" = true ]; then werror=ON; fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRODANE_WERROR="$werror" >/dev/null
cmake --build build -j "$build_jobs"

# The tests wait far more than they compute (half a core of two), so the
# sanitizer and fuzz trees are built meanwhile at idle priority: a test's
# process that wakes takes its core from a compiler at once (the heard-moment
# cards kept +0.5 to +1.5 ms beside two idle busy loops on two cores). On
# eight cores or more the builds take half the cores and the sanitizer tests
# then run beside the normal ones; on fewer, the sanitizer tests come after.
log_dir=$(mktemp -d)
trap 'rm -rf "$log_dir"' EXIT
status=0
if ((build_jobs >= 8)); then
  IDLE_BUILD=1 BUILD_JOBS=$((build_jobs / 2)) bash scripts/sanitize.sh >"$log_dir/sanitize" 2>&1 &
  beside=$!
  IDLE_BUILD=1 BUILD_JOBS=$((build_jobs / 2)) bash scripts/fuzz.sh build >"$log_dir/fuzz" 2>&1 &
  fuzz_build=$!
else
  # The fuzz targets after the sanitizer trees, which the tests need first;
  # the sanitizer build's status goes to a file of its own.
  (
    rc=0
    IDLE_BUILD=1 bash scripts/sanitize.sh build >"$log_dir/sanitize" 2>&1 || rc=$?
    echo "$rc" >"$log_dir/rc.new" && mv "$log_dir/rc.new" "$log_dir/sanitize.rc"
    IDLE_BUILD=1 bash scripts/fuzz.sh build >"$log_dir/fuzz" 2>&1
  ) &
  fuzz_build=$!
fi

# A test that fails is run once more before it fails the run: a few of the
# window's and the terminal's end-to-end tests still fail now and then on a
# loaded machine (a key xdotool sends that is lost, the cursor after an
# allocation limit), and the retry shows in the log. A steady fault fails twice.
ctest --test-dir build --output-on-failure -j "$test_jobs" --repeat until-pass:2 || status=$?
if ((build_jobs >= 8)); then
  wait "$beside" || status=$?
else
  while [ ! -f "$log_dir/sanitize.rc" ]; do sleep 1; done
  [ "$(cat "$log_dir/sanitize.rc")" -eq 0 ] || status=1
fi
cat "$log_dir/sanitize"
if ((build_jobs < 8)) && [ "$status" -eq 0 ]; then bash scripts/sanitize.sh test || status=$?; fi
wait "$fuzz_build" || { cat "$log_dir/fuzz" >&2; status=1; }
[ "$status" -eq 0 ] || exit "$status"

bash scripts/fuzz.sh
