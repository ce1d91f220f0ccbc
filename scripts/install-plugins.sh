#!/usr/bin/env bash
# Installs the built VeltLimiter and VeltMeter bundles (.vst3 and .lv2) into the user's plug-in
# folders, ~/.vst3 and ~/.lv2, replacing earlier copies of the same bundles.
# scripts/uninstall.sh removes them again.
# usage: scripts/install-plugins.sh [BUILD_FOLDER]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

install_bundle() {
  local bundle=$1 folder=$2
  if [ ! -d "$bundle" ]; then
    echo "install-plugins: $bundle is not built" >&2
    exit 1
  fi
  mkdir -p "$folder"
  rm -rf "${folder:?}/$(basename "$bundle")"
  cp -r "$bundle" "$folder/"
  echo "installed $folder/$(basename "$bundle")"
}

for plugin in VeltLimiter VeltMeter; do
  artefacts=$build/plugins/$plugin/${plugin}_artefacts/Release
  install_bundle "$artefacts/VST3/$plugin.vst3" "$HOME/.vst3"
  install_bundle "$artefacts/LV2/$plugin.lv2" "$HOME/.lv2"
done
