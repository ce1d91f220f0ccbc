#!/usr/bin/env bash
# Fetches the two open-licensed typefaces the editor embeds (Hanken Grotesk, Inter; SIL Open Font
# License 1.1) from the npm registry, at pinned versions, into build-deps/npm (ignored by git).
# The build copies the font files and their licence texts from there. Quick when already done.
set -euo pipefail
cd "$(dirname "$0")/.."

prefix=build-deps/npm
packages=(
  "@expo-google-fonts/hanken-grotesk@0.4.3"
  "@expo-google-fonts/inter@0.4.2"
)
# file  sha256
expected=(
  "@expo-google-fonts/hanken-grotesk/400Regular/HankenGrotesk_400Regular.ttf 315cda587038b4d21cb4899df306fef5c15b34b6b9470352eba9a3dfce72f380"
  "@expo-google-fonts/hanken-grotesk/700Bold/HankenGrotesk_700Bold.ttf d4483ef2e26692ea2e491be712b21e0df9cd02c72aea8fa620dd167a337087e8"
  "@expo-google-fonts/inter/400Regular/Inter_400Regular.ttf a414b48aa577ef2c62ebb135341ddeef33ee26a4f5dc9f787f93c1aab08ebb50"
)

all_present() {
  local entry file sum
  for entry in "${expected[@]}"; do
    file=${entry% *}
    sum=${entry#* }
    [ -f "$prefix/node_modules/$file" ] || return 1
    echo "$sum  $prefix/node_modules/$file" | sha256sum --quiet -c - >/dev/null 2>&1 || return 1
  done
  for file in hanken-grotesk/LICENSE_FONT inter/LICENSE_FONT; do
    [ -f "$prefix/node_modules/@expo-google-fonts/$file" ] || return 1
  done
}

if all_present; then
  echo "fetch-fonts: fonts present"
  exit 0
fi

if ! command -v npm >/dev/null 2>&1; then
  echo "fetch-fonts: npm is missing; run scripts/install-deps.sh first" >&2
  exit 1
fi

mkdir -p "$prefix"
echo "fetch-fonts: installing ${packages[*]}"
npm install --prefix "$prefix" --no-save --no-package-lock --no-audit --no-fund --ignore-scripts \
  --loglevel=error "${packages[@]}"

if ! all_present; then
  echo "fetch-fonts: the installed font files do not match their pinned checksums" >&2
  exit 1
fi
echo "fetch-fonts: done"
