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
# - gradients (the exact, population and point-charge forms): G(2) - G(1), the pair's term, equals
#   fmo_sep_frozen_grad_water2.py's central differences of the interaction with the monomer
#   orbitals frozen (all 18 coordinates, 1e-8; found 1e-9, the printed digits); 4 processes and 4
#   processes in two groups give the one-process G(2) (1e-8), and every G(2) sums to zero (1e-8).
#   The orbital response the frozen form leaves out is not small for the approximate forms: central
#   differences of E(2) itself are up to 1e-2 away (the exact form: 7e-7);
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
deck grad_exact GRADIENT ""
deck grad_pc GRADIENT "RESPPC(2)=0.5"
deck grad_pop GRADIENT "RESPAP(2)=0.5"
cp grad_pc.inp grad_pc_np4.inp
cp grad_pc.inp grad_pc_groups.inp
sed -i 's/^ \$FMO / $GPXJ NGROUP=2 $END\n $FMO /' grad_pc_groups.inp
cp grad_pop.inp grad_pop_np4.inp
run exact 1; run pop 1; run pc 1; run pc_all 1; run pc_np4 4; run pc_groups 4
run grad_exact 1; run grad_pc 1; run grad_pop 1; run grad_pc_np4 4; run grad_pc_groups 4; run grad_pop_np4 4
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
# The frozen-orbital derivative of each form's interaction, atom by atom (x y z).
declare -A frozen=(
  [exact]="0.000083275 0.000646781 -0.000224644 -0.000074702 -0.000196729 0.000084552 0.000020698 -0.000224792 0.000084441 -0.000017370 0.000813720 -0.000028515 -0.000007279 -0.000757356 0.000022948 -0.000004622 -0.000281625 0.000061217"
  [pop]="-0.000012168 -0.000367365 0.000011765 0.000216283 0.000562187 0.000105157 -0.000314579 0.000585321 0.000103650 -0.000230982 -0.000222471 -0.000365734 0.000248042 -0.000649148 -0.000251457 0.000093404 0.000091476 0.000396619"
  [pc]="-0.000008949 -0.000724701 0.000025156 0.000125276 0.000680569 0.000105374 -0.000222485 0.000704395 0.000103853 -0.000308137 0.000109909 -0.000484957 0.000330078 -0.000644818 -0.000072338 0.000084216 -0.000125353 0.000322913")
rows() { awk -v n="$2" 'index($0, "no BSSE: G(" n ")") {on=1; next} on && /^ +[0-9]+ +[0-9]+ +[0-9.]+ / {print $4, $5, $6} on && /MAXIMUM GRADIENT/ {on=0}' "$1.out"; }
for f in exact pop pc; do
  rows grad_$f 1 >g1; rows grad_$f 2 >g2
  if ! python3 - "${frozen[$f]}" <<'PY'
import sys
ref = list(map(float, sys.argv[1].split()))
g1 = [float(v) for l in open("g1") for v in l.split()]
g2 = [float(v) for l in open("g2") for v in l.split()]
if len(g1) != 18 or len(g2) != 18:
    print("rows missing"); sys.exit(1)
worst = max(abs(b - a - r) for a, b, r in zip(g1, g2, ref))
bal = max(abs(sum(g2[k::3])) for k in range(3))
if worst > 1e-8 or bal > 1e-8:
    print(f"largest difference {worst:.2e}, sum {bal:.2e}"); sys.exit(1)
PY
  then echo "FAIL: grad_$f: the pair's term against the frozen-orbital differences"; fail=1; fi
done
for n in grad_pc_np4 grad_pc_groups grad_pop_np4; do
  b=${n%_np4}; b=${b%_groups}
  rows $n 2 >a.g; rows $b 2 >b.g
  if ! python3 -c "
import sys
a = [float(v) for l in open('a.g') for v in l.split()]; b = [float(v) for l in open('b.g') for v in l.split()]
sys.exit(0 if len(a) == 18 and len(b) == 18 and max(abs(x - y) for x, y in zip(a, b)) <= 1e-8 else 1)"
  then echo "FAIL: $n: G(2) against one process"; fail=1; fi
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
