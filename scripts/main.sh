#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine: installs the dependencies, builds the plug-in in
# Release, installs it into the user's plug-in folder and shows that it works.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVELT_BUILD_TESTS=ON -DVELT_BUILD_BENCH=OFF
cmake --build build -j"$(nproc)" --target VeltLimiter_VST3 velt_limiter_tests

bundle=build/plugins/VeltLimiter/VeltLimiter_artefacts/Release/VST3/VeltLimiter.vst3
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/VeltLimiter.vst3"
cp -r "$bundle" "$HOME/.vst3/"
echo
echo "Installed: $HOME/.vst3/VeltLimiter.vst3"

# A quick look at the limiter at work: loud noise in, nothing above the ceiling out.
./build/tests/limiter/velt_limiter_tests --gtest_brief=1 --gtest_filter='LimiterProcessor.*'
