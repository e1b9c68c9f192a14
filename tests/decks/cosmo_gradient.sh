#!/usr/bin/env bash
# cosmo_gradient.sh ROOT BUILD: the analytic RHF gradient in COSMO of a water (6-31G(d), C1, bohr),
# whose spheres meet:
#  - EPSI=1 (no charges) gives the gas-phase gradient (1e-9 in every component);
#  - at EPSI=78.39 the gradient sums to zero in each direction (1e-9), differs from the gas-phase
#    one by more than 1e-3, and lies within 5e-4 hartree/bohr of central differences (step 1e-3
#    bohr) of the COSMO energy ("FINAL TOTAL ENERGY"): the gradient follows the charges with the
#    segments moving with their atoms but not the change of the surface itself where the spheres
#    meet (some 2e-4 here; tests/decks/cosmo_lina_gradient checks the terms to 1e-6 where the
#    spheres do not meet);
#  - two processes give the one-process gradient (1e-9).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
. "$root/tests/decks/lib/zrf.sh"
deck_scratch cosgrad
fail=0

atoms=('O 8.0 0.0 0.05 -0.1294' 'H 1.0 0.1 -1.4941 1.0274' 'H 1.0 -0.05 1.4941 1.0074')
# deck NAME RUNTYP COSYRV-WORDS [ATOM COMPONENT STEP]
deck() {
  local rows=("${atoms[@]}") cos=''
  if [ $# -gt 3 ]; then
    local p=(${rows[$4]})
    p[$((2 + $5))]=$(awk -v x="${p[$((2 + $5))]}" -v h="$6" 'BEGIN { printf "%.6f", x + h }')
    rows[$4]="${p[*]}"
  fi
  [ -n "$3" ] && cos=" \$COSYRV $3 \$END"
  cat >"$1.inp" <<DECK
 \$CONTRL SCFTYP=RHF RUNTYP=$2 UNITS=BOHR \$END
 \$BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 \$END
 \$SCF NCONV=10 \$END
$cos
 \$DATA
WATER COSMO GRADIENT $1
C1
$(printf '%s\n' "${rows[@]}")
 \$END
DECK
}
run() { deck_run "$1" "${2:-1}" "SCF IS UNCONVERGED\|NaN" "ERROR|NOT AVAILABLE|UNCONVERGED" "did not run"; }
# The punched gradient, one component a line.
grad() { awk '/^ \$GRAD/ { g = 1; getline; next } g && /\$END/ { exit } g { print $3; print $4; print $5 }' "$1.dat"; }

deck gas GRADIENT ""
deck eps1 GRADIENT "EPSI=1.0"
deck sol GRADIENT "EPSI=78.39"
cp sol.inp sol_np2.inp
names=(gas eps1 sol)
for a in 0 1 2; do
  for k in 0 1 2; do
    deck e${a}${k}p ENERGY "EPSI=78.39" $a $k 0.001
    deck e${a}${k}m ENERGY "EPSI=78.39" $a $k -0.001
    names+=(e${a}${k}p e${a}${k}m)
  done
done
runs "${names[@]}"
run sol_np2 2

mapfile -t gg < <(grad gas)
mapfile -t g1 < <(grad eps1)
mapfile -t gs < <(grad sol)
mapfile -t g2 < <(grad sol_np2)
check "nine gradient components in every punch" "a == 9 && b == 9 && c == 9 && d == 9" "${#gg[@]}" "${#g1[@]}" \
  "${#gs[@]}" "${#g2[@]}"
energy() { awk '/FINAL TOTAL ENERGY =/ { print $NF; exit }' "$1.out"; }
big=0
for n in $(seq 0 8); do
  a=$((n / 3)) k=$((n % 3))
  check "EPSI=1 component $n is the gas-phase one" "(a - b) < 1e-9 && (a - b) > -1e-9" "${g1[$n]}" "${gg[$n]}"
  check "two processes: component $n" "(a - b) < 1e-9 && (a - b) > -1e-9" "${g2[$n]}" "${gs[$n]}"
  fd=$(awk -v p="$(energy e${a}${k}p)" -v m="$(energy e${a}${k}m)" 'BEGIN { printf "%.10f", (p - m) / 0.002 }')
  check "component $n against central differences" "(a - b) < 5e-4 && (a - b) > -5e-4" "${gs[$n]}" "$fd"
  big=$(awk -v b="$big" -v s="${gs[$n]}" -v g="${gg[$n]}" 'BEGIN { d = s - g; if (d < 0) d = -d; print (d > b ? d : b) }')
done
check "the solvent changes the gradient" "a > 1e-3" "$big"
for k in 0 1 2; do
  check "direction $k sums to zero" "(a + b + c) < 1e-9 && (a + b + c) > -1e-9" "${gs[$k]}" "${gs[$((3 + k))]}" \
    "${gs[$((6 + k))]}"
done
exit $fail
