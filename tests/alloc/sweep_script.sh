#!/bin/sh
# The allocation-failure sweep of a host script: runs kchost on SCRIPT once to count the
# allocations made after the plug-in is loaded, then again with each of them failed in turn
# (every STRIDE-th one; 1: all), JOBS runs at a time. A run may fail its script, but never
# crash, abort, hang (a run over 30 s counts as hung) or leak (kchost's --check-leaks), and
# the keychain it leaves (named after the script: passwords.kcs leaves passwords.keychain)
# must hold what the script means to store, and no read may have given a wrong answer with
# success: CHECK_STORE KEYCHAIN "keychain password" OUTPUT decides, OUTPUT being what the run
# printed. Prints the figures; exits 1 when any run crashed, aborted, hung, leaked, stored
# wrong or misread.
#
# Usage: sweep_script.sh KCHOST FAILING_ALLOC_LIBRARY CHECK_STORE SCRIPT [STRIDE] [JOBS]
# With KC_SWEEP_KEEP=FOLDER, what each run that did not end clean or failed printed, and the
# check's verdict, are kept there as N-END.
# With KC_SWEEP_CLEANUP=1 kchost runs without --keep, as a user runs it: it must remove its
# temporary folder whatever failed (a run that leaves it ends "left"), and there is no
# keychain left to check.
set -eu
export KC_SECURITY_KDF=fast KC_SECURITY_PROMPT=off KC_SECURITY_SESSION=off

# One run with allocation N failed (called by the sweep itself): prints "N END", END being
# clean, failed (the script reported the failure), segfault, abort, hang, signal, leak (an
# object outlived the script), left (the temporary folder outlived a run without --keep),
# wrong (the keychain holds what the run did not report) or misread (it holds what the run
# reported, but a read gave a wrong answer with success).
if [ "$1" = "--one" ]; then
  n=$2 dir="$SWEEP_WORK/run-$2"
  mkdir "$dir"
  status=0 keep=--keep
  [ -n "${KC_SWEEP_CLEANUP:-}" ] && keep=
  TMPDIR="$dir" KC_FAIL_ALLOCATION="$n" KC_FAIL_BACKTRACE="${KC_SWEEP_KEEP:+1}" LD_PRELOAD="$SWEEP_LIBRARY" \
    timeout -s KILL 30 "$SWEEP_KCHOST" "$SWEEP_SCRIPT" --check-leaks $keep > "$dir/output" 2>&1 || status=$?
  case $status in
    0) end=clean ;;
    139) end=segfault ;;
    134) end=abort ;;
    137) end=hang ;;
    *) if [ "$status" -gt 128 ]; then end=signal; else end=failed; fi ;;
  esac
  if [ "$end" = clean ] || [ "$end" = failed ]; then
    grep -q 'leaked after the script ended' "$dir/output" && end=leak
    if [ -z "$keep" ] && [ "$end" != leak ]; then
      for left in "$dir"/kchost-*; do [ -e "$left" ] && end=left; done
    fi
  fi
  for keychain in "$dir"/kchost-*/"$(basename "$SWEEP_SCRIPT" .kcs)".keychain; do
    [ -f "$keychain" ] || continue
    verdict=0
    "$SWEEP_CHECK" "$keychain" "keychain password" "$dir/output" > "$dir/check" 2>&1 || verdict=$?
    case $verdict in
      0) ;;
      3) [ "$end" = clean ] || [ "$end" = failed ] && end=misread ;;
      *) end=wrong ;;
    esac
  done
  if [ -n "${KC_SWEEP_KEEP:-}" ] && [ "$end" != clean ] && [ "$end" != failed ]; then
    cat "$dir/output" "$dir/check" > "$KC_SWEEP_KEEP/$n-$end" 2>/dev/null || true
  fi
  rm -rf "$dir"
  echo "$n $end"
  exit 0
fi

SWEEP_KCHOST=$1 SWEEP_LIBRARY=$2 SWEEP_CHECK=$3 SWEEP_SCRIPT=$4
stride=${5:-1} jobs=${6:-4}
SWEEP_WORK=$(mktemp -d "${TMPDIR:-/tmp}/kc-sweep-XXXXXX")
export SWEEP_KCHOST SWEEP_LIBRARY SWEEP_CHECK SWEEP_SCRIPT SWEEP_WORK
trap 'rm -rf "$SWEEP_WORK"' EXIT

# Counted with the options of the runs, in a folder of its own that goes with the work folder.
mkdir "$SWEEP_WORK/count-run"
keep=--keep
[ -n "${KC_SWEEP_CLEANUP:-}" ] && keep=
TMPDIR="$SWEEP_WORK/count-run" KC_FAIL_ALLOCATION=0 KC_ALLOCATION_COUNT_FILE="$SWEEP_WORK/count" LD_PRELOAD="$SWEEP_LIBRARY" \
  "$SWEEP_KCHOST" "$SWEEP_SCRIPT" --check-leaks $keep > "$SWEEP_WORK/count-output" 2>&1 ||
  { echo "the script fails without a failed allocation:"; cat "$SWEEP_WORK/count-output"; exit 1; }
total=$(cat "$SWEEP_WORK/count")

seq 1 "$stride" "$total" | xargs -P "$jobs" -n 1 sh "$0" --one > "$SWEEP_WORK/ends"

points=$(wc -l < "$SWEEP_WORK/ends")
summary=$(awk '{print $2}' "$SWEEP_WORK/ends" | sort | uniq -c | awk '{printf " %s %s;", $2, $1}')
echo "$total allocations after start-up, $points failed in turn:$summary"
grep -E ' (segfault|abort|hang|signal|leak|left|wrong|misread)$' "$SWEEP_WORK/ends" | sort -n | head -20 || true
! grep -qE ' (segfault|abort|hang|signal|leak|left|wrong|misread)$' "$SWEEP_WORK/ends"
