#!/usr/bin/env bash
# hess_mcscf_ormas_differences.sh ROOT BUILD: the analytic Hessian of the two-space ORMAS MCSCF of
# water (tests/decks/mcscf_water_ras_ormas.inp: RASSCF(8, 4+4) in 6-31G(d), C2v, at most two
# electrons in the second space, so that the rotations between the spaces enter the response
# equations) against central differences of its analytic gradients (step 0.001 bohr), on one and
# on two processes: for the three C2v-preserving displacements (oxygen along z, both hydrogens
# along +-y, both along z) the columns F u of the force-constant matrix of the punch file equal
# (g(+u) - g(-u)) / 0.002 in all nine components (1e-5 Eh/bohr**2). The rows of the matrix sum
# to zero over the atoms (translations). The dipole derivatives along u equal the central
# differences of the MCSCF dipoles of the gradient runs (3e-3 D/A, the printed digits). The C1
# runs a semi-numerical Hessian would need leave the C2v solution of these spaces (a lower,
# symmetry-broken one exists), hence the differences of C2v gradients.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch ormhess
fail=0
deck=$root/tests/decks/mcscf_water_ras_ormas.inp
oz=0.0 hy=1.430522676972 hz=1.109269235644
# make NAME RUNTYP OZ HY HZ: the deck with O at z = OZ and the hydrogens at (+-HY, HZ).
make() {
  sed -e "s/RUNTYP=ENERGY/RUNTYP=$2/" -e "s/^O 8.0 0.0 0.0 0.0$/O 8.0 0.0 0.0 $3/" \
      -e "s/^H 1.0 0.0 $hy $hz$/H 1.0 0.0 $4 $5/" -e 's/ACURCY=1.0E-8 \$END/ACURCY=1.0E-8 ENGTOL=1.0E-12 $END/' \
      "$deck" >"$1.inp"
  grep -q "^O 8.0 0.0 0.0 $3$" "$1.inp" && grep -q "^H 1.0 0.0 $4 $5$" "$1.inp" && grep -q "ENGTOL=1.0E-12" "$1.inp" ||
    { echo "FAIL: $1: the cards to change were not found"; exit 1; }
  if [ "$2" = HESSIAN ]; then sed -i 's/^ \$DET / $FORCE METHOD=ANALYTIC $END\n $DET /' "$1.inp"; fi
}
by() { awk -v a="$1" -v d="$2" 'BEGIN { printf "%.12f", a + d }'; }
make hess HESSIAN "$oz" "$hy" "$hz"
make zp GRADIENT "$(by $oz 0.001)" "$hy" "$hz"
make zm GRADIENT "$(by $oz -0.001)" "$hy" "$hz"
make yp GRADIENT "$oz" "$(by $hy 0.001)" "$hz"
make ym GRADIENT "$oz" "$(by $hy -0.001)" "$hz"
make hp GRADIENT "$oz" "$hy" "$(by $hz 0.001)"
make hm GRADIENT "$oz" "$hy" "$(by $hz -0.001)"
# The parallel run on two processes: with the densities divided, the messages (system time, the
# data servers' too) still make four cost more CPU than two (13 CPU-s against 11 on an idle
# machine); two run the parallel path as well.
cp hess.inp hess2.inp
ran() { "$root/korvid-run" "$1.inp" "$2" >"$1.out" 2>&1 || { echo "FAIL: $1 ended with status $?"; fail=1; }; }
for d in hess zp zm yp ym hp hm; do deck_bg ran "$d" 1; done
deck_bg ran hess2 2
deck_wait
for d in zp zm yp ym hp hm hess hess2; do
  grep -q "FINAL MCSCF ENERGY IS" "$d.out" && ! grep -q "NOT CONVERGED" "$d.out" ||
    { echo "FAIL: $d did not converge"; fail=1; }
done
for d in hess hess2; do
  grep -q "DONE WITH CPMCHF EQUATIONS" "$d.out" && [ -s "$d.dat" ] || { echo "FAIL: $d: no analytic Hessian"; exit 1; }
done
# The nine gradient components of a run, in atom order (O; H at -y; H at +y).
grad() { awk '/ATOM +E.X +E.Y +E.Z/ { on = 1; next } on && $1 ~ /^[123]$/ { printf "%s %s %s ", $3, $4, $5; if ($1 == 3) exit }' "$1.out"; }
# The force-constant matrix of a punch file, 81 values row by row.
fcm() { awk '/^ \$HESS/ { on = 1; getline; next } on && /^ \$END/ { exit }
  on { s = substr($0, 6); for (k = 0; k + 15 <= length(s); k += 15) printf "%s ", substr(s, k + 1, 15) }' "$1.dat"; }
# The dipole-moment derivatives of a punch file, 27 values (atom and coordinate, then the component).
dipdr() { awk '/^ \$DIPDR/ { on = 1; next } on && /^ \$END/ { exit }
  on { s = substr($0, 2); for (k = 0; k + 15 <= length(s); k += 15) printf "%s ", substr(s, k + 1, 15) }' "$1.dat"; }
# The MCSCF dipole moment (debye) printed by a gradient run.
mu() { awk '/DX +DY +DZ +\/D\/ +\(DEBYE\)/ { getline; print $1, $2, $3; exit }' "$1.out"; }
for h in hess hess2; do
  f=$(fcm $h)
  [ "$(wc -w <<<"$f")" = 81 ] || { echo "FAIL: $h: the punched force constants are not 9 x 9"; fail=1; continue; }
  # check NAME PLUS MINUS U: F u against the central difference of the gradients, u in atom order.
  check() {
    awk -v f="$f" -v gp="$(grad $2)" -v gm="$(grad $3)" -v u="$4" -v w="$h: $1" 'BEGIN {
      n = split(f, F, " "); split(gp, P, " "); split(gm, M, " "); split(u, U, " "); bad = 0; worst = 0
      if (length(P) != 9 || length(M) != 9) { print "FAIL: " w ": gradients missing"; exit 1 }
      for (i = 1; i <= 9; ++i) {
        a = 0; for (j = 1; j <= 9; ++j) a += F[9 * (i - 1) + j] * U[j]
        d = a - (P[i] - M[i]) / 0.002; if (d < 0) d = -d; if (d > worst) worst = d; if (d > 1e-5) bad = 1 }
      printf "%-60s worst diff %.1e\n", w " = central differences of gradients", worst; exit bad }' ||
      { echo "FAIL: $h: $1"; fail=1; }
  }
  # dipole NAME PLUS MINUS U: the dipole derivatives of the punch file (D/A) along u against the
  # central difference of the printed MCSCF dipoles (six decimals in debye: 3e-3 D/A).
  dipole() {
    awk -v dd="$dd" -v mp="$(mu $2)" -v mm="$(mu $3)" -v u="$4" -v w="$h: $1" 'BEGIN {
      split(dd, D, " "); split(mp, P, " "); split(mm, M, " "); split(u, U, " "); bad = 0; worst = 0
      if (length(P) != 3 || length(M) != 3) { print "FAIL: " w ": dipoles missing"; exit 1 }
      for (c = 1; c <= 3; ++c) {
        a = 0; for (r = 1; r <= 9; ++r) a += D[3 * (r - 1) + c] * U[r]
        d = a - (P[c] - M[c]) / (0.002 * 0.52917721); if (d < 0) d = -d; if (d > worst) worst = d; if (d > 3e-3) bad = 1 }
      printf "%-60s worst diff %.1e\n", w " = central differences of dipoles", worst; exit bad }' ||
      { echo "FAIL: $h: dipole, $1"; fail=1; }
  }
  dd=$(dipdr $h)
  [ "$(wc -w <<<"$dd")" = 27 ] || { echo "FAIL: $h: the punched dipole derivatives are not 9 x 3"; fail=1; }
  check "oxygen along z" zp zm "0 0 1 0 0 0 0 0 0"
  check "hydrogens along +-y" yp ym "0 0 0 0 -1 0 0 1 0"
  check "hydrogens along z" hp hm "0 0 0 0 0 1 0 0 1"
  dipole "oxygen along z" zp zm "0 0 1 0 0 0 0 0 0"
  dipole "hydrogens along +-y" yp ym "0 0 0 0 -1 0 0 1 0"
  dipole "hydrogens along z" hp hm "0 0 0 0 0 1 0 0 1"
  awk -v f="$f" -v w="$h" 'BEGIN { split(f, F, " "); worst = 0
    for (i = 1; i <= 9; ++i) for (c = 1; c <= 3; ++c) { s = 0; for (a = 0; a < 3; ++a) s += F[9 * (i - 1) + 3 * a + c]
      if (s < 0) s = -s; if (s > worst) worst = s }
    printf "%-60s worst %.1e\n", w ": rows sum to zero over the atoms", worst; exit worst <= 1e-5 ? 0 : 1 }' ||
    { echo "FAIL: $h: translations"; fail=1; }
done
exit $fail
