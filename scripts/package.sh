#!/usr/bin/env bash
# Builds the Debian package of mirodane in a build directory of its own and
# checks it with lintian. Fails when the build fails or lintian finds an error;
# lintian's warnings and notes are shown but let it pass.
#
#   bash scripts/package.sh [BUILD_DIR] [build]   (default: build-package;
#                                   build: only build the program there,
#                                   IDLE_BUILD=1 at idle priority)
#
# The directory is configured as a release build with Debian's hardening
# flags, without sanitizers, tests or benchmarks, so do not point it at the
# directory you test in. The .deb is left in BUILD_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build-package}
step=${2:-all}
source scripts/jobs.sh

for tool in cmake cpack dpkg-buildflags dpkg-shlibdeps lintian desktop-file-validate; do
  if ! command -v "$tool" >/dev/null; then
    echo "package.sh: $tool is missing; run scripts/install-deps.sh" >&2
    exit 2
  fi
done

# The compiler and linker flags a Debian package is built with (stack
# protector, fortified functions, read-only relocations, immediate binding).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

# Build type None: only the flags above, as Debian builds its packages.
cmake -S . -B "$build_dir" \
  -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DMIRODANE_SANITIZE=OFF -DMIRODANE_TESTS=OFF -DMIRODANE_BENCH=OFF -DMIRODANE_FUZZ=OFF \
  >/dev/null
"${build_prefix[@]}" cmake --build "$build_dir" -j "$build_jobs"
[ "$step" = build ] && exit 0

# The browser page goes into the package too, where emscripten can build it.
if command -v em++ >/dev/null; then bash scripts/build-web.sh >/dev/null; fi

rm -f "$build_dir"/mirodane_*.deb
(cd "$build_dir" && cpack -G DEB >/dev/null)
debs=("$build_dir"/mirodane_*.deb)
if [ ! -f "${debs[0]}" ]; then
  echo "package.sh: cpack made no mirodane_*.deb in $build_dir" >&2
  exit 1
fi
deb=${debs[0]}

echo "Checking $deb with lintian"
lintian --display-info --fail-on error "$deb"

# The menu entry is valid, and the launcher it names is in the package.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
entry=$unpacked/usr/share/applications/mirodane.desktop
desktop-file-validate "$entry"
launcher=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
if command -v em++ >/dev/null && [ ! -f "$unpacked/usr/share/mirodane/mirodane.html" ]; then
  echo "package.sh: the package does not hold the browser page /usr/share/mirodane/mirodane.html" >&2
  exit 1
fi
if [ ! -x "$unpacked$launcher" ]; then
  echo "package.sh: the menu entry runs $launcher, which the package does not hold" >&2
  exit 1
fi
for size in 16 22 24 32 48 64 128 256; do
  [ -f "$unpacked/usr/share/icons/hicolor/${size}x${size}/apps/mirodane.png" ] ||
    { echo "package.sh: no ${size}x${size} icon" >&2; exit 1; }
done
# apt takes a file only as a path: ./ before a relative one.
case $deb in
  /*) install_path=$deb ;;
  *) install_path=./$deb ;;
esac
echo "package.sh: $deb is ready (install it with: sudo apt install $install_path)"
