#!/usr/bin/env bash
# Runs the benchmarks of a built tree and prints their figures. Figures only:
# a slow machine makes them larger, never makes this fail.
#   scripts/bench.sh [BUILD_DIR] [quick|full]
# quick (the default, what CI prints): a few runs of each, a minute or two in
# all. full: the runs the figures in the notes are made of, some minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
form=${2:-quick}
bench=$build/bench

run() {
  echo "== $*"
  local start=$SECONDS
  "$@" || echo "(benchmark $1 did not finish)"
  echo "($((SECONDS - start)) s)"
}

case "$form" in
  quick)
    run "$bench/word_list_load"
    run "$bench/audio_timing"
    run "$bench/audio_callback_cost" 60
    run "$bench/tick_wake" 2000
    run "$bench/idle_cpu"
    run "$bench/drill_run_costs" --runs 1
    run "$bench/window_run_costs" --runs 1
    run "$bench/window_start" --runs 1
    run "$bench/sound_server_timing" 1
    run "$bench/server_sleep" 1
    run "$bench/start_costs" 3
    run "$bench/device_reopen" 1
    ;;
  full)
    run "$bench/word_list_load"
    run "$bench/audio_timing"
    run "$bench/audio_callback_cost" 60
    run "$bench/tick_wake" 2000
    run "$bench/idle_cpu"
    run "$bench/drill_run_costs"
    run "$bench/window_run_costs"
    run "$bench/window_start"
    run "$bench/sound_server_timing" 10
    run "$bench/server_sleep" 10
    run "$bench/start_costs" 9
    run "$bench/device_reopen" 3
    ;;
  *)
    echo "bench.sh: the form is quick or full, not $form" >&2
    exit 2
    ;;
esac

# The browser page's figures, where the page, Chromium and the page tests'
# tools are there (scripts/build-web.sh and tests/web/run.sh put them there).
if [ -f build-web/mirodane.html ] && command -v chromium >/dev/null &&
   [ -d tests/web/node_modules/puppeteer-core ]; then
  # quick: a few page opens and cards; full: more of each.
  if [ "$form" = full ]; then web_runs=15; else web_runs=3; fi
  run node bench/web_page.mjs --runs "$web_runs"
else
  echo "== bench/web_page.mjs skipped: no build-web/mirodane.html, chromium or tests/web/node_modules"
fi
