#!/bin/sh
# Every example of a document runs in kchost as written: each fenced block (``` without a
# language, or ```basic) runs in its own kchost, after the lines of prepare.kcs have made the
# keychains the examples look for, and must end without a fault, an exception it did not
# catch or a leak. Blocks of another language (```sh) are not host code and are left out.
# Usage: reference_examples.sh KCHOST REFERENCE.md PREPARE.kcs
set -eu
kchost=$1 reference=$2 prepare=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/kchost-reference-XXXXXX")
trap 'rm -rf "$work"' EXIT

# block-LINE.kcs for each example, LINE being where its code starts in the reference.
awk -v dir="$work" '
  /^```/ && !inside { inside = 1; keep = ($0 == "```" || $0 == "```basic"); file = dir "/block-" (NR + 1) ".kcs"; next }
  /^```/ && inside  { inside = 0; if (keep) close(file); next }
  inside && keep    { print > file }
' "$reference"

count=0 failed=0
prelude=$(wc -l < "$prepare")
for block in "$work"/block-*.kcs; do
  [ -e "$block" ] || continue
  count=$((count + 1))
  line=${block##*/block-}; line=${line%.kcs}
  cat "$prepare" "$block" > "$work/run.kcs"
  if ! output=$("$kchost" --check-leaks "$work/run.kcs" 2>&1); then
    failed=$((failed + 1))
    # kchost names lines of run.kcs: the example's own lines come after the prelude's.
    echo "the example at $reference:$line does not run:"
    echo "$output" | awk -v p="$prelude" -v l="$line" -F: '
      /run\.kcs:[0-9]+:/ { n = $2 - p; if (n > 0) { sub(/^[^:]*:[0-9]+:/, ""); print "  line " (l + n - 1) ":" $0; next } }
      { print "  " $0 }'
  fi
done
[ "$count" -gt 0 ] || { echo "no examples found in $reference"; exit 1; }
[ "$failed" -eq 0 ] || { echo "$failed of $count examples do not run"; exit 1; }
echo "all $count examples of $reference run"
