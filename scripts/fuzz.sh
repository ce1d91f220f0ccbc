#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UBSan) in build-fuzz/ and runs each
# on a copy of its seed corpus. By default each runs a fixed number of inputs from a fixed seed, so
# the tests' run is bounded and repeatable (about two minutes in all); FUZZ_SECONDS turns that into a
# hunt of that many seconds per target with a random seed:
#   FUZZ_SECONDS=1800 bash scripts/fuzz.sh
# A crash or hang fails the run (the other targets still run) and leaves its input as
# build-fuzz/crash-* for a regression test.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-}
jobs=$(nproc)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELT_FUZZ=ON \
      -DVELT_BUILD_TESTS=OFF -DVELT_BUILD_BENCH=OFF > /dev/null
cmake --build build-fuzz -j"$jobs"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
for corpus in tests/fuzz/corpus/*/; do
  name=$(basename "$corpus")
  target="build-fuzz/tests/fuzz/velt_fuzz_${name//-/_}"
  mkdir -p "$work/$name"
  cp -r "$corpus". "$work/$name/"
  if [ -n "$seconds" ]; then
    bound=(-max_total_time="$seconds")
    echo "fuzz: $name for ${seconds}s"
  else
    case "$name" in
      state-chunk) runs=40000 ;;
      # Each input decodes up to a quarter million frames through libFLAC.
      flac-file) runs=200000 ;;
      *) runs=600000 ;;
    esac
    bound=(-runs="$runs" -seed=1)
    echo "fuzz: $name, $runs inputs"
  fi
  if ! ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
       "$target" "${bound[@]}" -rss_limit_mb=2048 -timeout=10 -max_len=65536 \
       -artifact_prefix=build-fuzz/crash-"$name"- -print_final_stats=1 "$work/$name" 2> "$work/$name.log"; then
    tail -n 60 "$work/$name.log"
    status=1
  else
    grep -E "^stat::number_of_executed_units|^Done" "$work/$name.log" || true
  fi
done

exit "$status"
