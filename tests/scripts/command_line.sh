#!/bin/sh
# kchost's command line and exit statuses with the built plug-in: --help and -h print the
# usage and exit 0; a class name used where an object belongs is refused naming the line
# (exit 1); a folder given as the script, or a script nested too deeply, is not run (exit 2).
# Every script runs under --check-leaks. Usage: command_line.sh KCHOST
set -u
kchost=$1
dir=$(mktemp -d "${TMPDIR:-/tmp}/kchost-command-line-XXXXXX")
trap 'rm -rf "$dir"' EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# expect STATUS TEXT ARGS...: the run exits with STATUS and its output (both streams) holds TEXT.
expect() {
  status=$1 text=$2
  shift 2
  output=$("$kchost" "$@" 2>&1)
  got=$?
  [ "$got" -eq "$status" ] || fail "kchost $*: exit $got, not $status: $output"
  case $output in *"$text"*) ;; *) fail "kchost $*: no \"$text\" in: $output" ;; esac
}

for option in --help -h; do
  expect 0 "usage: kchost SCRIPT.kcs" "$option"
  [ -z "$("$kchost" "$option" 2>&1 >/dev/null)" ] || fail "kchost $option wrote to stderr"
  "$kchost" "$option" | grep -q '^  --check-leaks ' || fail "kchost $option lists no --check-leaks"
done
expect 2 "unknown option --helpme" --helpme

printf 'print 1\nKeychainZEK.Lock\n' > "$dir/lock.kcs"
expect 1 "lock.kcs:2: \"Lock\" is an instance member" --check-leaks "$dir/lock.kcs"
printf 'KeychainItemZEK.Comment = "x"\n' > "$dir/comment.kcs"
expect 1 "comment.kcs:1: \"Comment as string\" is an instance member" --check-leaks "$dir/comment.kcs"

expect 2 "cannot read $dir" --check-leaks "$dir"
awk 'BEGIN { s = "x = "; for (i = 0; i < 6000; i++) s = s "("; s = s "1"; for (i = 0; i < 6000; i++) s = s ")"; print s }' > "$dir/deep.kcs"
expect 2 "deep.kcs:1: nested more than 200 levels deep" --check-leaks "$dir/deep.kcs"

[ "$failures" -eq 0 ]
