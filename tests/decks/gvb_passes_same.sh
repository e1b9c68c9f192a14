#!/usr/bin/env bash
# gvb_passes_same.sh ROOT BUILD DECK NP: runs DECK (a GVB deck whose $SYSTEM MEMORY makes the Fock
# build take two passes over the integral file) and the same deck with MEMORY=2000000 (one pass),
# both on NP processes, and checks that the pass counts are 2 and 1 and that the iteration rows
# agree in their iteration numbers, total energies and energy changes to every printed digit.
set -uo pipefail
root=$1 build=$2 deck=$3 np=$4
. "$root/tests/decks/lib/deck.sh"
deck_scratch gvbpasses
export KORVID_SCRATCH=$work/scr
for run in split whole; do
  mkdir -p "$work/$run" && cd "$work/$run" || exit 2
  if [ $run = split ]; then
    cp "$root/tests/decks/$deck.inp" "$deck.inp"
  else
    sed 's/MEMORY=[0-9]*/MEMORY=2000000/' "$root/tests/decks/$deck.inp" >"$deck.inp"
  fi
  # The deck stops the SCF at MAXIT, so the run ends abnormally after its iterations; any other
  # failure is one.
  if ! "$root/korvid-run" "$deck.inp" "$np" >output.txt 2>&1 &&
    ! grep -q "THE WAVE FUNCTION DID NOT CONVERGE" output.txt; then
    echo "$run run failed"; tail -30 output.txt; exit 1
  fi
  # The rows of the iteration table: ITER EX TOTAL-ENERGY E-CHANGE.
  awk '/^ ITER EX / {t = 1; next} t && NF == 0 {t = 0} t && NF >= 4 {print $1, $2, $3, $4}' output.txt >rows.txt
  [ -s rows.txt ] || { echo "$run run printed no iteration rows"; tail -30 output.txt; exit 1; }
done
want_split=2 want_whole=1
for run in split whole; do
  want=want_$run
  if ! grep -q "^ *NUMBER OF INTEGRAL PASSES *${!want}\$" "$work/$run/output.txt"; then
    echo "$run run: no line 'NUMBER OF INTEGRAL PASSES ${!want}'"; grep "INTEGRAL PASSES" "$work/$run/output.txt"; exit 1
  fi
done
if ! cmp -s "$work/split/rows.txt" "$work/whole/rows.txt"; then
  echo "the two-pass iterations differ from the one-pass ones:"; paste -d'|' "$work/split/rows.txt" "$work/whole/rows.txt"; exit 1
fi
echo "same iterations in two passes and in one:"; cat "$work/split/rows.txt"
