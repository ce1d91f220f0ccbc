#!/usr/bin/env bash
# Side-by-side speed of the limiter: this working tree against an earlier commit, in one run.
#
#   bench/compare-speed.sh BASE_COMMIT [ROUNDS] [FILTER]
#
# Builds velt_limiter_bench twice, both from this tree's bench/LimiterBench.cpp (so both run the
# same measuring code): once against BASE_COMMIT's sources (a detached worktree in
# build-compare/base, built in build-compare/base-build) and once against this tree (build/).
# Then runs the two programs alternately ROUNDS times (default 15) and prints, for every
# benchmark, the median real-time factor of each and their ratio. Run it on an idle machine.
set -euo pipefail

base=${1:?usage: bench/compare-speed.sh BASE_COMMIT [ROUNDS] [FILTER]}
rounds=${2:-15}
filter=${3:-'processBlockBench/rate:(48000/block:(64|512|4096)|(96000|192000)/block:512)$'}
root=$(cd "$(dirname "$0")/.." && pwd)
work="$root/build-compare"
mkdir -p "$work"
base=$(git -C "$root" rev-parse --verify "$base^{commit}")

if [ ! -d "$work/base" ]; then
  git -C "$root" worktree add --detach "$work/base" "$base" > /dev/null
else
  git -C "$work/base" checkout --quiet --force --detach "$base"
fi

cp "$root/bench/LimiterBench.cpp" "$work/base/bench/LimiterBench.cpp"
cmake -S "$work/base" -B "$work/base-build" -DCMAKE_BUILD_TYPE=Release -DVELT_BUILD_BENCH=ON > /dev/null
cmake --build "$work/base-build" --target velt_limiter_bench -j"$(nproc)" > "$work/base-build.log" 2>&1
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DVELT_BUILD_BENCH=ON > /dev/null
cmake --build "$root/build" --target velt_limiter_bench -j"$(nproc)" > "$work/new-build.log" 2>&1

results="$work/results.txt"
: > "$results"

for ((round = 1; round <= rounds; ++round)); do
  for side in base new; do
    program="$root/build/bench/velt_limiter_bench"
    [ "$side" = base ] && program="$work/base-build/bench/velt_limiter_bench"
    "$program" --benchmark_filter="$filter" --benchmark_min_time=0.3 2>/dev/null \
      | awk -v side="$side" '$1 ~ /^[a-zA-Z]+Bench\// {
          for (i = 1; i <= NF; ++i) if ($i ~ /^x_realtime=/) {
            v = $i; sub(/^x_realtime=/, "", v); sub(/\/s$/, "", v)
            m = 1; if (v ~ /k$/) { m = 1000; sub(/k$/, "", v) }
            print side, $1, v * m } }' >> "$results"
  done
done

# Median per side and benchmark, then the ratio new / base.
sort -k1,1 -k2,2 -k3,3g "$results" | awk '
  { key = $1 " " $2; values[key, ++count[key]] = $3; names[$2] = 1 }
  END {
    printf "%-50s %12s %12s %7s\n", "benchmark (median of '"$rounds"' runs, x real time)", "base", "new", "ratio"
    for (name in names) {
      for (s = 0; s < 2; ++s) {
        side = s == 0 ? "base" : "new"; key = side " " name; n = count[key]
        med[side] = n % 2 ? values[key, (n + 1) / 2] : (values[key, n / 2] + values[key, n / 2 + 1]) / 2
      }
      printf "%-50s %12.0f %12.0f %7.2f\n", name, med["base"], med["new"], med["new"] / med["base"]
    }
  }' | sort
