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
# more the sanitizer and fuzz trees are built meanwhile at idle priority on
# half the cores (a test's process that wakes takes its core from a compiler
# at once), and the sanitizer tests then run beside the normal ones. On fewer
# cores all of it comes after the tests: with the builds beside them on two
# cores (and two busy loops of other work), six tests failed once before
# passing on their retry, against none with nothing built beside them.
log_dir=$(mktemp -d)
trap 'rm -rf "$log_dir"' EXIT
status=0
beside=
if ((build_jobs >= 8)); then
  IDLE_BUILD=1 BUILD_JOBS=$((build_jobs / 2)) bash scripts/sanitize.sh >"$log_dir/sanitize" 2>&1 &
  beside=$!
  IDLE_BUILD=1 BUILD_JOBS=$((build_jobs / 2)) bash scripts/fuzz.sh build >"$log_dir/fuzz" 2>&1 &
  fuzz_build=$!
fi

# A test that fails is run once more before it fails the run: a few of the
# window's and the terminal's end-to-end tests still fail now and then on a
# loaded machine (a key xdotool sends that is lost, the cursor after an
# allocation limit), and the retry shows in the log. A steady fault fails twice.
ctest --test-dir build --output-on-failure -j "$test_jobs" --repeat until-pass:2 || status=$?
if [ -n "$beside" ]; then
  wait "$beside" || status=$?
  cat "$log_dir/sanitize"
  wait "$fuzz_build" || { cat "$log_dir/fuzz" >&2; status=1; }
elif [ "$status" -eq 0 ]; then
  bash scripts/sanitize.sh || status=$?
fi
[ "$status" -eq 0 ] || exit "$status"

bash scripts/fuzz.sh
