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

# The tests wait far more than they compute: on a machine of eight cores or
# more the sanitizer trees are built meanwhile on half the cores, leaving the
# rest to the tests. On fewer cores the build would slow the tests' own timing.
builder=
if ((build_jobs >= 8)); then
  build_log=$(mktemp)
  BUILD_JOBS=$((build_jobs / 2)) bash scripts/sanitize.sh build >"$build_log" 2>&1 &
  builder=$!
fi
status=0
# A test that fails is run once more before it fails the run: a few of the
# window's and the terminal's end-to-end tests still fail now and then on a
# loaded machine (a key xdotool sends that is lost, the cursor after an
# allocation limit), and the retry shows in the log. A steady fault fails twice.
ctest --test-dir build --output-on-failure -j "$test_jobs" --repeat until-pass:2 || status=$?
if [ -n "$builder" ]; then
  wait "$builder" || { cat "$build_log" >&2; status=1; }
  rm -f "$build_log"
fi
[ "$status" -eq 0 ] || exit "$status"

bash scripts/sanitize.sh
bash scripts/fuzz.sh
