#!/usr/bin/env bash
# efp_pol.sh ROOT BUILD: polarisable fragment points inside the SCF of a QM molecule
# (tests/decks/efp_pol.py writes the decks and makes the checks):
#  - far-field limit: water RHF, water cation ROHF and UHF beside a fragment of three bare
#    polarisable points: E(with) - E(without) = -1/2 sum F.alpha.F with psi4's field of the bare
#    molecule, plus the mutual response (1e-9); direct SCF and FDIFF give the same energy;
#  - water beside an H2ORHF water (electrostatics, polarisation, fitted repulsion): conventional,
#    direct and FDIFF, RHF and UHF, 1 and 4 processes agree (1e-9), the whole system turned too
#    (1e-8); beside three such waters, 1 and 4 processes agree (1e-9);
#  - a point near a hydrogen: its dipole above 0.3 a.u. is kept, reported when it appears and
#    again after convergence;
#  - a point 0.02 bohr from the oxygen nucleus, a g shell in the basis: the run stops with its
#    message.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch efppol
fail=0
pol="python3 $root/tests/decks/efp_pol.py"
names=$($pol list)
for n in $names; do $pol deck "$n" >"$n.inp"; done
run() {
  local np=1
  case $1 in
    *_np4) np=4 ;;
    *_nuc | *_g) "$root/korvid-run" "$1.inp" 1 >"$1.out" 2>&1; echo $? >"$1.status"; return 0 ;;
  esac
  deck_run "$1" "$np" "UNCONVERGED\|NaN" "ERROR|NOT AVAILABLE|UNCONVERGED|STOP" "did not run to convergence"
}
runs $names
$pol check . || fail=1
# want NAME TEXT: a line of NAME.out holds TEXT.
want() {
  grep -qF -- "$2" "$1.out" || { echo "FAIL: $1: no line holding [$2]"; fail=1; }
}
want rhf_near "POINT     1 HAS A LARGE INDUCED DIPOLE TOTAL:"
want rhf_near "*** WARNING ***     1 POLARIZABLE POINTS END WITH INDUCED DIPOLES ABOVE 0.3 A.U."
want rhf_near "FINAL RHF ENERGY IS"
for n in rhf_nuc rhf_far_g; do
  [ "$(cat $n.status)" != 0 ] || { echo "FAIL: $n ended with status 0"; fail=1; }
  if grep -q "FINAL RHF ENERGY IS" "$n.out"; then echo "FAIL: $n has an energy"; fail=1; fi
done
want rhf_nuc "*** ERROR *** POLARIZABLE POINT N1       (    1) LIES  0.020000 BOHR FROM QM ATOM    1:"
want rhf_far_g "THE EFFECTIVE FRAGMENT FIELD INTEGRALS TAKE SHELLS UP TO F ONLY: SHELL     4 IS OF TYPE G."
[ $fail = 0 ] || exit 1
echo "efp_pol: all checks passed"
