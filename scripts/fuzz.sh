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
. scripts/i386_env.sh
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
artifacts=build-fuzz/fuzz-artifacts
mkdir -p "$artifacts"

only=("$@")
wanted() {
  [ ${#only[@]} -eq 0 ] && return 0
  for n in "${only[@]}"; do [ "$n" = "$1" ] && return 0; done
  return 1
}

# Under the i386 emulator a 32-bit program cannot list folders on ext4 (readdir gives
# EOVERFLOW for its 64-bit offsets): the fuzzer then works on copies in a tmpfs folder, and
# what it adds to a corpus is copied back.
scratch=""
if [ -e /proc/sys/fs/binfmt_misc/qemu-i386 ] && [ -d /dev/shm ]; then
  scratch=$(mktemp -d /dev/shm/kc-fuzz.XXXXXX)
  trap 'rm -rf "$scratch"' EXIT
fi

while IFS=$'\t' read -r name program kept <&3; do
  wanted "$name" || continue
  mkdir -p "$kept"
  corpus=$kept
  if [ -n "$scratch" ]; then
    corpus=$scratch/corpus-$name
    mkdir -p "$corpus"
    cp -p -r "$kept"/. "$corpus"/
  fi
  if [ "$seconds" -eq 0 ]; then
    echo "== $name over its corpus"
    "$program" -runs=0 -artifact_prefix="$artifacts/$name-" "$corpus"
    continue
  fi
  work=build-fuzz/fuzz-work/$name
  [ -n "$scratch" ] && work=$scratch/work-$name
  rm -rf "$work"
  mkdir -p "$work"
  echo "== fuzzing $name for ${seconds}s"
  "$program" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts/$name-" "$work" "$corpus"
  echo "== $name: merging what added coverage into $corpus"
  "$program" -merge=1 -artifact_prefix="$artifacts/$name-" "$corpus" "$work"
  [ "$corpus" = "$kept" ] || cp -p -n "$corpus"/* "$kept"/
done 3< build-fuzz/fuzzers.txt
