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
# more the sanitizer and fuzz trees are built meanwhile, at idle priority on
# half the cores, and the sanitizer tests then run beside the normal ones.
# On fewer cores all of it comes after the tests: even a build at idle
# priority on the same two cores puts the cards of the heard-moment runs
# 20 to 160 ms late.
log_dir=$(mktemp -d)
trap 'rm -rf "$log_dir"' EXIT
status=0
beside=()
if ((build_jobs >= 8)); then
  IDLE_BUILD=1 BUILD_JOBS=$((build_jobs / 2)) bash scripts/sanitize.sh >"$log_dir/sanitize" 2>&1 &
  beside+=($!)
  IDLE_BUILD=1 BUILD_JOBS=$((build_jobs / 2)) bash scripts/fuzz.sh build >"$log_dir/fuzz" 2>&1 &
  beside+=($!)
fi

# A test that fails is run once more before it fails the run: a few of the
# window's and the terminal's end-to-end tests still fail now and then on a
# loaded machine (a key xdotool sends that is lost, the cursor after an
# allocation limit), and the retry shows in the log. A steady fault fails twice.
ctest --test-dir build --output-on-failure -j "$test_jobs" --repeat until-pass:2 || status=$?
if ((${#beside[@]})); then
  wait "${beside[0]}" || status=$?
  cat "$log_dir/sanitize"
  wait "${beside[1]}" || { cat "$log_dir/fuzz" >&2; status=1; }
else
  if [ "$status" -eq 0 ]; then bash scripts/sanitize.sh || status=$?; fi
fi
[ "$status" -eq 0 ] || exit "$status"

bash scripts/fuzz.sh
