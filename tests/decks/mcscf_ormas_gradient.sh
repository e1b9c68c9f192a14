#!/usr/bin/env bash
# mcscf_ormas_gradient.sh ROOT BUILD: the analytic gradient of the two-space ORMAS MCSCF of water
# (tests/decks/mcscf_water_ras_ormas.inp: RASSCF(8, 4+4) in 6-31G(d), C2v) against central
# differences of its own energies (step 0.001 bohr, 2e-6 Eh/bohr): the symmetric stretch of both
# hydrogens along y and the oxygen along z, the two C2v-preserving displacements; the gradient
# sums to zero over the atoms.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch ormgrad
fail=0
deck=$root/tests/decks/mcscf_water_ras_ormas.inp
oz=0.0 hy=1.430522676972
# make NAME RUNTYP OZ HY: the deck with O at z = OZ and the hydrogens at y = +-HY.
make() {
  sed -e "s/RUNTYP=ENERGY/RUNTYP=$2/" -e "s/^O 8.0 0.0 0.0 0.0$/O 8.0 0.0 0.0 $3/" \
      -e "s/^H 1.0 0.0 $hy 1.109269235644$/H 1.0 0.0 $4 1.109269235644/" "$deck" >"$1.inp"
  grep -q "^O 8.0 0.0 0.0 $3$" "$1.inp" && grep -q "^H 1.0 0.0 $4 1.109269235644$" "$1.inp" ||
    { echo "FAIL: $1: the geometry cards were not found"; exit 1; }
}
shift_by() { awk -v a="$1" -v d="$2" 'BEGIN { printf "%.12f", a + d }'; }
make grad GRADIENT "$oz" "$hy"
make zp ENERGY "$(shift_by $oz 0.001)" "$hy"
make zm ENERGY "$(shift_by $oz -0.001)" "$hy"
make yp ENERGY "$oz" "$(shift_by $hy 0.001)"
make ym ENERGY "$oz" "$(shift_by $hy -0.001)"
ran() { "$root/korvid-run" "$1.inp" "$2" >"$1.out" 2>&1 || { echo "FAIL: $1 ended with status $?"; fail=1; }; }
for d in grad zp zm yp ym; do deck_bg ran "$d" 1; done
deck_wait
for d in grad zp zm yp ym; do
  grep -q "FINAL MCSCF ENERGY IS" "$d.out" && ! grep -q "NOT CONVERGED" "$d.out" ||
    { echo "FAIL: $d did not converge"; fail=1; }
done
energy() { awk '/FINAL MCSCF ENERGY IS/ { print $5 }' "$1.out"; }
# Gradient rows in input order: O, then the hydrogens at -y and +y (the symmetry-unique one first
# as the input holds it).
row() { awk -v n="$1" '/ATOM +E.X +E.Y +E.Z/ { on = 1; next } on && $1 == n { print $3, $4, $5; exit }' grad.out; }
read -r ox oy ozg <<<"$(row 1)"
read -r h2x h2y h2z <<<"$(row 2)"
read -r h3x h3y h3z <<<"$(row 3)"
same() {
  awk -v a="$1" -v b="$2" -v t="$3" -v w="$4" 'BEGIN { if (a == "" || b == "") exit 1; d = a - b; if (d < 0) d = -d
    printf "%-64s %s %s diff %.1e\n", w, a, b, d; exit (d <= t ? 0 : 1) }' || { echo "FAIL: $4"; fail=1; }
}
fdz=$(awk -v a="$(energy zp)" -v b="$(energy zm)" 'BEGIN { printf "%.9f", (a - b) / 0.002 }')
fdy=$(awk -v a="$(energy yp)" -v b="$(energy ym)" 'BEGIN { printf "%.9f", (a - b) / 0.002 }')
same "$ozg" "$fdz" 2e-6 "oxygen along z = central difference"
# The hydrogens at +y and -y move apart: dE = g_y(+y) - g_y(-y) per unit.
same "$(awk -v a="$h3y" -v b="$h2y" 'BEGIN { printf "%.9f", a - b }')" "$fdy" 2e-6 "symmetric stretch along y = central difference"
for c in x y z; do
  case $c in x) s=$(awk -v a="$ox" -v b="$h2x" -v d="$h3x" 'BEGIN { printf "%.9f", a + b + d }');;
    y) s=$(awk -v a="$oy" -v b="$h2y" -v d="$h3y" 'BEGIN { printf "%.9f", a + b + d }');;
    z) s=$(awk -v a="$ozg" -v b="$h2z" -v d="$h3z" 'BEGIN { printf "%.9f", a + b + d }');;
  esac
  same "$s" 0 2e-8 "the gradient sums to zero along $c"
done
exit $fail
