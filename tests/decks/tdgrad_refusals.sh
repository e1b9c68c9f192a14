#!/usr/bin/env bash
# tdgrad_refusals.sh ROOT BUILD: functionals whose third derivatives the kernel code does not give
# (PBE0, PW91, X3LYP and B3LYP1, besides PBE in the deck tdgrad_err_pbe) run their excitation
# energies and then stop the gradient preparation with "3RD FUNCTIONAL DERIVATIVES ARE NOT YET
# AVAILABLE" and status 911 (143 in the shell), before the Z-vector. Each case is tdgrad_err_pbe
# with its DFTTYP replaced.
set -uo pipefail
root=$1 build=$2
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch tdgref
rc=0
for f in PBE0 PW91 X3LYP B3LYP1; do
  sed "s/DFTTYP=PBE /DFTTYP=$f /" "$decks/tdgrad_err_pbe.inp" >"$f.inp"
  grep -q "DFTTYP=$f " "$f.inp" || { echo "$f: the deck was not rewritten"; rc=1; continue; }
  "$root/korvid-run" "$f.inp" 1 >"$f.out" 2>&1
  st=$?
  if [ $st -ne 143 ] || ! grep -q '^ 3RD FUNCTIONAL DERIVATIVES ARE NOT YET AVAILABLE$' "$f.out" ||
     ! grep -q 'DONE WITH TD-DFT EXCITATION ENERGIES' "$f.out" || grep -q 'START Z-VECTOR LOOP' "$f.out"; then
    echo "$f: status $st, not the refusal after the excitation energies"; tail -5 "$f.out"; rc=1
  else
    echo "$f: refused as expected"
  fi
done
exit $rc
