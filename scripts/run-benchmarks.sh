#!/usr/bin/env bash
# Runs every benchmark binary of a build; pass a filter as BENCH_FILTER.
set -euo pipefail
BUILD=${1:-build}
status=0
for b in $(find "$BUILD/bench" -type f -executable -name 'bench_*' | sort); do
  echo "== $(basename "$b")"
  "$b" --benchmark_filter="${BENCH_FILTER:-.}" --benchmark_min_time=0.05 || status=1
done
exit $status
