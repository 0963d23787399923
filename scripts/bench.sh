#!/usr/bin/env bash
# Runs the benchmarks of a built tree and prints their figures. Figures only:
# a slow machine makes them larger, never makes this fail.
#   scripts/bench.sh [BUILD_DIR] [quick|full]
# quick (the default, what CI prints): a few runs of each, a minute or two in
# all; the benchmarks that wait on sound servers or measure a process's own
# costs run side by side there, in lanes of one server each, their figures
# printed in turn. full: the runs the figures in the notes are made of, each
# benchmark alone, some minutes.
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

# Each lane (a function) runs in the background, its output kept until all
# are done; five servers at once keep the cards within 3 ms as one does.
lanes() {
  local dir start=$SECONDS lane
  dir=$(mktemp -d)
  for lane in "$@"; do "$lane" >"$dir/$lane" 2>&1 & done
  wait
  for lane in "$@"; do cat "$dir/$lane"; done
  rm -rf "$dir"
  echo "(side by side, $# lanes: $((SECONDS - start)) s; scripts/bench.sh $build full runs each alone)"
}
lane_servers() { run "$bench/sound_server_timing" 1 PulseAudio PipeWire "no device"; }
lane_cards() { run "$bench/sound_server_timing" 1 ALSA; }
lane_pulse_sleep() { run "$bench/server_sleep" 1 pulseaudio; }
lane_pipewire_sleep() {
  run "$bench/server_sleep" 1 pipewire
  run "$bench/sound_server_timing" 1 SDL_AUDIODRIVER
}
lane_reopen() {
  run "$bench/device_reopen" 1
  run "$bench/start_costs" 3 waits
}
lane_costs() {
  run "$bench/idle_cpu"
  run "$bench/drill_run_costs" --runs 1
  run "$bench/window_run_costs" --runs 1
}

case "$form" in
  quick)
    run "$bench/word_list_load"
    run "$bench/audio_timing"
    run "$bench/audio_callback_cost" 60
    run "$bench/tick_wake" 2000
    run "$bench/window_start" --runs 1
    # Alone: the cold starts drop the program's pages, which a drill running
    # beside them would keep.
    run "$bench/start_costs" 3 starts
    lanes lane_servers lane_cards lane_pulse_sleep lane_pipewire_sleep lane_reopen lane_costs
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
