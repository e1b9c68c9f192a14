#!/usr/bin/env bash
# efp_polrep_gradient.sh ROOT BUILD: the gradient of a QM water beside one fragment with polarisable
# points and a fitted repulsive potential. tests/decks/efp_polrep_gradient.py writes the gradient
# decks (induced dipoles alone, repulsive potential alone, both with every multipole order on RHF
# and on a UHF doublet; two fragments, one and then both polarisable) and the energy decks of their
# central differences, and compares the QM-atom gradient, the fragments' TOTALS and TORQUE with
# them; the full potential and the pairs again on 2 processes;
# the one-pass RHF route of the semi-numerical Hessian against complete gradients at displaced
# points; then a minimum search of a QM water and a built-in water, differenced where it stops.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch efppolrep
fail=0
py="python3 $root/tests/decks/efp_polrep_gradient.py"
names=$($py decks) || exit 2
cp polrep.inp polrep_np2.inp
cp polrep_uhf.inp polrep_uhf_np2.inp
cp pair.inp pair_np2.inp
cp pair_pol2.inp pair_pol2_np2.inp
cp pair_pol2_uhf.inp pair_pol2_uhf_np2.inp
sed 's/^ \$CONTRL/ $SYSTEM BALTYP=NXTVAL $END\n $CONTRL/' polrep.inp >polrep_nxt_np2.inp
run() {
  local np=1
  case $1 in *_np2) np=2 ;; esac
  case $1 in
    hess_polrep) KORVID_SCRATCH=$PWD/scr_$1 deck_run "$1" $np "NaN" "ERROR|NOT AVAILABLE|STOP" "did not run" ;;
    *) deck_run "$1" $np "NaN" "ERROR|NOT AVAILABLE|STOP" "did not run" ;;
  esac
}
runs $names polrep_np2 polrep_uhf_np2 polrep_nxt_np2 pair_np2 pair_pol2_np2 pair_pol2_uhf_np2
[ $fail = 0 ] || exit 1
$py check . || fail=1
tables() { sed -n '/GRADIENT OF THE ENERGY/,/RMS GRADIENT/p;/FRAGMENT GRADIENT INFORMATION/,/FORCE  /p' "$1" | grep -v "TIME"; }
for pair in polrep:polrep_np2 polrep_uhf:polrep_uhf_np2 polrep:polrep_nxt_np2 pair:pair_np2 pair_pol2:pair_pol2_np2 \
  pair_pol2_uhf:pair_pol2_uhf_np2; do
  a=${pair%%:*} b=${pair##*:}
  if [ -z "$(tables $b.out)" ] || ! diff <(tables $a.out) <(tables $b.out) >/dev/null; then
    echo "FAIL: $b prints other gradient tables than one process"
    diff <(tables $a.out) <(tables $b.out) | head -10
    fail=1
  else
    echo "ok   $b: the same gradient tables as one process"
  fi
  $py procs . $a $b || fail=1
done
# FRAGTYP=MP2 polarisable fragments beside two waters, plain and FMO2 (RESDIM=0).
$py mp2_check . || fail=1
# The search: energies about the geometry it prints as located.
located=$($py located .) || exit 2
[ -n "$located" ] || { echo "FAIL: opt_polrep located no geometry to difference"; exit 1; }
runs $located
[ $fail = 0 ] || exit 1
$py located_check . || fail=1
exit $fail
