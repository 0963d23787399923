#!/usr/bin/env bash
# Runs tests that a user who reads every file skips (root reads a mode-000
# file) as one who cannot: the user nobody where it can reach the programs,
# else root with the capabilities that read every file dropped. Skipped (77)
# when not run as root, since the normal run checks them then.
#   tests/unprivileged.sh TEST_PROGRAM GTEST_FILTER [PROGRAM_IT_RUNS...]
set -euo pipefail
test_program=$1
filter=$2
shift 2

if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the normal run checks these"
  exit 77
fi
if ! command -v setpriv >/dev/null; then
  echo "setpriv (util-linux) is missing"
  exit 77
fi

as_nobody=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
for program in "$test_program" "$@"; do
  if ! "${as_nobody[@]}" test -x "$program"; then
    echo "nobody cannot run $program: running as root without the capabilities to read every file"
    as_nobody=(setpriv --inh-caps=-dac_override,-dac_read_search
               --bounding-set=-dac_override,-dac_read_search)
    break
  fi
done

out=$(cd /tmp && "${as_nobody[@]}" "$test_program" --gtest_filter="$filter" 2>&1) || {
  echo "$out"
  exit 1
}
echo "$out"
if grep -q '\[  SKIPPED \]' <<<"$out"; then
  echo "still skipped: this user reads every file" >&2
  exit 1
fi
if ! grep -q '\[  PASSED  \] [1-9]' <<<"$out"; then
  echo "no test matched $filter" >&2
  exit 1
fi
