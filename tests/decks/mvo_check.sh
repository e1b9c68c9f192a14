#!/usr/bin/env bash
# mvo_check.sh ROOT BUILD CHECKER DECK [NPROC]: runs DECK and checks it against DECK.expect; then
#  - when DECK.orben exists, every orbital energy of the last EIGENVALUES table (F13.6) must equal
#    the figure at the same place in DECK.orben within 1.0E-6 hartree;
#  - when DECK.same exists (it holds the number of occupied orbitals), the deck is run again with
#    its MVOQ/ACAVO keyword taken out, and the final energy line and the punched cards of the
#    occupied orbitals must be the same characters in both runs (on one process; on several, the
#    same numbers to the last printed digit).
set -uo pipefail
root=$1 build=$2 checker=$3 deck=$4 np=${5:-1}
name=$(basename "$deck")
. "$root/tests/decks/lib/deck.sh"
deck_scratch mvo
cp "$deck.inp" "$name.inp"
"$root/korvid-run" "$name.inp" "$np" >output.txt 2>stderr.txt
status=$?
"$checker" "$deck.expect" output.txt "$name.dat" "$status" || { cat output.txt stderr.txt; exit 1; }

energies() {  # the numbers of the last EIGENVALUES table, one a line
  awk '/^ +EIGENVALUES$/ {n=0; delete v; on=1; next}
       on && /END OF .* CALCULATION/ {on=0}
       on && /\./ && !/[A-Za-z]/ {for (i = 1; i <= NF; i++) v[++n] = $i}
       END {for (i = 1; i <= n; i++) print v[i]}' "$1"
}
if [ -f "$deck.orben" ]; then
  energies output.txt >got.txt
  grep -v '^#' "$deck.orben" | tr -s ' \n' '\n\n' | grep . >want.txt
  if [ "$(wc -l <got.txt)" -ne "$(wc -l <want.txt)" ]; then
    echo "orbital energies: $(wc -l <got.txt) printed, $(wc -l <want.txt) expected"; cat output.txt; exit 1
  fi
  paste got.txt want.txt | awk '{d = $1 - $2; if (d < 0) d = -d; if (d > 1.0e-6) {
      printf "orbital %d: %s printed, %s expected\n", NR, $1, $2; bad = 1}} END {exit bad}' || exit 1
fi
if [ -f "$deck.same" ]; then
  nocc=$(cat "$deck.same")
  mkdir plain && sed -E 's/ (MVOQ|ACAVO)=[^ ]*//g' "$deck.inp" >"plain/$name.inp"
  (cd plain && "$root/korvid-run" "$name.inp" "$np" >output.txt 2>stderr.txt) || { echo "plain run failed"; exit 1; }
  grep -q 'GENERATING' plain/output.txt && { echo "the plain run still replaced its virtual orbitals"; exit 1; }
  occ_cards() {  # cards of orbitals 1..nocc of the last $VEC group
    awk -v n="$nocc" '/^ \$VEC/ {delete c; k=0; on=1; next} /^ \$END/ {on=0}
      on && substr($0,1,2)+0 >= 1 && substr($0,1,2)+0 <= n {c[++k] = $0}
      END {for (i = 1; i <= k; i++) print c[i]}' "$1"
  }
  occ_cards "$name.dat" >a.txt
  occ_cards "plain/$name.dat" >b.txt
  [ -s a.txt ] || { echo "no occupied orbitals punched"; exit 1; }
  grep -E 'FINAL [A-Z-]+ ENERGY IS' output.txt >ea.txt
  grep -E 'FINAL [A-Z-]+ ENERGY IS' plain/output.txt >eb.txt
  if [ "$np" -eq 1 ]; then
    # One process: the same characters.
    cmp -s a.txt b.txt || { echo "the occupied orbitals changed"; diff a.txt b.txt | head; exit 1; }
    cmp -s ea.txt eb.txt || { echo "the final energy changed"; cat ea.txt eb.txt; exit 1; }
  else
    # Several processes sum in an order of their own from run to run: the last digit and the sign
    # of a zero may differ between two runs, nothing more.
    numbers() { awk '{body = substr($0, 6); for (i = 1; i + 14 <= length(body); i += 15) print substr(body, i, 15) + 0}' "$1"; }
    [ "$(wc -l <a.txt)" -eq "$(wc -l <b.txt)" ] || { echo "the occupied orbitals changed"; exit 1; }
    paste <(numbers a.txt) <(numbers b.txt) | awk '{d = $1 - $2; if (d < 0) d = -d; if (d > 1.0e-7) bad = 1}
      END {exit bad}' || { echo "the occupied orbitals changed"; diff a.txt b.txt | head; exit 1; }
    paste <(awk '{print $5}' ea.txt) <(awk '{print $5}' eb.txt) | awk '{d = $1 - $2; if (d < 0) d = -d;
      if (d > 1.0e-9) bad = 1} END {exit bad}' || { echo "the final energy changed"; cat ea.txt eb.txt; exit 1; }
  fi
fi
exit 0
