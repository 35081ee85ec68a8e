#!/usr/bin/env bash
# Builds the release configuration and runs every benchmark program in it, repeated, with
# only the aggregates (mean, median, spread) reported. Extra arguments go to each program,
# e.g. scripts/bench.sh --benchmark_filter=Find --benchmark_repetitions=9.
# The machine may be shared: run it when it is quiet, and read the medians.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh release
for program in build-release/bin/bench_*; do
  echo "== $(basename "$program")"
  "$program" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
done
