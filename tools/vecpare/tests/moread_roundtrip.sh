#!/usr/bin/env bash
# moread_roundtrip.sh ROOT BUILD: a water RHF/STO-3G run punches its orbitals; vecpare deletes
# the two virtual orbitals 6 and 7; korvid reads the five that are left (GUESS=MOREAD NORB=5) and
# must converge at once to the same energy.
set -uo pipefail
root=$1 build=$2
here=$root/tools/vecpare/tests
work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-vecpare.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
export KORVID_NO_BUILD=1 KORVID_BUILD=$build
fail() { echo "moread_roundtrip: $*"; exit 1; }

"$root/korvid-run" "$here/water_sto3g.inp" >first.txt 2>&1 || { cat first.txt; fail "the first run failed"; }
printf 'water_sto3g.dat\npruned.vec\n2\n0\n6,7\n' | "$build/bin/vecpare" >dialogue.txt 2>&1 ||
  { cat dialogue.txt; fail "vecpare failed"; }
grep -q "THE PROGRAM FOUND            7  MOS,            7  AOS" dialogue.txt || { cat dialogue.txt; fail "scan"; }

{
  echo ' $CONTRL SCFTYP=RHF RUNTYP=ENERGY $END'
  echo ' $BASIS  GBASIS=STO NGAUSS=3 $END'
  echo ' $SCF    NCONV=9 $END'
  echo ' $GUESS  GUESS=MOREAD NORB=5 $END'
  sed -n '/^ \$DATA/,/^ \$END/p' "$here/water_sto3g.inp"
  tail -n +2 pruned.vec
} >readback.inp
"$root/korvid-run" readback.inp >second.txt 2>&1 || { cat second.txt; fail "the read-back run failed"; }

e1=$(awk '/FINAL RHF ENERGY IS/ {print $5}' first.txt)
e2=$(awk '/FINAL RHF ENERGY IS/ {print $5}' second.txt)
it=$(awk '/FINAL RHF ENERGY IS/ {print $7}' second.txt)
# The energy of the read orbitals, before any step: the first line under the iteration header.
e0=$(awk '/ITER EX DEM/ {getline; print $4; exit}' second.txt)
[ -n "$e1" ] && [ -n "$e2" ] && [ -n "$e0" ] || fail "no energy (first '$e1', start '$e0', second '$e2')"
close() { awk -v a="$1" -v b="$2" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= 1e-9) }'; }
close "$e1" "$e2" || fail "energies differ: $e1 against $e2"
close "$e1" "$e0" || fail "the read orbitals start at $e0, not at the converged $e1"
# The convergence tests need the energy and density steps of three iterations.
[ "$it" -le 3 ] || { grep -A5 "ITER EX DEM" second.txt; fail "the read-back run took $it iterations"; }
echo "moread_roundtrip: $e1 = $e2, from the first iteration on ($it iterations)"
