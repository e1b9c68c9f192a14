#!/usr/bin/env bash
# fmo_sep_forms.sh ROOT BUILD: the separated pair's interaction in its three forms (FMO2-RHF/6-31G,
# bohr, $SCF CONV=1.0E-09), two waters 12 bohr apart, RESDIM=0.5 (the pair, at 2.16 van der Waals
# units, is separated), RESPPC(1)=0 (each monomer in the other's full field):
# - within RESPPC(2) and RESPAP(2) (both 0): the exact electrostatic interaction of the two frozen
#   monomers, E(sep) - E(1) = -0.000859329;
# - RESPAP(2)=0.5: the Coulomb term from each side's Mulliken gross orbital populations, the two
#   directions averaged: -0.004218294;
# - RESPPC(2)=0.5: each side in the field of the other's nuclei and half its electrons, the
#   electrons as Mulliken point charges on the atoms, no Coulomb term: -0.003710272;
#   the three numbers are fmo_sep_forms_water2.py's (numpy on psi4 1.3.2 integrals, its own FMO
#   monomer loop); 2e-9, the printed digits. The point-charge pair gives the same energy on 4
#   processes and on 4 processes in two groups (1e-9), and RESPPC(2) negative (point charges for
#   every separated pair) gives the RESPPC(2)=0.5 value;
# - a gradient run with RESPPC(2) or RESPAP(2) below the pair's distance stops as not available;
# - with cut bonds the point-charge form stops with "fmoptc is not programmed for resppc(2) yet":
#   fmo_ethane_cut.inp's two methyls and a hydrogen molecule 8 A away, whose pairs with the methyls
#   are separated (the same deck without RESPPC(2) runs to its E(2)).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch fmosepforms
fail=0

deck() {  # deck NAME RUNTYP FMO-WORDS [EXTRA-GROUP]
  {
    echo " \$CONTRL RUNTYP=$2 UNITS=BOHR \$END"
    echo " \$SCF CONV=1.0E-09 \$END"
    echo " \$BASIS GBASIS=N31 NGAUSS=6 \$END"
    [ -n "${4:-}" ] && echo "$4"
    echo " \$FMO    NFRAG=2 INDAT(1)=1,1,1,2,2,2"
    echo "   RESDIM=0.5 RESPPC(1)=0 $3 \$END"
    echo " \$FMOXYZ"
    echo "O 8 0.0 0.0 0.0"
    echo "H 1 1.430 1.107 0.0"
    echo "H 1 -1.430 1.107 0.0"
    echo "O 8 0.3 -12.45 0.5"
    echo "H 1 0.0 -10.62 0.15"
    echo "H 1 0.2 -12.95 2.05"
    echo " \$END"
    echo " \$DATA"; echo "$1"; echo "C1"; printf 'H 1\nO 8\n'; echo " \$END"
  } >"$1.inp"
}
run() {  # run NAME NPROC [may_stop]
  "$root/korvid-run" "$1.inp" "$2" >"$1.out" 2>"$1.err"
  local rc=$?
  if [ $rc -ne 0 ] && [ "${3:-}" != may_stop ]; then echo "FAIL: $1 ended with status $rc"; tail -20 "$1.out"; fail=1; fi
}
# The pair's interaction: the separated dimer's energy less the monomers' (E(1)).
inter() {
  awk '/energy of the separated dimer/ {e = $NF} index($0, "Euncorr(1)=") {sub(/.*=/, ""); e1 = $1}
       END {if (e == "" || e1 == "") print "nan"; else printf "%.9f\n", e - e1}' "$1.out"
}
near() {  # near WHAT GOT WANT TOL
  if ! python3 -c "import sys; sys.exit(0 if abs(float(sys.argv[1]) - float(sys.argv[2])) <= float(sys.argv[3]) else 1)" \
       "$2" "$3" "$4" 2>/dev/null; then
    echo "FAIL: $1: $2, expected $3 (tolerance $4)"; fail=1
  fi
}

deck exact ENERGY ""
deck pop ENERGY "RESPAP(2)=0.5"
deck pc ENERGY "RESPPC(2)=0.5"
deck pc_all ENERGY "RESPPC(2)=-1"
cp pc.inp pc_groups.inp
sed -i 's/^ \$FMO / $GPXJ NGROUP=2 $END\n $FMO /' pc_groups.inp
cp pc.inp pc_np4.inp
deck grad_pc GRADIENT "RESPPC(2)=0.5"
deck grad_pop GRADIENT "RESPAP(2)=0.5"
run exact 1; run pop 1; run pc 1; run pc_all 1; run pc_np4 4; run pc_groups 4
run grad_pc 1 may_stop; run grad_pop 1 may_stop
for n in exact pop pc pc_all pc_np4 pc_groups; do
  grep -q " S1 " "$n.out" || { echo "FAIL: $n: the pair is not a separated one"; fail=1; }
done
grep -q "Using point charge approximation for the energy of of separated dimers" pc.out ||
  { echo "FAIL: pc does not announce the point-charge form"; fail=1; }
near "exact form" "$(inter exact)" -0.000859329 2e-9
near "population form" "$(inter pop)" -0.004218294 2e-9
near "point-charge form" "$(inter pc)" -0.003710272 2e-9
near "point-charge form for every pair (RESPPC(2) < 0)" "$(inter pc_all)" "$(inter pc)" 1e-9
near "point-charge form on 4 processes" "$(inter pc_np4)" "$(inter pc)" 1e-9
near "point-charge form on 4 processes in two groups" "$(inter pc_groups)" "$(inter pc)" 1e-9
for n in grad_pc grad_pop; do
  grep -qF "THE SEPARATED-DIMER GRADIENT WITH POINT CHARGES OR POPULATIONS (RESPPC(2), RESPAP(2)) IS NOT AVAILABLE YET" "$n.out" ||
    { echo "FAIL: $n does not stop as not available"; fail=1; }
  if grep -q "no BSSE: G(2)" "$n.out"; then echo "FAIL: $n printed a gradient"; fail=1; fi
done
# Cut bonds: the ethane deck with a far hydrogen molecule as a third fragment.
sed -e 's/NFRAG=2 INDAT(1)=1,1,1,1,2,2,2,2 \$END/NFRAG=3 INDAT(1)=1,1,1,1,2,2,2,2,3,3\n   RESDIM=0.5 RESPPC(2)=0.1 $END/' \
    -e '/^ H     H  0.889165  0.513360 -1.903000/a\ H     H  8.0 0.0 -0.77\n H     H  8.74 0.0 -0.77' \
    "$root/tests/decks/fmo_ethane_cut.inp" >cut_pc.inp
sed 's/ RESPPC(2)=0.1//' cut_pc.inp >cut_exact.inp
run cut_pc 1 may_stop; run cut_exact 1
grep -q "fmoptc is not programmed for resppc(2) yet" cut_pc.out || { echo "FAIL: cut_pc does not stop"; fail=1; }
if grep -q "Euncorr(2)=" cut_pc.out; then echo "FAIL: cut_pc printed an E(2)"; fail=1; fi
[ "$(grep -c ' S1 ' cut_exact.out)" = 2 ] || { echo "FAIL: cut_exact: not two separated pairs"; fail=1; }
grep -q "Euncorr(2)=" cut_exact.out || { echo "FAIL: cut_exact has no E(2)"; fail=1; }
exit $fail
