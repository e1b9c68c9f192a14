#!/usr/bin/env bash
# er_twoei.sh ROOT BUILD CHECKER FIRST SECOND: runs deck FIRST (an energy localisation with the
# integrals punched), appends its punched $TWOEI group and its last $VEC group to deck SECOND, runs
# SECOND and checks it against SECOND.expect; the "ENERGY DECOMPOSITION INTO LCDS" tables of the
# two runs must agree within 2e-6 (the punched orbitals carry eight digits; the table six).
set -uo pipefail
root=$1 build=$2 checker=$3 first=$4 second=$5
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch twoei
"$root/korvid-run" "$decks/$first.inp" 1 >first.txt 2>&1
grep -q '^ \$TWOEI' "$first.dat" 2>/dev/null || { echo "the first run punched no \$TWOEI group"; cat first.txt; exit 1; }
cp "$decks/$second.inp" "$second.inp"
awk '/^ \$TWOEI/ {on = 1} on {print} /^ \$END/ && on {on = 0}' "$first.dat" >>"$second.inp"
awk '/^ \$VEC/ {buf = ""; on = 1} on {buf = buf $0 "\n"} /^ \$END/ && on {on = 0; last = buf} END {printf "%s", last}' \
  "$first.dat" >>"$second.inp"
"$root/korvid-run" "$second.inp" 1 >output.txt 2>stderr.txt
status=$?
"$checker" "$decks/$second.expect" output.txt "$second.dat" "$status" || { cat output.txt stderr.txt; exit 1; }
table() { awk '/ENERGY DECOMPOSITION INTO LCDS/ {on = 1; next} on && /INTRA- AND INTER-LCD/ {exit} on && NF >= 5' "$1"; }
table first.txt >a.txt
table output.txt >b.txt
[ -s a.txt ] || { echo "the first run printed no decomposition"; exit 1; }
paste -d' ' a.txt b.txt | awk '
  {n = NF / 2; if (n != int(n)) {bad = 1; print "rows differ: " $0; next}
   for (k = 1; k <= n; k++) {d = $k - $(k + n); if (d < 0) d = -d; if (d > 2e-6) {bad = 1; print "row " NR ": " $0}}}
  END {if (NR == 0) bad = 1; exit bad}'
