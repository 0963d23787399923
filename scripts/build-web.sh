#!/usr/bin/env bash
# Builds the drill's browser page: build-web/mirodane.html, one file with the
# module and the glyphs inside it, that works opened from a folder (file://)
# or from any web server. Installs emscripten first when it is missing.
#   bash scripts/build-web.sh [out-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-web}

command -v em++ >/dev/null || bash scripts/install-deps.sh
# Debian's emscripten runs its tools with Debian's node modules.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

version=$(sed -nE 's/^project\(mirodane VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
flags=(-std=c++20 -O2 -Wall -Wextra -Werror -fexceptions -I.
       "-DMIRODANE_VERSION=\\\"$version\\\"")  # quoted again for the response file

sources=(console/*.cpp music/*.cpp drill/*.cpp platform/key_table.cpp platform/clock.cpp
         platform/web/page.cpp platform/web/web_keys.cpp platform/sound/heard_time.cpp)
mkdir -p "$out/obj"
printf '%s\n' "${flags[@]}" > "$out/obj/flags.rsp"
objects=()
for src in "${sources[@]}"; do
  [ "$src" = drill/main.cpp ] && continue
  objects+=("$out/obj/${src//\//_}.o")
done

# Each source compiled on its own, six at a time, when it or a header changed.
stamp=$out/obj/.headers
newest_header=$(find console music drill platform -name '*.h' -newer "$stamp" 2>/dev/null | head -n 1 || true)
[ -f "$stamp" ] || newest_header=all
for src in "${sources[@]}"; do
  [ "$src" = drill/main.cpp ] && continue
  obj="$out/obj/${src//\//_}.o"
  if [ -n "$newest_header" ] || [ ! -f "$obj" ] || [ "$src" -nt "$obj" ]; then
    printf '%s\0%s\0' "$src" "$obj"
  fi
done | xargs -0 -r -n 2 -P 6 sh -c 'em++ @"$0" -c "$1" -o "$2"' "$out/obj/flags.rsp"
touch "$stamp"

# The tone module the page's AudioWorklet runs: playback and the tone renderer
# alone, no runtime around them.
em++ -std=c++20 -O2 -Wall -Wextra -Werror -fno-exceptions -I. platform/web/tone_worklet.cpp \
  music/playback.cpp platform/sound/audio_render.cpp -o "$out/tone.wasm" --no-entry \
  -sSTANDALONE_WASM -sINITIAL_MEMORY=1MB -sTOTAL_STACK=64KB

# Asyncify lets the drill's waits suspend and the page resume them.
em++ "${objects[@]}" -o "$out/mirodane.html" -O2 -fexceptions \
  -sASYNCIFY -sSINGLE_FILE=1 -sMINIFY_HTML=0 -sALLOW_MEMORY_GROWTH=1 -sINVOKE_RUN=0 \
  -sEXPORTED_RUNTIME_METHODS=ccall,UTF8ToString,HEAPU8,HEAPU16 \
  -sENVIRONMENT=web --shell-file platform/web/shell.html
# The tone module goes into the page as base64.
python3 - "$out/mirodane.html" "$out/tone.wasm" <<'PY'
import base64, sys
page, module = sys.argv[1], sys.argv[2]
text = open(page, encoding='utf-8').read()
marker = '@TONE_MODULE_BASE64@'
assert text.count(marker) == 1, 'the page has no place for the tone module'
text = text.replace(marker, base64.b64encode(open(module, 'rb').read()).decode())
open(page, 'w', encoding='utf-8').write(text)
PY
echo "$out/mirodane.html: $(stat -c %s "$out/mirodane.html") bytes"
