#!/usr/bin/env bash
# mcscf_purify.sh ROOT BUILD: IPURFY=2 of $TRANS in the CAS transformation of every MCSCF
# iteration, which projects each orbital onto its irreducible representation.
# - C2v water CAS(4,4) (mcscf_water_cas44): its orbitals stay pure through the iterations, so the
#   projection must leave them as they are, signs included; the iteration table is the one of the
#   same deck without IPURFY, line for line, and the energy psi4's.
# - C3v ammonia CAS(6,6) (mcscf_nh3_c3v_cas66), on 1 and 2 processes: the degenerate e orbitals
#   are projected onto the whole e space; the run converges to psi4's energy.
# References: psi4 1.3.2 energy('casscf') from tests/decks/mcscf_psi4.py (water_cas44, nh3_cas66),
# as in the expect files of the two decks: -76.026925647266 and -56.257034115355.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch mcpurify
fail=0
with_purify() { sed 's/^ \$GUESS/ $TRANS IPURFY=2 $END\n $GUESS/' "$root/tests/decks/$1.inp" >"$2.inp"; }
cp "$root/tests/decks/mcscf_water_cas44.inp" water.inp
with_purify mcscf_water_cas44 water_pure
with_purify mcscf_nh3_c3v_cas66 nh3_pure
grep -q "IPURFY=2" water_pure.inp nh3_pure.inp || { echo "FAIL: decks without IPURFY"; exit 1; }
bad='NOT AVAILABLE YET\|SERIOUS PROBLEM\|NaN'
deck_run water 1 "$bad" "ERROR|PROBLEM" "control run"
deck_run water_pure 1 "$bad" "ERROR|PROBLEM" "purified run"
deck_run nh3_pure 1 "$bad" "ERROR|PROBLEM" "purified run"
cp nh3_pure.inp nh3_pure2.inp
deck_run nh3_pure2 2 "$bad" "ERROR|PROBLEM" "purified run, two processes"
table() { sed -n '/ITER     TOTAL ENERGY/,/FINAL MCSCF ENERGY IS/p' "$1.out"; }
[ -n "$(table water)" ] || { echo "FAIL: control run has no iteration table"; fail=1; }
if ! diff <(table water) <(table water_pure) >table.diff; then
  echo "FAIL: the purified iterations differ from the control run"; head -20 table.diff; fail=1
fi
final() { sed -n 's/.*FINAL MCSCF ENERGY IS *\([-0-9.]*\).*/\1/p' "$1.out" | head -1; }
near() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { if (a == "") exit 1; d = a - b; if (d < 0) d = -d; exit !(d <= t) }'; }
for c in "water_pure -76.026925647266" "nh3_pure -56.257034115355" "nh3_pure2 -56.257034115355"; do
  set -- $c
  e=$(final "$1")
  near "$e" "$2" 2e-10 || { echo "FAIL: $1 energy '$e', psi4 $2"; fail=1; }
  grep -q "LAGRANGIAN CONVERGED" "$1.out" || { echo "FAIL: $1 not converged"; fail=1; }
done
[ $fail = 0 ] && echo "ok: purified MCSCF runs at psi4's energies"
exit $fail
