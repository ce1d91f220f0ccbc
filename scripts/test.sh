#!/usr/bin/env bash
# Builds everything and runs every test: the Release build (unit, GUI and real-host tests, under
# Xvfb), the Debian package made from it, installed, used and removed, the limiter and velt-render
# on an emulated older processor, the unit tests once more built with AddressSanitizer and
# UndefinedBehaviorSanitizer, the processor and state tests with ThreadSanitizer, then a short,
# repeatable run of the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --tests

jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVELT_BUILD_TESTS=ON -DVELT_BUILD_BENCH=ON
cmake --build build -j"$jobs"
xvfb-run -a ctest --test-dir build --output-on-failure -j"$jobs"

# The Debian package, made from this build, checked by lintian (no errors), then installed with apt,
# used, removed and purged (docs/package.md). This stage comes right after the first ctest and is
# not a CTest test: while the package is installed, /usr/lib/lv2 holds a second copy of the
# plug-ins, which the LV2 tests (they search the build and /usr/lib/lv2) would find. The test
# removes the package again when a check fails.
deb=$(bash scripts/package.sh build | sed -n 's/^package: wrote //p')
lintian -I --fail-on error "$deb"
bash tests/package/install-run-remove.sh "$deb" build/tools/host/velt-vst3-scan

# The limiter and velt-render once more on an emulated processor without AVX, AVX2 and FMA (Westmere):
# an instruction of those that slipped into code such a processor reaches ends the run here.
# The true-peak table (dozens of renders, each measured by a 16x reconstruction in double precision)
# takes minutes under emulation; it runs on the 4-lane loops natively (FourLanes.*), and the
# oversampled mode's other tests run here.
westmere="qemu-x86_64 -cpu Westmere"
# A filter that selects nothing fails the stage (scripts/run-selected.sh), as a renamed test would.
selected="bash scripts/run-selected.sh"
$selected $westmere build/tests/limiter/velt_limiter_tests --gtest_brief=1 --gtest_filter='-OversampledTruePeak.HoldsTheCeiling*'
VELT_TEST_WRAPPER="$westmere" $selected xvfb-run -a build/tests/render/velt_render_tests --gtest_brief=1 \
  --gtest_filter='RenderTool.RoundTrips*:RenderTool.LoudnessTargets*:RenderTool.TheTruePeak*:RenderTool.Dither*'

# The real-host tests run here too (the plug-in opened, edited and closed many times while audio
# runs); the render tool's and the LV2 hosts' tests run in the Release build only.
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELT_SANITIZE=ON \
      -DVELT_BUILD_TESTS=ON -DVELT_BUILD_BENCH=OFF -DVELT_BUILD_HOST_TESTS=ON -DVELT_BUILD_TOOL_TESTS=OFF
cmake --build build-sanitize -j"$jobs" --target velt_core_tests velt_limiter_tests velt_watchdog_tests velt_meter_tests \
      velt_gui_tests velt_editor_tests velt_meter_editor_tests velt_host_tests velt_message_thread_tests velt_veltmeter_tests
# The comparisons bit for bit (stored renders, the true-peak mode's block sizes) hold for the
# Release build's code, which ships and which the first ctest ran; the instrumented build compiles
# the vector loops otherwise and rounds a last bit differently, so they are left out here.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  xvfb-run -a ctest --test-dir build-sanitize --output-on-failure -j"$jobs" \
  -E 'StoredRenders\.|OversampledTruePeak\.TheOutputIsTheSameBitForBit'

# The processor, state and diagnostics tests once more under ThreadSanitizer, among them the one
# whose message thread loads presets, switches A and B and restores states while the audio runs,
# and the one whose threads make and tear down the process-wide diagnostics object in turn.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELT_TSAN=ON -DVELT_BUILD_TESTS=ON \
      -DVELT_BUILD_BENCH=OFF -DVELT_BUILD_HOST_TESTS=OFF
cmake --build build-tsan -j"$jobs" --target velt_limiter_tests velt_core_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  $selected build-tsan/tests/limiter/velt_limiter_tests --gtest_brief=1 --gtest_filter='LimiterProcessor.*:StoredStates.*:PresetManager*'
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  $selected build-tsan/tests/core/velt_core_tests --gtest_brief=1 --gtest_filter='StateManager*:ProcessorBase*:PresetFile*:Diagnostics.*'

# The parsers of outside data, fuzzed briefly under AddressSanitizer and UBSan.
bash scripts/fuzz.sh
