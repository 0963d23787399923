#!/usr/bin/env bash
# Runs the benchmarks of a built tree and prints their figures. Figures only:
# a slow machine makes them larger, never makes this fail.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bench=$build/bench

run() {
  echo "== $*"
  "$@" || echo "(benchmark $1 did not finish)"
}

run "$bench/word_list_load"
run "$bench/audio_timing"
run "$bench/audio_callback_cost" 60
run "$bench/idle_cpu"
run "$bench/drill_run_costs"
run "$bench/window_run_costs"
run "$bench/window_start"
run "$bench/sound_server_timing" 10
run "$bench/start_costs" 9
run "$bench/device_reopen" 3
