#!/usr/bin/env bash
# efp_pianl.sh ROOT BUILD: the energy analysis of a planar molecule beside polarisable fragments
# (examples/water_efp_pol.inp, converged tightly) sums to the run's final energy: the Hamiltonian
# it traces holds the operator of the induced dipoles, as the SCF's does. RHF, UHF and ROHF
# (the cation doublet). The reference is each run's own FINAL energy; the residual of a plain
# RHF water with no fragments at all is 1.5e-8 (the last orbital step after the energy), so the
# tolerance is 5e-8 against a fault of 2.2e-2.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch efppianl
fail=0
tight() { sed 's/ \$SCF DIRSCF=.TRUE. FDIFF=.TRUE. \$END/ $SCF DIRSCF=.TRUE. FDIFF=.TRUE. CONV=1.0E-9 $END/' "$root/examples/water_efp_pol.inp"; }
tight >rhf.inp
tight | sed 's/SCFTYP=RHF/SCFTYP=UHF ICHARG=1 MULT=2/' >uhf.inp
tight | sed 's/SCFTYP=RHF/SCFTYP=ROHF ICHARG=1 MULT=2/' >rohf.inp
grep -q 'CONV=1.0E-9' rhf.inp || { echo "FAIL: the example's \$SCF line changed"; exit 2; }
run() { deck_run "$1" 1 "NaN" "ERROR|STOP" "did not run"; }
runs rhf uhf rohf
[ $fail = 0 ] || exit 1
for d in rhf uhf rohf; do
  final=$(awk '/FINAL (RHF|UHF|ROHF) ENERGY IS/ {print $5}' $d.out)
  pi=$(awk '/PI ENERGY ANALYSIS/ {on = 1} on && /TOTAL ENERGY=/ {print $3; exit}' $d.out)
  if [ -z "$final" ] || [ -z "$pi" ]; then
    echo "FAIL: $d: no final energy or no energy analysis"
    fail=1
  elif awk -v a="$final" -v b="$pi" 'BEGIN {d = a - b; exit !(d > 5e-8 || d < -5e-8)}'; then
    echo "FAIL: $d: energy analysis total $pi, final energy $final"
    fail=1
  else
    echo "ok   $d: energy analysis total $pi, final energy $final"
  fi
done
exit $fail
