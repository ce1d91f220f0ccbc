#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine: installs the dependencies, builds the plug-ins
# and velt-render in Release, installs VeltLimiter and VeltMeter (.vst3 and .lv2) into the user's
# plug-in folders (scripts/uninstall.sh removes them), and limits the built-in demo clip into
# ./demo with a report on screen.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)" --target VeltLimiter_VST3 VeltLimiter_LV2 VeltMeter_VST3 VeltMeter_LV2 velt-render

bash scripts/install-plugins.sh build

echo
./build/tools/render/velt-render --demo demo
