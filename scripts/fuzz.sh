#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz/ and runs each of them for
# a fixed number of inputs, all at once, one process per target: some twenty
# seconds of one core each, so a machine of two cores checks as much as one of
# sixteen, only later. TIMES (default 1) multiplies the counts, for a longer
# session. The seed corpora are copied to a scratch directory first, so the
# run never writes into the repository. Any finding (crash, sanitizer report,
# leak, timeout, broken invariant) fails the run and keeps the scratch
# directory with its input.
#   scripts/fuzz.sh [TIMES|build]   (build: only build the targets;
#                                    IDLE_BUILD=1 builds at idle priority)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
times=${1:-1}
targets=(word_list numeric_value notation write_text key_decoder)
# Inputs per target: each target's rate differs a hundredfold.
declare -A runs=([word_list]=15000 [numeric_value]=2000000 [notation]=40000
                 [write_text]=125000 [key_decoder]=160000)

CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRODANE_FUZZ=ON \
  -DMIRODANE_TESTS=OFF -DMIRODANE_BENCH=OFF >/dev/null
"${build_prefix[@]}" cmake --build build-fuzz -j "$build_jobs" --target "${targets[@]/#/fuzz_}"
[ "$times" = build ] && exit 0

scratch=$(mktemp -d "${TMPDIR:-/tmp}/mirodane-fuzz.XXXXXX")
declare -A pids
for t in "${targets[@]}"; do
  mkdir -p "$scratch/$t/corpus" "$scratch/$t/found"
  cp fuzz/corpus/"$t"/* "$scratch/$t/corpus/"
  # A word over 32,767 bytes needs inputs that long; the other inputs are short.
  max_len=4096
  [ "$t" = word_list ] && max_len=40000
  (
    start=$(date +%s%N)
    rc=0
    build-fuzz/fuzz/fuzz_"$t" -runs=$((runs[$t] * times)) -max_len="$max_len" -timeout=25 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$scratch/$t/found/" \
      "$scratch/$t/corpus" >"$scratch/$t/log" 2>&1 || rc=$?
    ms=$((($(date +%s%N) - start) / 1000000))
    echo "$rc $((ms / 1000)).$((ms % 1000 / 100))" >"$scratch/$t/result"
  ) &
  pids[$t]=$!
done
for t in "${targets[@]}"; do wait "${pids[$t]}" || true; done

failed=0
printf '%-14s %12s %9s %8s %s\n' target executions seconds corpus result
for t in "${targets[@]}"; do
  read -r rc secs <"$scratch/$t/result"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$t/log" | tail -1)
  units=$(find "$scratch/$t/corpus" -type f | wc -l)
  findings=$(find "$scratch/$t/found" -type f | wc -l)
  result=none
  if [ "$rc" -ne 0 ] || [ "$findings" -ne 0 ]; then
    result="FINDING (exit $rc): $scratch/$t/found, log $scratch/$t/log"
    failed=1
  fi
  printf '%-14s %12s %9s %8s %s\n' "$t" "${runs:-?}" "$secs" "$units" "$result"
done

if [ "$failed" -ne 0 ]; then
  for t in "${targets[@]}"; do
    if compgen -G "$scratch/$t/found/*" >/dev/null || ! grep -q '^0 ' "$scratch/$t/result"; then
      echo "== $t" >&2
      grep -E -A30 'ERROR|broken invariant|runtime error' "$scratch/$t/log" | head -60 >&2 || true
    fi
  done
  echo "fuzz: findings kept in $scratch (replay: build-fuzz/fuzz/fuzz_<target> <file>)" >&2
  exit 1
fi
rm -rf "$scratch"
echo "fuzz: no findings"
