#!/usr/bin/env bash
# Fuzzing: builds the fuzz targets (scripts/setup.sh fuzz, in build-fuzz) and runs each for
# SECONDS (default 60), starting from its corpus tests/fuzz/corpus/<name>/. The inputs a run
# finds that bring new coverage are merged into that corpus, which stays in the repository.
# An input that crashes or breaks an invariant stops the script; it is saved in
# build-fuzz/fuzz-artifacts/. SECONDS 0 runs each target over its corpus only.
#   scripts/fuzz.sh [SECONDS] [NAME...]      NAME: only these targets
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
[ $# -gt 0 ] && shift
case "$seconds" in ''|*[!0-9]*) echo "usage: $0 [SECONDS] [NAME...]" >&2; exit 2 ;; esac
scripts/setup.sh fuzz
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
artifacts=build-fuzz/fuzz-artifacts
mkdir -p "$artifacts"

only=("$@")
wanted() {
  [ ${#only[@]} -eq 0 ] && return 0
  for n in "${only[@]}"; do [ "$n" = "$1" ] && return 0; done
  return 1
}

while IFS=$'\t' read -r name program corpus <&3; do
  wanted "$name" || continue
  mkdir -p "$corpus"
  if [ "$seconds" -eq 0 ]; then
    echo "== $name over its corpus"
    "$program" -runs=0 -artifact_prefix="$artifacts/$name-" "$corpus"
    continue
  fi
  work=build-fuzz/fuzz-work/$name
  rm -rf "$work"
  mkdir -p "$work"
  echo "== fuzzing $name for ${seconds}s"
  "$program" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts/$name-" "$work" "$corpus"
  echo "== $name: merging what added coverage into $corpus"
  "$program" -merge=1 -artifact_prefix="$artifacts/$name-" "$corpus" "$work"
done 3< build-fuzz/fuzzers.txt
