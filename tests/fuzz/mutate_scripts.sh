#!/bin/sh
# Mutation run of host scripts through kchost: COUNT scripts made from the seed scripts by a
# few random edits each (lines dropped, repeated, swapped or cut; words, numbers and strings
# exchanged for others seen in the seeds or for values at the edges of their types; block
# lines and stray characters inserted; in half of them, expect turned into print), each run
# by kchost --check-leaks in a folder of its own. A run may fail in any way a script can
# (exit 1 or 2); a crash, a sanitizer report or any other exit status is a finding, kept
# under OUT/crashes with what kchost wrote. Memory the leak sanitizer finds unreachable at
# exit is kept apart, under OUT/leaks: a script can leak on purpose (a Dictionary that holds
# itself), and --check-leaks reports that too.
#
#   tests/fuzz/mutate_scripts.sh KCHOST COUNT [OUT [SEED]]
#
# Seeds: tests/scripts/*.kcs and examples/*.kcs (not the fuzz corpus, which holds loops
# that run for hours by design where kchost sets no limit). A run taking more than 20
# seconds counts as a timeout, not a crash (kept under OUT/timeouts). Strings beginning
# with "/" are never put where a path was: a script must not write outside its temporary
# folder. KC_MUTATE_JOBS runs that many at once (4).
set -eu

# Runs one mutant in a folder of its own and prints its exit status; a finding keeps the
# script and what kchost wrote on stderr. (The script calls itself this way, in parallel.)
if [ "$1" = "--run-one" ]; then
  kchost=$2 out=$3 script=$4
  name=$(basename "$script" .kcs)
  work="$out/runs/$name"
  mkdir -p "$work"
  status=0
  (cd "$work" && ASAN_OPTIONS=exitcode=99 UBSAN_OPTIONS=exitcode=98 LSAN_OPTIONS=exitcode=97 \
     KC_SECURITY_KDF=fast KC_SECURITY_PROMPT=off KC_SECURITY_SESSION=off \
     timeout 20 "$kchost" --check-leaks "$script" > /dev/null 2> "$work/err" < /dev/null) || status=$?
  case $status in
    0|1|2) ;;
    124) cp "$script" "$out/timeouts/$name.kcs" ;;
    97) cp "$script" "$out/leaks/$name.kcs"; cp "$work/err" "$out/leaks/$name.err" ;;
    *) cp "$script" "$out/crashes/$name.kcs"; cp "$work/err" "$out/crashes/$name.err" ;;
  esac
  rm -rf "$work"
  echo "$status"
  exit 0
fi

kchost=$1
count=$2
out=${3:-${TMPDIR:-/tmp}/kchost-mutations}
seed=${4:-1}
jobs=${KC_MUTATE_JOBS:-4}
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
root=$(cd "$(dirname "$0")/../.." && pwd)

mkdir -p "$out/scripts" "$out/crashes" "$out/timeouts" "$out/leaks" "$out/runs"
seeds=$(ls "$root"/tests/scripts/*.kcs "$root"/examples/*.kcs)

# Writes the mutants out/scripts/N.kcs for N in [first, first + n).
mutate() {
  awk -v first="$1" -v n="$2" -v seed="$seed" -v dir="$out/scripts" '
    FNR == 1 { files++ }
    { line[files, FNR] = $0; lines[files] = FNR
      rest = $0
      while (match(rest, /"[^"]*"|&[hH][0-9A-Fa-f]+|[0-9]+(\.[0-9]+)?|[A-Za-z_][A-Za-z_0-9]*/)) {
        t = substr(rest, RSTART, RLENGTH)
        if (!(t in seen) && t !~ /^"\// && t != "TempFolder") { seen[t] = 1; pool[++pooled] = t }
        rest = substr(rest, RSTART + RLENGTH)
      }
    }
    END {
      split("0 -1 1 2147483647 2147483648 -2147483648 &hFFFFFFFF &h7FFFFFFFFFFFFFFF 99999999999999999999.5 " \
            "0.0 nil true \"\" [] {} [nil] {nil: nil} KeychainZEK KeychainItemZEK KeychainSearchZEK " \
            "KeychainSettingsZEK KeychainManagerZEK (nil as KeychainZEK) MemoryBlock(0) exception", edge, " ")
      split("for i = 1 to 3|for each x in [1, nil, \"a\"]|next|if true then|if x then|else|end if|try|" \
            "try x = nothing.Size|print exception|x = nil|print", blocks, "|")
      split("( ) [ ] { } , . : = + - < > \" & &h", chars, " ")
      for (k = first; k < first + n; k++) {
        srand(seed * 1000003 + k)
        f = k % files + 1
        m = lines[f]
        for (i = 1; i <= m; i++) cur[i] = line[f, i]
        edits = 1 + int(rand() * 4)
        for (e = 0; e < edits && m > 0; e++) {
          op = int(rand() * 9); i = 1 + int(rand() * m); j = 1 + int(rand() * m)
          if (op == 0) { for (x = i; x < m; x++) cur[x] = cur[x + 1]; m-- }
          else if (op == 1) { for (x = m; x > i; x--) cur[x + 1] = cur[x]; m++ }
          else if (op == 2) { t = cur[i]; cur[i] = cur[j]; cur[j] = t }
          else if (op == 3) { cur[i] = substr(cur[i], 1, int(rand() * (length(cur[i]) + 1))) }
          else if (op == 4 || op == 5) {
            w = (op == 4) ? pool[1 + int(rand() * pooled)] : edge[1 + int(rand() * length(edge))]
            s = cur[i]; hits = 0; rest = s; pos = 0
            while (match(rest, /"[^"]*"|&[hH][0-9A-Fa-f]+|[0-9]+(\.[0-9]+)?|[A-Za-z_][A-Za-z_0-9]*/)) {
              hits++; at[hits] = pos + RSTART; len[hits] = RLENGTH
              pos += RSTART + RLENGTH - 1; rest = substr(rest, RSTART + RLENGTH)
            }
            if (hits > 0) {
              h = 1 + int(rand() * hits)
              if (substr(s, at[h], len[h]) != "TempFolder")
                cur[i] = substr(s, 1, at[h] - 1) w substr(s, at[h] + len[h])
            }
          }
          else if (op == 6) { for (x = m; x >= i; x--) cur[x + 1] = cur[x]; cur[i] = blocks[1 + int(rand() * length(blocks))]; m++ }
          else if (op == 7) { c = 1 + int(rand() * (length(cur[i]) + 1)); cur[i] = substr(cur[i], 1, c - 1) chars[1 + int(rand() * length(chars))] substr(cur[i], c) }
          else { c = 1 + int(rand() * length(cur[i])); cur[i] = substr(cur[i], 1, c - 1) substr(cur[i], c + 1) }
        }
        # Half of the mutants print what the seed expected, so that one failed expect does
        # not end the script before its later lines run.
        if (rand() < 0.5) for (i = 1; i <= m; i++) sub(/^[ \t]*expect /, "print ", cur[i])
        file = dir "/" k ".kcs"
        printf "" > file
        for (i = 1; i <= m; i++) print cur[i] > file
        close(file)
      }
    }' $seeds
}

batch=1000
first=0
: > "$out/statuses"
while [ "$first" -lt "$count" ]; do
  n=$((count - first < batch ? count - first : batch))
  rm -f "$out"/scripts/*.kcs
  mutate "$first" "$n"
  ls "$out"/scripts/*.kcs | xargs -P "$jobs" -n 1 sh "$self" --run-one "$kchost" "$out" >> "$out/statuses"
  first=$((first + n))
done

echo "runs: $(wc -l < "$out/statuses")"
sort "$out/statuses" | uniq -c | awk '{ printf "  exit %s: %s\n", $2, $1 }'
echo "leaks found by the sanitizer: $(ls "$out/leaks" | grep -c '\.kcs$' || true) (in $out/leaks)"
crashes=$(ls "$out/crashes" | grep -c '\.kcs$' || true)
echo "crashes: $crashes (in $out/crashes)"
[ "$crashes" -eq 0 ]
