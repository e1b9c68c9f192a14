#!/usr/bin/env bash
# er_same.sh ROOT BUILD CHECKER DECK NPROC: runs DECK.inp on one process and on NPROC processes,
# each run checked against its expect file (DECK.npNPROC.expect for the second when it exists); the
# localisation sums D, C and X, initial and final, of the two runs must agree within 1e-9.
set -uo pipefail
root=$1 build=$2 checker=$3 deck=$4 nproc=$5
. "$root/tests/decks/lib/deck.sh"
deck_scratch ersame
name=$(basename "$deck")
for np in 1 "$nproc"; do
  mkdir "$work/$np"
  cd "$work/$np" || exit 2
  "$root/korvid-run" "$deck.inp" "$np" >output.txt 2>stderr.txt
  status=$?
  expect=$deck.expect
  [ "$np" -gt 1 ] && [ -e "$deck.np$np.expect" ] && expect=$deck.np$np.expect
  "$checker" "$expect" output.txt "$name.dat" "$status" || { cat output.txt stderr.txt; exit 1; }
  grep -E 'DIAGONAL SUM D=|COULOMB SUM C=|EXCHANGE SUM X=' output.txt | awk '{print $NF}' >sums.txt
done
cd "$work" || exit 2
[ -s 1/sums.txt ] || { echo "no localisation sums printed"; exit 1; }
paste 1/sums.txt "$nproc/sums.txt" | awk '
  NF != 2 {bad = 1; print "the runs printed different numbers of sums"; exit}
  {d = $1 - $2; if (d < 0) d = -d; if (d > 1e-9) {bad = 1; print "sum " NR ": " $1 " on 1 process, " $2 " on more"}}
  END {exit bad}'
