#!/usr/bin/env bash
# The browser page's tests: builds build-web/mirodane.html (when emscripten is
# there), installs the pinned puppeteer-core (no browser download) and runs
# the tests in the installed Chromium, then in Firefox ESR where it is installed.
# Exit 77 (skipped) without Chromium, emscripten or node.
#   bash tests/web/run.sh [test files...]
#   bash tests/web/run.sh --prepare    builds the page and installs, runs nothing
set -euo pipefail
cd "$(dirname "$0")"
root=$(cd ../.. && pwd)

chromium=${MIRODANE_CHROMIUM:-$(command -v chromium || true)}
if [ -z "$chromium" ] || ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "skipped: the browser tests need chromium, node and npm (bash scripts/install-deps.sh)"
  exit 77
fi
if [ -n "${MIRODANE_PAGE:-}" ] && [ ! -f "$MIRODANE_PAGE" ]; then
  echo "skipped: no page at $MIRODANE_PAGE (bash scripts/build-web.sh)"
  exit 77
fi
if [ -z "${MIRODANE_PAGE:-}" ]; then
  if ! command -v em++ >/dev/null; then
    echo "skipped: no emscripten to build the page (bash scripts/install-deps.sh)"
    exit 77
  fi
  bash "$root/scripts/build-web.sh" "$root/build-web" >/dev/null
fi
if [ ! -d node_modules/puppeteer-core ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error >/dev/null
fi
[ "${1:-}" = --prepare ] && exit 0
export MIRODANE_CHROMIUM=$chromium
# Each engine in turn: Chromium, then Firefox ESR where it is installed.
# MIRODANE_ENGINE=chromium or firefox runs one alone.
engines=${MIRODANE_ENGINE:-chromium firefox}
named=("$@")
status=0
for engine in $engines; do
  files=("${named[@]}")
  if [ "$engine" = firefox ]; then
    if [ ! -x "${MIRODANE_FIREFOX:-/usr/bin/firefox-esr}" ]; then
      echo "skipped on firefox: no firefox-esr (bash scripts/install-deps.sh)"
      continue
    fi
  fi
  if [ ${#files[@]} -eq 0 ]; then
    files=(*_test.mjs)
  fi
  echo "== the page tests in $engine"
  MIRODANE_ENGINE=$engine node --test --test-concurrency=1 "${files[@]}" || status=1
done
exit "$status"
