#!/usr/bin/env bash
# Installs the Debian packages mirodane needs to build and test, if missing.
# Quiet and quick when everything is already there.
set -euo pipefail

packages=(
  g++ make cmake pkg-config
  libncurses-dev libsdl2-dev libpulse-dev libasound2-dev libasound2-plugins libpipewire-0.3-dev
  pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber dbus-bin dbus-daemon
  libgtest-dev libvterm-dev
  dpkg-dev file lintian
  clang libclang-rt-14-dev
  xvfb xdotool x11-apps x11-utils x11-xkb-utils openbox desktop-file-utils
  xfonts-terminus pcf2bdf
  emscripten chromium firefox-esr
)
# The browser page's tests run on node with npm; a node installed some other
# way (with its own npm) is kept.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
