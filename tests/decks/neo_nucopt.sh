#!/usr/bin/env bash
# neo_nucopt.sh ROOT BUILD: NUCOPT on HCN with a quantum H (6-31G, DZSPNB, DIAGZN), the centre
# searched with the classical atoms frozen ($STATPT OPTTOL=1.0E-7):
#  - the ENERGY run ends with its centre located and below the energy with the centre on the
#    atom's input position;
#  - the GRADIENT run's centre row is below OPTTOL, and its classical rows equal central
#    differences (1e-3 bohr) of the centre-optimised energies to 1e-6 hartree/bohr, the centre
#    searched again at every displaced geometry;
#  - RUNTYP=OPTIMIZE (OPTTOL=1.0E-4) alternates centre searches and classical steps and ends with
#    "NEO GEOMETRY OPTIMIZATION IS NOW COMPLETE", its last gradient below OPTTOL and its energy
#    below the centre-optimised energy of the start; from a bent start it reaches the same
#    minimum (1e-7 hartree).
#  - water with a quantum H, RUNTYP=OPTIMIZE in internal coordinates (two stretches and the bend,
#    NZVAR=3) from a symmetric start: the guess Hessian gives the centre's stretch the same force
#    constant as the classical O-H (the centre counts as hydrogen, not as a chargeless atom), every
#    classical phase searches with NSTEP 0, and the search ends at the minimum the Cartesian
#    search reaches (1e-8 hartree).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
. "$root/tests/decks/lib/zrf.sh"
deck_scratch neonucopt
fail=0
# deck NAME RUNTYP NUCOPT [ATOM COMPONENT STEP]
atoms=('H 1.0 0.05 0.0 -2.0' 'C 6.0 0.0 0.03 0.0' 'N 7.0 0.0 0.0 2.19')
deck() {
  local rows=("${atoms[@]}") opt=''
  if [ $# -gt 3 ]; then
    local p=(${rows[$4]})
    p[$((2 + $5))]=$(awk -v x="${p[$((2 + $5))]}" -v h="$6" 'BEGIN { printf "%.6f", x + h }')
    rows[$4]="${p[*]}"
  fi
  [ "$3" = 1 ] && opt=' NUCOPT=.TRUE.'
  cat >"$1.inp" <<DECK
 \$CONTRL SCFTYP=RHF RUNTYP=$2 UNITS=BOHR ICUT=12 ISKPRP=1 \$END
 \$BASIS GBASIS=N31 NGAUSS=6 \$END
 \$SCF CONV=1.0E-10 \$END
 \$STATPT OPTTOL=1.0E-7 NSTEP=60 \$END
 \$NEO NUNIQN=1 IUNIQN(1)=1 NEOSCF=DIAGZN BASNUC=DZSPNB$opt \$END
 \$DATA
HCN WITH A QUANTUM H $1
C1
$(printf '%s\n' "${rows[@]}")
 \$END
DECK
}
run() { deck_run "$1" 1 "SCF IS UNCONVERGED\|NaN" "ERROR|NOT AVAILABLE|UNCONVERGED" "did not run"; }
deck fixed ENERGY 0
deck opt ENERGY 1
deck grad GRADIENT 1
deck geo OPTIMIZE 1
sed -i -e 's/OPTTOL=1.0E-7/OPTTOL=1.0E-4/' -e 's/^C 6.0 0.0 0.03 0.0/C 6.0 0.0 0.0 0.1/' geo.inp
# From the bent start (H and C off the axis): the classical steps freeze the centre's atom, so the
# search has no free rigid modes to project out.
deck bent OPTIMIZE 1
sed -i -e 's/OPTTOL=1.0E-7/OPTTOL=1.0E-4/' bent.inp
# wdeck NAME NZVAR: water, the third atom's proton quantum.
wdeck() {
  local z='' zmat=''
  [ "$2" -gt 0 ] && z=" NZVAR=$2" && zmat=' $ZMAT IZMAT(1)=1,1,2, 1,1,3, 2,2,1,3 $END'
  cat >"$1.inp" <<DECK
 \$CONTRL SCFTYP=RHF RUNTYP=OPTIMIZE UNITS=BOHR ICUT=12 ISKPRP=1$z \$END
 \$BASIS GBASIS=N31 NGAUSS=6 \$END
 \$SCF CONV=1.0E-10 \$END
 \$STATPT OPTTOL=1.0E-4 NSTEP=60 \$END
$zmat
 \$NEO NUNIQN=1 IUNIQN(1)=3 NEOSCF=DIAGZN BASNUC=DZSPNB NUCOPT=.TRUE. \$END
 \$DATA
WATER WITH A QUANTUM H $1
C1
O 8.0 0.0 0.0 0.0
H 1.0 0.0 1.43 1.11
H 1.0 0.0 -1.43 1.11
 \$END
DECK
}
wdeck wint 3
wdeck wcart 0
names=(fixed opt grad geo bent wint wcart)
for a in 1 2; do
  for k in 1 2; do
    deck e${a}${k}p ENERGY 1 $a $k 0.001
    deck e${a}${k}m ENERGY 1 $a $k -0.001
    names+=(e${a}${k}p e${a}${k}m)
  done
done
runs "${names[@]}"
energy() { awk '/FINAL RHF ENERGY IS/ { e = $5 } END { print e }' "$1.out"; }
# The last $GRAD group of the punch: the search punches one at every point.
grad() { awk '/^ \$GRAD/ { g = 1; n = 0; getline; next } g && /\$END/ { g = 0; next }
  g { v[n++] = $3; v[n++] = $4; v[n++] = $5 } END { for (i = 0; i < n; i++) print v[i] }' "$1.dat"; }
grep -q "EQUILIBRIUM GEOMETRY LOCATED" opt.out || { echo "FAIL: the centre search of the energy run did not end"; fail=1; }
check "the optimised centre lowers the energy" "a < b - 1e-5" "$(energy opt)" "$(energy fixed)"
mapfile -t g < <(grad grad)
check "nine gradient components" "a == 9" "${#g[@]}"
for k in 0 1 2; do check "centre component $k below OPTTOL" "a < 1e-7 && a > -1e-7" "${g[$k]}"; done
for a in 1 2; do
  for k in 1 2; do
    fd=$(awk -v p="$(energy e${a}${k}p)" -v m="$(energy e${a}${k}m)" 'BEGIN { printf "%.10f", (p - m) / 0.002 }')
    check "atom $((a + 1)) direction $k against differences of the optimised energy" \
      "(a - b) < 1e-6 && (a - b) > -1e-6" "${g[$((3 * a + k))]}" "$fd"
  done
done
grep -q "NEO GEOMETRY OPTIMIZATION IS NOW COMPLETE" geo.out || { echo "FAIL: the NEO optimisation did not end"; fail=1; }
gmax=$(awk '/MAXIMUM GRADIENT =/ { g = $4 } END { print g }' geo.out)
check "the last gradient of the optimisation below OPTTOL" "a < 1e-4" "$gmax"
grep -q "NEO GEOMETRY OPTIMIZATION IS NOW COMPLETE" bent.out ||
  { echo "FAIL: the NEO optimisation from the bent start did not end"; grep "TRANS/ROT" bent.out; fail=1; }
check "the bent start reaches the minimum of the linear one" "(a - b) < 1e-7 && (a - b) > -1e-7" \
  "$(energy bent)" "$(energy geo)"
deck start ENERGY 1
sed -i 's/^C 6.0 0.0 0.03 0.0/C 6.0 0.0 0.0 0.1/' start.inp
run start
check "the optimisation lowers the centre-optimised energy" "a < b - 1e-6" "$(energy geo)" "$(energy start)"
mapfile -t h < <(awk '/DIAGONAL GUESS HESSIAN IN INTERNAL COORDS/ { getline; print $2; print $4; exit }' wint.out)
check "the centre's stretch guessed as an O-H stretch" "a > 0.3 && (a - b) < 1e-4 && (a - b) > -1e-4" \
  "${h[0]:-0}" "${h[1]:-9}"
for d in wint wcart; do
  grep -q "NEO GEOMETRY OPTIMIZATION IS NOW COMPLETE" $d.out || { echo "FAIL: $d did not end"; fail=1; }
  # Every classical phase reads NSTEP 0; the centre phases keep the $STATPT 60.
  cl=$(grep -c "CLASSICAL STEP .* DONE" $d.out)
  check "$d: one NSTEP 0 search per classical phase" "a == b + 1 && b > 0" \
    "$(grep -c 'NSTEP  =         0' $d.out)" "$cl"
  check "$d: the centre phases keep NSTEP" "a == b + 1" "$(grep -c 'NSTEP  =        60' $d.out)" "$cl"
done
check "internal and Cartesian searches reach the same minimum" "(a - b) < 1e-8 && (a - b) > -1e-8" \
  "$(energy wint)" "$(energy wcart)"
exit $fail
