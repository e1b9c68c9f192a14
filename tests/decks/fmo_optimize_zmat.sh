#!/usr/bin/env bash
# fmo_optimize_zmat.sh ROOT BUILD: FMO geometry searches in internal coordinates (NZVAR=12,
# delocalised coordinates from AUTO with the hydrogen bond of NONVDW) of two hydrogen-bonded
# waters, RHF/STO-3G, RESDIM=0, whose FMO2 energy is the RHF energy of the dimer:
#  - RUNTYP=OPTIMIZE sets the coordinates up once for the whole system (not for the n-mers, not
#    again at each point), searches in them (no Cartesian search) and follows the path of the
#    plain RHF search of the dimer with the same $ZMAT: the energy of every point within 1e-8 and
#    the same number of points to the located equilibrium; two processes give the one-process
#    energies (1e-9);
#  - RUNTYP=GRADIENT with NZVAR=12 gives the RHF gradient of the dimer (1e-7) and ends normally.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
. "$root/tests/decks/lib/zrf.sh"
. "$root/tests/decks/lib/rows.sh"
deck_scratch fmozmat
fail=0

atoms="O 8 0.0 0.0 0.0
H 1 1.430 1.107 0.0
H 1 -1.430 1.107 0.0
O 8 0.0 -5.2 0.3
H 1 0.0 -3.37 0.15
H 1 0.0 -5.7 2.05"
# deck NAME RUNTYP fmo|plain
deck() {
  {
    echo " \$CONTRL RUNTYP=$2 UNITS=BOHR NZVAR=12 \$END"
    echo " \$STATPT OPTTOL=1.5E-3 NSTEP=10 \$END"
    echo " \$ZMAT DLC=.TRUE. AUTO=.TRUE. NONVDW(1)=1,5 \$END"
    echo " \$SCF CONV=1.0E-09 \$END"
    echo " \$BASIS GBASIS=STO NGAUSS=3 \$END"
    if [ "$3" = fmo ]; then
      echo " \$FMO NFRAG=2 INDAT(1)=1,1,1,2,2,2 RESDIM=0 \$END"
      echo " \$FMOXYZ"; echo "$atoms"; echo " \$END"
      printf ' $DATA\nTWO WATERS\nC1\nH 1\nO 8\n $END\n'
    else
      printf ' $DATA\nTWO WATERS\nC1\n%s\n $END\n' "$atoms"
    fi
  } >"$1.inp"
}
run() { deck_run "$1" "${2:-1}" "BOGUS\|NaN\|UNCONVERGED" "ERROR|BOGUS|RECORD|NOT AVAILABLE" "did not end normally"; }
deck plain OPTIMIZE plain
deck fmo OPTIMIZE fmo
cp fmo.inp fmo_np2.inp
deck plain_grad GRADIENT plain
deck fmo_grad GRADIENT fmo
for d in plain fmo plain_grad fmo_grad; do run "$d"; done
run fmo_np2 2

mapfile -t ep < <(awk '/FINAL RHF ENERGY IS/ { print $5 }' plain.out)
mapfile -t ef < <(awk '/Euncorr\(2\)=/ { print $NF }' fmo.out)
mapfile -t e2 < <(awk '/Euncorr\(2\)=/ { print $NF }' fmo_np2.out)
check "as many points as the plain search, more than two" "a == b && b == c && a > 2" "${#ep[@]}" "${#ef[@]}" "${#e2[@]}"
for n in "${!ep[@]}"; do
  check "point $n: the plain search's energy" "(a - b) < 1e-8 && (a - b) > -1e-8" "${ef[$n]:-x}" "${ep[$n]}"
  check "point $n: two processes" "(a - b) < 1e-9 && (a - b) > -1e-9" "${e2[$n]:-x}" "${ef[$n]:-x}"
done
for f in plain fmo fmo_np2; do
  grep -q "EQUILIBRIUM GEOMETRY LOCATED" $f.out || { echo "FAIL: $f: the search did not converge"; fail=1; }
done
check "fmo: the coordinates are generated once" "a == 1" "$(grep -c 'STATISTICS ON AUTOMATIC COORDINATE GENERATION' fmo.out)"
! grep -q "CARTESIAN COORDINATE OPTIMIZATION" fmo.out || { echo "FAIL: fmo: the search ran in Cartesians"; fail=1; }

# The plain run's gradient table against the FMO run's G(2).
plain_rows() { awk '/GRADIENT OF THE ENERGY/ {on=1; next} on && /^ +[0-9]+ [A-Z]/ {print $3, $4, $5} on && /MAXIMUM GRADIENT/ {on=0}' "$1.out"; }
fmo_rows() { awk 'index($0, "no BSSE: G(2)") {on=1; next} on && /^ +[0-9]+ +[0-9]+ +[0-9.]+ / {print $4, $5, $6} on && /MAXIMUM GRADIENT/ {on=0}' "$1.out"; }
plain_rows plain_grad >plain_grad.g
fmo_rows fmo_grad >fmo_grad.g
compare "NZVAR=12: G(2) against the RHF gradient of the dimer" 1e-7 fmo_grad.g plain_grad.g
exit $fail
