#!/usr/bin/env bash
# The whole test suite: unit, end-to-end and script tests, in the normal build and again
# under AddressSanitizer and UndefinedBehaviorSanitizer; the platform stand-ins, the security
# command and the installed tree built for this machine's own architecture; then every fuzz
# target over its corpus, without fuzzing (scripts/fuzz.sh fuzzes). Fails on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
for config in debug asan native; do
  scripts/setup.sh "$config"
  . scripts/i386_env.sh
  dir=build; [ "$config" = asan ] && dir=build-asan; [ "$config" = native ] && dir=build-native
  echo "== tests ($config)"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
done
scripts/setup.sh fuzz
. scripts/i386_env.sh
echo "== fuzz targets over their corpus"
ctest --test-dir build-fuzz --output-on-failure -j "$jobs"
