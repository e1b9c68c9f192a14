#!/usr/bin/env bash
# edcomp_sums.sh ROOT BUILD CHECKER DECK KE NE EE NN TOTAL: runs DECK.inp, checks it against
# DECK.expect, then compares the column sums under "ENERGY DECOMPOSITION INTO LCDS" (the line of
# five numbers after the LCD rows) with the five values given, each within 2e-6 (the table prints
# F12.6); a value given as "-" is not compared (a column no peer gives).
set -uo pipefail
root=$1 build=$2 checker=$3 deck=$4
shift 4
. "$root/tests/decks/lib/deck.sh"
deck_scratch edsums
name=$(basename "$deck")
"$root/korvid-run" "$deck.inp" 1 >output.txt 2>stderr.txt
status=$?
"$checker" "$deck.expect" output.txt "$name.dat" "$status" || { cat output.txt stderr.txt; exit 1; }
sums=$(awk '/ENERGY DECOMPOSITION INTO LCDS/ {on = 1; next} on && NF == 5 && $1 ~ /^-?[0-9]/ {print; exit}' output.txt)
[ -n "$sums" ] || { echo "no sums line after the decomposition table"; exit 1; }
echo "$sums $*" | awk '
  {for (k = 1; k <= 5; k++) {
     want = $(k + 5); if (want == "-") continue
     d = $k - want; if (d < 0) d = -d
     if (d > 2e-6) {bad = 1; printf "column %d: %s printed, %s expected\n", k, $k, want}}}
  END {exit bad}'
