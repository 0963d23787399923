#!/usr/bin/env bash
# The browser page's tests: builds build-web/mirodane.html (when emscripten is
# there), installs the pinned puppeteer-core (no browser download) and runs
# the tests in the installed Chromium, then in Firefox ESR where it is installed.
# Exit 77 (skipped) without Chromium, emscripten or node.
#   bash tests/web/run.sh [test files...]
set -euo pipefail
cd "$(dirname "$0")"
root=$(cd ../.. && pwd)

chromium=${MIRODANE_CHROMIUM:-$(command -v chromium || true)}
if [ -z "$chromium" ] || ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "skipped: the browser tests need chromium, node and npm (bash scripts/install-deps.sh)"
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
    # Firefox's audio context on a sound server starts 0.3-1.2 s after its
    # resume here, against the page's 1 s for the first rendered sound, and a
    # start now and then never reaches the drill: the tests that hear the
    # sound or start many runs come and go there. Name them to run them.
    if [ ${#files[@]} -eq 0 ]; then
      files=(firefox_test.mjs idle_test.mjs)
      echo "firefox: page_test.mjs and sound_test.mjs run only when named (sound start too slow for the page's wait)"
    fi
  elif [ ${#files[@]} -eq 0 ]; then
    files=(*_test.mjs)
  fi
  echo "== the page tests in $engine"
  MIRODANE_ENGINE=$engine node --test --test-concurrency=1 "${files[@]}" || status=1
done
exit "$status"
