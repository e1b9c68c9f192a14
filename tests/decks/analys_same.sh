#!/usr/bin/env bash
# analys_same.sh ROOT BUILD: the correlation-energy analysis (ANALYS) of one space computed by the
# three determinant CI programs. det_water_analys (full CI of 8 electrons in 8 orbitals),
# genci_water_analys (the general CI over every A1 determinant of that space) and
# ormas_water_analys_fci (ORMAS with three spaces whose limits restrict nothing) decompose the same
# vector against the same first determinant, so every line of the analysis, from its banner to
# the pair table (the one-electron and two-electron matrices, the class sums, the pair
# contributions), agrees; blank lines are not compared.
set -uo pipefail
root=$1 build=$2
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch analys
export KORVID_SCRATCH=$work/scr
rc=0
for deck in det_water_analys genci_water_analys ormas_water_analys_fci; do
  "$root/korvid-run" "$decks/$deck.inp" 1 >"$deck.out" 2>&1 || { echo "$deck: the run failed"; tail -20 "$deck.out"; exit 1; }
  awk '/^          CORRELATION ENERGY ANALYSIS$/ {on = 1} /^ \.\.\.\.\. DONE WITH/ {on = 0} on && NF' "$deck.out" >"$deck.an"
done
full=det_water_analys.an
if [ "$(grep -c 'E\[DIFF\]' "$full")" != 1 ] || [ "$(wc -l <"$full")" -lt 150 ]; then
  echo "FAIL the full CI printed no complete analysis"; rc=1
fi
for deck in genci_water_analys ormas_water_analys_fci; do
  if diff "$full" "$deck.an" >"$deck.diff"; then
    echo "ok   $deck prints the full CI's analysis"
  else
    echo "FAIL $deck's analysis differs from the full CI's:"; head -20 "$deck.diff"; rc=1
  fi
done
exit $rc
