#!/usr/bin/env bash
# Builds mirodane and runs every test, then the same tests under the
# sanitizers and a minute of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
# CI (CI=true) treats every compiler warning as an error.
werror=OFF
if [ "${CI:-}" = true ]; then werror=ON; fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRODANE_WERROR="$werror" >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
bash scripts/sanitize.sh
bash scripts/fuzz.sh 60
