#!/usr/bin/env bash
# Runs a GoogleTest program (or a wrapper and the program) with the arguments given, and fails when
# its --gtest_filter selected no test. GoogleTest counts an empty selection as a pass, so a renamed
# test would otherwise leave a stage of scripts/test.sh quietly empty.
set -uo pipefail

output=$("$@" 2>&1)
status=$?
printf '%s\n' "$output"

if [ "$status" -ne 0 ]; then
  exit "$status"
fi

if grep -q '^\[==========\] 0 tests from' <<<"$output"; then
  echo "run-selected: the filter selected no test: $*" >&2
  exit 1
fi
