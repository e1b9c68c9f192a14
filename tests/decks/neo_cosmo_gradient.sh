#!/usr/bin/env bash
# neo_cosmo_gradient.sh ROOT BUILD: the analytic NEO-HF gradient in COSMO (EPSI=10) of hydrogen
# fluoride with a quantum proton (DIAGZN) and a lithium cation 22.3 bohr beyond the proton, all on
# the z axis (6-31G, bohr):
#  - the lithium's sphere meets no other and stays on the axis when the lithium moves along it, so
#    its z component holds every term of the energy and lies within 1e-6 hartree/bohr of
#    five-point differences (step 2e-3 bohr) of the COSMO energy ("FINAL TOTAL ENERGY"); the
#    lithium's screening charges pulling on the proton's density make 1.8e-3 of it;
#  - the H and F components carry what the gradient leaves out where their spheres meet (some
#    5e-4 here, against 1e-2 of the charges' pull on the proton density): within 1e-3 of central
#    differences;
#  - the gradient sums to zero in each direction (1e-9) and two processes give the one-process one
#    (1e-9);
#  - RUNTYP=OPTIMIZE of the hydrogen fluoride alone reaches its equilibrium below the start.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
. "$root/tests/decks/lib/zrf.sh"
deck_scratch neocosgrad
fail=0

atoms=('F 9.0 0.0 0.0 0.0' 'H 1.0 0.0 0.0 1.7328795' 'LI 3.0 0.0 0.0 24.0')
# deck NAME RUNTYP [ATOM STEP]: ATOM (0-based) moved by STEP along z.
deck() {
  local rows=("${atoms[@]}")
  if [ $# -gt 2 ]; then
    local p=(${rows[$3]})
    p[4]=$(awk -v z="${p[4]}" -v h="$4" 'BEGIN { printf "%.7f", z + h }')
    rows[$3]="${p[*]}"
  fi
  cat >"$1.inp" <<DECK
 \$CONTRL SCFTYP=RHF RUNTYP=$2 ICHARG=1 UNITS=BOHR ICUT=12 ISKPRP=1 \$END
 \$BASIS GBASIS=N31 NGAUSS=6 \$END
 \$SCF CONV=1.0E-10 \$END
 \$COSYRV EPSI=10.0 \$END
 \$NEO NUNIQN=1 IUNIQN(1)=2 NEOSCF=DIAGZN \$END
 \$DATA
HF WITH A QUANTUM PROTON AND A LITHIUM CATION ON ITS AXIS IN COSMO $1
C1
$(printf '%s\n' "${rows[@]}")
 \$END
DECK
}
run() { deck_run "$1" "${2:-1}" "SCF IS UNCONVERGED\|NaN" "ERROR|NOT AVAILABLE|UNCONVERGED" "did not run"; }
grad() { awk '/^ \$GRAD/ { g = 1; getline; next } g && /\$END/ { exit } g { print $3; print $4; print $5 }' "$1.dat"; }
energy() { awk '/FINAL TOTAL ENERGY =/ { e = $NF } END { print e }' "$1.out"; }

deck sol GRADIENT
cp sol.inp sol_np2.inp
names=(sol)
for s in m2:-0.004 m1:-0.002 p1:0.002 p2:0.004; do
  deck li${s%%:*} ENERGY 2 "${s#*:}"
  names+=(li${s%%:*})
done
for a in 0 1; do
  deck e${a}p ENERGY $a 0.002
  deck e${a}m ENERGY $a -0.002
  names+=(e${a}p e${a}m)
done
cat >opt.inp <<'DECK'
 $CONTRL SCFTYP=RHF RUNTYP=OPTIMIZE UNITS=BOHR ISKPRP=1 $END
 $BASIS GBASIS=N31 NGAUSS=6 $END
 $SCF CONV=1.0E-8 $END
 $COSYRV EPSI=78.39 $END
 $NEO NUNIQN=1 IUNIQN(1)=2 NEOSCF=DIAGZN $END
 $DATA
HF WITH A QUANTUM PROTON IN WATER
C1
F 9.0 0.0 0.0 0.0
H 1.0 0.0 0.0 1.7328795
 $END
DECK
names+=(opt)
runs "${names[@]}"
run sol_np2 2

mapfile -t g1 < <(grad sol)
mapfile -t g2 < <(grad sol_np2)
check "nine gradient components in both punches" "a == 9 && b == 9" "${#g1[@]}" "${#g2[@]}"
for n in $(seq 0 8); do
  check "two processes: component $n" "(a - b) < 1e-9 && (a - b) > -1e-9" "${g2[$n]}" "${g1[$n]}"
done
for k in 0 1 2; do
  check "direction $k sums to zero" "(a + b + c) < 1e-9 && (a + b + c) > -1e-9" "${g1[$k]}" "${g1[$((3 + k))]}" \
    "${g1[$((6 + k))]}"
done
fd=$(awk -v a="$(energy lim2)" -v b="$(energy lim1)" -v c="$(energy lip1)" -v d="$(energy lip2)" \
  'BEGIN { printf "%.10f", (a - 8 * b + 8 * c - d) / (12 * 0.002) }')
check "lithium z against five-point differences" "(a - b) < 1e-6 && (a - b) > -1e-6" "${g1[8]}" "$fd"
for a in 0 1; do
  fd=$(awk -v p="$(energy e${a}p)" -v m="$(energy e${a}m)" 'BEGIN { printf "%.10f", (p - m) / 0.004 }')
  check "atom $a z against central differences" "(a - b) < 1e-3 && (a - b) > -1e-3" "${g1[$((3 * a + 2))]}" "$fd"
done
grep -q "EQUILIBRIUM GEOMETRY LOCATED" opt.out || { echo "FAIL: the optimisation did not converge"; fail=1; }
e0=$(awk '/FINAL TOTAL ENERGY =/ { print $NF; exit }' opt.out)
check "the optimisation lowers the energy" "b < a - 1e-4" "$e0" "$(energy opt)"
exit $fail
