#!/usr/bin/env bash
# zrf_gradients.sh ROOT BUILD: analytic gradients in the Onsager field (6-31G(d), Cartesian d,
# bohr, NCONV=10, DIELEC=78.39, RADIUS=2.0) against korvid's own energies:
#  - RHF water, the UHF and ROHF water cation (an ion), one-pair GVB methylene and CASSCF(2,2)
#    methylene (the determinant CI step) at geometries without symmetry: three components each against central differences of the energy (step
#    0.001 bohr, 1e-6 Eh/bohr), and the gradient sums to zero in each direction (the field's
#    electronic and nuclear terms cancel);
#  - four processes give the one-process gradient (1e-9); DIELEC=1 gives the gas-phase gradient;
#  - an optimisation of water with the default radius prints "ADJUSTED CAVITY RADIUS =  2.00" at
#    every new geometry and ends at a geometry whose largest gradient is below OPTTOL.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
. "$root/tests/decks/lib/zrf.sh"
deck_scratch zrfg
fail=0

water='O 8.0 0.1 0.05 -0.1294
H 1.0 0.0 -1.4941 1.0274
H 1.0 0.2 1.4941 1.1274'
scrf=' $SCRF DIELEC=78.39 RADIUS=2.0 $END'

# deck NAME RUNTYP "CONTRL WORDS" "OTHER GROUPS" ATOMS
deck() {
  cat >"$1.inp" <<DECK
 \$CONTRL RUNTYP=$2 UNITS=BOHR $3 \$END
 \$BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 \$END
 \$SCF NCONV=10 \$END
$4
 \$DATA
ONSAGER GRADIENT $1
C1
$5
 \$END
DECK
}
run() {
  deck_run "$1" "${2:-1}" "UNCONVERGED\|NaN" "ERROR|NOT AVAILABLE|UNCONVERGED|STOP" "did not run to its end"
}
final() { awk '/ FINAL .* ENERGY IS/ { print $(NF-3); exit }' "$1.out"; }
# grad NAME ATOM K: component K (1 x .. 3 z) of the atom in the last gradient table.
grad() {
  awk -v a="$2" -v k="$3" '/ATOM +E.X +E.Y +E.Z/ { t = NR } t && NR == t + a { v = $(2 + k) } END { print v }' "$1.out"
}
# The atoms with atom A's coordinate K (1..3) moved by D.
moved() {
  awk -v a="$1" -v k="$2" -v d="$3" '{ n++; if (n == a) $(2 + k) = sprintf("%.10f", $(2 + k) + d); print }' <<<"$4"
}

ch2='C 6.0 0.05 0.0 -0.188972598772
H 1.0 0.0 1.870828728 1.039349293
H 1.0 0.1 -1.870828728 1.139349293'
gvb=' $GUESS GUESS=HUCKEL $END
 $SCF NCO=3 NPAIR=1 $END'
cas=' $GUESS GUESS=HUCKEL $END
 $DET NCORE=3 NACT=2 NELS=2 $END
 $MCSCF ACURCY=1.0E-8 $END'
deck w_grad GRADIENT "SCFTYP=RHF" "$scrf" "$water"
deck r_grad GRADIENT "SCFTYP=ROHF ICHARG=1 MULT=2" "$scrf" "$water"
deck g_grad GRADIENT "SCFTYP=GVB MAXIT=60" "$scrf
$gvb" "$ch2"
deck m_grad GRADIENT "SCFTYP=MCSCF MAXIT=60" "$scrf
$cas" "$ch2"
deck c_grad GRADIENT "SCFTYP=UHF ICHARG=1 MULT=2" "$scrf" "$water"
deck w_grad_np4 GRADIENT "SCFTYP=RHF" "$scrf" "$water"
deck w_eps1 GRADIENT "SCFTYP=RHF" " \$SCRF DIELEC=1.0 \$END" "$water"
deck w_gas GRADIENT "SCFTYP=RHF" "" "$water"
deck w_opt OPTIMIZE "SCFTYP=RHF" " \$SCRF DIELEC=78.39 \$END
 \$STATPT OPTTOL=1.0E-4 NSTEP=20 \$END" "$water"
# Central differences: atom, direction.
points=("1 3" "2 1" "3 2")
list=()
for m in w c r g m; do
  contrl="SCFTYP=RHF" groups=$scrf atoms=$water
  [ $m = c ] && contrl="SCFTYP=UHF ICHARG=1 MULT=2"
  [ $m = r ] && contrl="SCFTYP=ROHF ICHARG=1 MULT=2"
  [ $m = g ] && contrl="SCFTYP=GVB MAXIT=60" groups="$scrf
$gvb" atoms=$ch2
  [ $m = m ] && contrl="SCFTYP=MCSCF MAXIT=60" groups="$scrf
$cas" atoms=$ch2
  for p in "${points[@]}"; do
    read -r a k <<<"$p"
    deck "${m}_p$a$k" ENERGY "$contrl" "$groups" "$(moved "$a" "$k" 0.001 "$atoms")"
    deck "${m}_m$a$k" ENERGY "$contrl" "$groups" "$(moved "$a" "$k" -0.001 "$atoms")"
    list+=("${m}_p$a$k" "${m}_m$a$k")
  done
done
runs w_grad c_grad r_grad g_grad m_grad w_eps1 w_gas w_opt "${list[@]}"
run w_grad_np4 4

for m in w c r g m; do
  for p in "${points[@]}"; do
    read -r a k <<<"$p"
    fd=$(awk -v p="$(final ${m}_p$a$k)" -v q="$(final ${m}_m$a$k)" 'BEGIN { printf "%.10f", (p - q) / 0.002 }')
    check "$m gradient of atom $a direction $k is the central difference" "(a - b) < 1e-6 && (a - b) > -1e-6" \
      "$(grad ${m}_grad "$a" "$k")" "$fd"
  done
  for k in 1 2 3; do
    check "$m gradient sums to zero in direction $k" "(a + b + c) < 2e-9 && (a + b + c) > -2e-9" \
      "$(grad ${m}_grad 1 $k)" "$(grad ${m}_grad 2 $k)" "$(grad ${m}_grad 3 $k)"
  done
done
for a in 1 2 3; do
  for k in 1 2 3; do
    check "four processes give the one-process gradient ($a, $k)" "(a - b) < 1e-9 && (a - b) > -1e-9" \
      "$(grad w_grad_np4 $a $k)" "$(grad w_grad $a $k)"
    check "DIELEC=1 gives the gas-phase gradient ($a, $k)" "(a - b) < 1e-9 && (a - b) > -1e-9" \
      "$(grad w_eps1 $a $k)" "$(grad w_gas $a $k)"
  done
done
check "the field changes the gradient" "(a - b) > 1e-4 || (a - b) < -1e-4" "$(grad w_grad 1 3)" "$(grad w_gas 1 3)"

# The optimisation: one radius line per new geometry, converged below OPTTOL.
geoms=$(grep -c "COORDINATES OF ALL ATOMS ARE" w_opt.out)
radii=$(grep -c "ADJUSTED CAVITY RADIUS =  2.00" w_opt.out)
check "a radius line at every new geometry" "b >= a - 1 && a >= 2" "$geoms" "$radii"
if ! grep -q "EQUILIBRIUM GEOMETRY LOCATED" w_opt.out; then
  echo "FAIL: the optimisation in the field did not converge"
  fail=1
fi
gmax=$(awk '/MAXIMUM GRADIENT =/ { v = $4 } END { print v }' w_opt.out)
check "the optimised geometry's gradient is below OPTTOL" "a < 1e-4" "$gmax"

exit $fail
