#!/bin/sh
# linkcheck.sh SDKCHECK BINARY "LINK WORDS" MIN: runs SDKCHECK/linkcheck.sh on the binary with
# that link list and deployment target; its exit status is the test's. Prints "skipped: ..."
# and exits 0 where the tool is missing.
[ -x "$1/linkcheck.sh" ] || { echo "skipped: no $1/linkcheck.sh"; exit 0; }
LINK="$3" MACOSX_MIN="$4" "$1/linkcheck.sh" "$2"
