#!/usr/bin/env bash
# Regenerates platform/window/glyph_rows.h, the window's compiled-in glyphs,
# from the 16x32 bold face of xfonts-terminus (needs xfonts-terminus and
# pcf2bdf; the build itself does not: the header is kept in the repository).
#
#   bash scripts/make-glyphs.sh [OUTPUT]     (default: platform/window/glyph_rows.h)
#
# Exits 77 when the font or pcf2bdf is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-platform/window/glyph_rows.h}
font=/usr/share/fonts/X11/misc/ter-u32b_unicode.pcf.gz
if [ ! -f "$font" ] || ! command -v pcf2bdf >/dev/null; then
  echo "make-glyphs.sh: needs the packages xfonts-terminus and pcf2bdf" >&2
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
zcat "$font" > "$work/face.pcf"
pcf2bdf -o "$work/face.bdf" "$work/face.pcf"
c++ -std=c++20 -O1 -I. -o "$work/bdf_to_glyphs" \
  platform/window/glyph_source/bdf_to_glyphs.cpp console/cp437.cpp
"$work/bdf_to_glyphs" < "$work/face.bdf" > "$work/glyph_rows.h"
mv "$work/glyph_rows.h" "$out"
echo "wrote $out"
