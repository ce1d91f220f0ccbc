#!/usr/bin/env bash
# Installs every Debian package that building and testing the plug-ins needs, then fetches the
# embedded typefaces from the npm registry (scripts/fetch-fonts.sh). With --tests it also installs
# what only the tests use: Ardour, whose headless Lua host loads the LV2 build, and man, which
# shows velt-render's manual page.
# Quick when everything is already there: apt is only called for what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config git ccache
  juce-modules-source
  libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev libxtst-dev
  libxinerama-dev libxrandr-dev libxcursor-dev libgl-dev
  libflac-dev libogg-dev libvorbis-dev
  libgtest-dev googletest libgmock-dev libbenchmark-dev
  xvfb xauth fonts-dejavu-core
  libebur128-dev lilv-utils liblilv-dev ffmpeg lldb
  clang libclang-rt-14-dev locales
  jalv jackd2 lv2-dev sordi
  qemu-user
)

if [ "${1:-}" = "--tests" ]; then
  packages+=(ardour man-db lintian)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# The fonts come from the npm registry; Debian's npm serves when no other npm is installed.
if ! command -v npm >/dev/null 2>&1; then
  missing+=(npm)
fi

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi

if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-deps: all packages present"
else
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The tests run the preset and state code under a comma-decimal locale, as hosts that take their
# locale from the environment do.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  echo "install-deps: generating the de_DE.UTF-8 locale"
  $SUDO localedef -i de_DE -c -f UTF-8 de_DE.UTF-8
fi

bash scripts/fetch-fonts.sh
