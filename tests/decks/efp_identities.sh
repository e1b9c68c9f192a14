#!/usr/bin/env bash
# efp_identities.sh ROOT BUILD: the energy of a QM molecule among effective fragments does not
# depend on how the fragments are written or where the whole system stands (water RHF/6-31G, bohr,
# NCONV=10; the variants come from tests/decks/efp_variants.py):
#  - the three-charge fragment of efp_charges and the multipole point of efp_multipole written in
#    another frame of their own (turned about a skew axis, shifted), placed by the same $EFRAG
#    points: the same energy (1e-10, the printed digits);
#  - the same $EFRAG points given as COORD=INT cards (distances, angles, dihedrals to the QM atoms
#    and the points before): the same energy (1e-9);
#  - the QM atoms and the $EFRAG points turned and shifted together, for the multipole point and for
#    a built-in H2ORHF water (NOPOL NOEXREP, damped multipoles to octupoles): the same energy (1e-9);
#  - four processes give the one-process energy (1e-9).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch efpid
fail=0
variants="python3 $root/tests/decks/efp_variants.py"
decks=$root/tests/decks

$variants $decks/efp_charges.inp frame >q_frame.inp
$variants $decks/efp_charges.inp int >q_int.inp
cp $decks/efp_charges.inp q_base.inp
$variants $decks/efp_multipole.inp frame >m_frame.inp
$variants $decks/efp_multipole.inp int >m_int.inp
$variants $decks/efp_multipole.inp cart rigid >m_rigid.inp
cp $decks/efp_multipole.inp m_base.inp
cp $decks/efp_multipole.inp m_np4.inp
cp m_int.inp m_int_np4.inp
$variants $decks/efp_multipole.inp h2orhf >w_base.inp
$variants $decks/efp_multipole.inp h2orhf rigid >w_rigid.inp

run() {
  local np=1
  case $1 in *_np4) np=4 ;; esac
  deck_run "$1" "$np" "UNCONVERGED\|NaN" "ERROR|NOT AVAILABLE|UNCONVERGED|STOP" "did not run to convergence"
}
final() { awk '/ FINAL .* ENERGY IS/ { print $(NF-3); exit }' "$1.out"; }
runs q_base q_frame q_int m_base m_frame m_int m_rigid w_base w_rigid
runs m_np4 m_int_np4

# same A B TOL WHAT: the two final energies agree within TOL.
same() {
  local a b
  a=$(final "$1") b=$(final "$2")
  if [ -z "$a" ] || [ -z "$b" ]; then
    echo "FAIL: no energy from $1 or $2"
    fail=1
    return
  fi
  if awk -v a="$a" -v b="$b" -v t="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= t) }'; then
    echo "ok   $4: $a $b"
  else
    echo "FAIL: $4: $a against $b (tolerance $3)"
    fail=1
  fi
}
# The printed energies carry ten decimals: two roundings apart by at most one unit.
same q_base q_frame 1.01e-10 "charges written in another frame"
same q_base q_int 1e-9 "charges placed by internal coordinates"
same m_base m_frame 1.01e-10 "multipoles written in another frame"
same m_base m_int 1e-9 "multipoles placed by internal coordinates"
same m_base m_rigid 1e-9 "molecule and multipole point moved together"
same w_base w_rigid 1e-9 "molecule and H2ORHF water moved together"
same m_base m_np4 1e-9 "four processes"
same m_int m_int_np4 1e-9 "internal-coordinate cards on four processes"
exit $fail
