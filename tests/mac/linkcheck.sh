#!/bin/sh
# linkcheck.sh SDKCHECK BINARY "LINK WORDS" MIN ["UNSAVED"]: runs SDKCHECK/linkcheck.sh on the
# binary with that link list and deployment target; its exit status is the test's. UNSAVED
# names imports a Mac build takes from a part of libSystem whose export list sdkcheck does not
# hold (libdyld's dlsym): reported as "not exported" only for that reason, they alone do not
# fail the test. Prints "skipped: ..." and exits 0 where the tool is missing.
[ -x "$1/linkcheck.sh" ] || { echo "skipped: no $1/linkcheck.sh"; exit 0; }
out=$(LINK="$3" MACOSX_MIN="$4" "$1/linkcheck.sh" "$2")
status=$?
printf '%s\n' "$out"
[ "$status" -eq 0 ] && exit 0
[ -n "${5:-}" ] || exit "$status"
# The names of the "not exported" section, without their version suffix.
missing=$(printf '%s\n' "$out" | awk '/^== not exported/ { on = 1; next } /^== / { on = 0 } on && NF { sub(/@.*/, "", $1); print $1 }')
for name in $missing; do
  case " $5 " in *" $name "*) ;; *) exit "$status" ;; esac
done
echo "linkcheck: only $5 reported, which libSystem's libdyld exports on every Mac (its list is not saved here)"
exit 0
