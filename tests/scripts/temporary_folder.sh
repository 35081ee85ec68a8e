#!/bin/sh
# Each kchost run works in a fresh temporary folder with HOME inside it, removed when the
# script ends unless --keep. Usage: temporary_folder.sh KCHOST
set -eu
kchost=$1
script=$(mktemp "${TMPDIR:-/tmp}/kchost-folder-XXXXXX.kcs")
trap 'rm -f "$script"' EXIT
printf 'print TempFolder\n' > "$script"

first=$("$kchost" "$script")
second=$("$kchost" "$script")
[ -n "$first" ] || { echo "no TempFolder"; exit 1; }
[ "$first" != "$second" ] || { echo "two runs shared $first"; exit 1; }
[ ! -e "$first" ] || { echo "$first was left behind"; exit 1; }

kept=$("$kchost" "$script" --keep 2>/dev/null)
[ -d "$kept/home" ] || { echo "--keep did not keep $kept/home"; exit 1; }
rm -rf "$kept"
