#!/usr/bin/env bash
# pcm_cavity_gradient.sh ROOT BUILD: the solvent gradients that take the cavity derivatives
# (IPCDER=1): D-PCM (IEF=0, the default there) and UX(Q) (IEF=10 and 3, the charges held). No
# peer program has them; they are checked against central differences (step 0.001 bohr) of
# korvid's own energies in solvent (SCF NCONV=10, $PCMITR THRES=1.0E-10, bohr geometries,
# RUNTYP=ENERGY with MODPAR=2, so that the energy in solvent is the only energy of the run),
# RHF/6-31G(d) water off its symmetry. D-PCM:
#  - the rigid SUAHF cavity (the hydrogens' 0.01 A spheres buried in the oxygen sphere, so the
#    cavity is one sphere that moves with O) on spheres twice the SUAHF radii, which hold the whole
#    density: every coordinate agrees to 2e-5 Eh/bohr (measured 9.8e-6 for ICOMP=0, 5.3e-6 for
#    ICOMP=2);
#  - the same cavity on the SUAHF radii as they are: the density left outside the cavity makes the
#    D-PCM charges non-reciprocal, so the SCF operator is not the derivative of the energy and the
#    gradient without the density response lies off the differences: measured 3.9e-3 (ICOMP=0)
#    and 1.6e-3 (ICOMP=2); checked to 6e-3;
#  - the three atomic spheres twice as wide (ALPHA=2.0 on the default radii): cut tesserae whose
#    centres and areas follow the atoms, the density inside: every coordinate agrees to 2e-5
#    (measured 9.8e-6);
#  - the default cavity (one sphere an atom, cut tesserae): measured 1.9e-3, checked to 6e-3, the
#    escaped charge's error as on the rigid cavity;
#  - the symmetric water on the default cavity, whose tessellation has a triple point (both
#    hydrogen circles meet on the oxygen sphere at a vertex, with an arc of zero length on one
#    side of the mirror): the hydrogens' gradients are mirror images to 3e-4 (measured 1.4e-4, the
#    tessellation itself being a little uneven there: the point of the tessera that carries the
#    zero-length arc counts the triple point twice); before the cavity derivatives merged that
#    arc they differed by 2.3e-3;
#  - every gradient sums to zero over the atoms in each direction (1e-6); D-PCM runs on one
#    process only, so there is no process comparison.
# UX(Q):
#  - on the wide rigid cavity every coordinate agrees to 2e-5 (measured 4.5e-6 for IEF=10 and
#    4.6e-6 for IEF=3);
#  - on the three wide atomic spheres the tesserae also slide and change their areas, which UX(Q)
#    leaves out: measured 3.8e-5 for both, checked to 1e-4;
#  - on the SUAHF radii the boundary term (the normal pressure 2 pi eps/(eps - 1) q**2 / a on each
#    tessera) holds only for a density wholly inside the cavity: the oxygen, which carries the
#    sphere, lies off by 1.9e-3 (IEF=10) and 2.0e-3 (IEF=3), checked to 3e-3, and the gradient
#    sums to that, not to zero; the hydrogens, whose motion leaves the cavity alone, agree to
#    1e-6 (measured 1.4e-7);
#  - 1 and 2 processes give the same gradient (1e-8) for IEF=10 and 3.
# With one sphere given for the three atoms (NESFP=1, on O) the hydrogens of both methods agree
# to 2e-6 (measured 7.9e-7 and 1.3e-7): an atom without a sphere moves its nucleus only. (The
# oxygen, 7e-5 off, is not compared: the gradient moves sphere 1 with atom 1, the energies keep
# the given sphere where it was given.)
# Both methods with ICAV=1 IDISP=1 on the wide cavity agree to 2e-5 (measured 9.8e-6 and 4.5e-6):
# the cavitation, dispersion and repulsion forces are added.
# Both methods on the UHF NH2 radical (wide cavity) agree to 2e-5 (measured 7.1e-6 for D-PCM,
# 1.7e-6 for UX(Q)): the solvent terms take the total density (UX(Q) with the alpha density
# alone lies 1.2e-2 off).
# Both methods optimise the water in water (below).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
. "$root/tests/decks/lib/pcm.sh"
. "$root/tests/decks/lib/pcm_gradient.sh"
deck_scratch dpcmgrad
fail=0

# Water off its symmetry (no atom on a symmetry element).
water=("O 8.0 0.0 0.1 -0.188972598772" "H 1.0 0.0 1.417294490791 0.944862993861"
  "H 1.0 0.2 -1.417294490791 1.044862993861")

# A gradient run that takes the cavity derivatives (IPCDER=1) keeps them, 9 + 3 words an atom and
# tessera and as many an atom and sphere, and says so once a geometry.
records() {  # records NAME
  awk '/TOTAL NUMBER OF SPHERES=/ { s = $NF } /TOTAL NUMBER OF TESSERAE=/ { t = $NF }
       /TOTAL NUMBER OF ATOMS/ { a = $NF }
       /ADDITIONAL MEMORY NEEDED TO SETUP GRADIENT RUN=/ { w = $NF; n++ }
       END { if (n != 1 || w != 12 * a * (t + s)) { printf "FAIL: %s: memory line %d times, %s words for %s atoms, %s tesserae, %s spheres\n", FILENAME, n, w, a, t, s; exit 1 } }' "$1.out" ||
    fail=1
}

rigid=' $PCMCAV RADII=SUAHF $END'
wide=' $PCMCAV RADII=SUAHF ALPHA(1)=2.0,2.0,2.0 $END'

# The rigid cavity, both charge treatments the gradient takes, on spheres wide enough to hold the
# whole density and on the SUAHF radii as they are.
for m in "wide|0|2e-5" "wide|2|2e-5" "rigid|0|6e-3" "rigid|2|6e-3"; do
  IFS='|' read -r cav icomp tol <<<"$m"
  groups=$rigid
  [ "$cav" = wide ] && groups=$wide
  name="${cav}_$icomp"
  deck "$name" GRADIENT "" "SOLVNT=WATER IEF=0 ICOMP=$icomp" "$groups" "${water[@]}"
  run "$name"
  grep -q "    D-PCM GRADIENTS" "$name.out" || { echo "FAIL: $name: no IEF=0 label"; fail=1; }
  grep -q ".... DONE WITH PCM CONTRIBUTION TO GRADIENT ...." "$name.out" || { echo "FAIL: $name: no closing line"; fail=1; }
  records "$name"
  grad "$name" >"$name.g"
  fdiff "fd_$name" "" "SOLVNT=WATER IEF=0 ICOMP=$icomp" "$groups" "${water[@]}" >"fd_$name.g"
  # The energy run where the molecule stands (fdiff's NAME0).
  if [ ! -s "fd_${name}0.out" ]; then
    echo "FAIL: fd_${name}0: no energy run output"; fail=1
  elif grep -q "ADDITIONAL MEMORY NEEDED TO SETUP GRADIENT RUN=" "fd_${name}0.out"; then
    echo "FAIL: fd_${name}0: an energy run keeps cavity derivatives"; fail=1
  fi
  compare "$cav cavity, ICOMP=$icomp: analytic against differences" "$tol" "$name.g" "fd_$name.g"
  sums_zero "$name"
done

# The default cavity: one sphere an atom, the cut tesserae following the atoms; then the same
# spheres twice as wide.
wide3=' $PCMCAV ALPHA(1)=2.0,2.0,2.0 $END'
for m in "default||6e-3" "wide3|$wide3|2e-5"; do
  IFS='|' read -r name groups tol <<<"$m"
  deck "$name" GRADIENT "" "SOLVNT=WATER IEF=0" "$groups" "${water[@]}"
  run "$name"
  grad "$name" >"$name.g"
  fdiff "fd_$name" "" "SOLVNT=WATER IEF=0" "$groups" "${water[@]}" >"fd_$name.g"
  compare "$name atomic spheres: analytic against differences" "$tol" "$name.g" "fd_$name.g"
  sums_zero "$name"
done

# The symmetric water on the default cavity: the hydrogens (atoms 2 and 3, mirror images through
# y = 0) get mirror-image gradients, y opposite, x and z alike.
symmetric=("O 8.0 0.0 0.0 -0.188972598772" "H 1.0 0.0 1.417294490791 0.944862993861"
  "H 1.0 0.0 -1.417294490791 0.944862993861")
deck mirror GRADIENT "" "SOLVNT=WATER IEF=0" "" "${symmetric[@]}"
run mirror
grad mirror >mirror.g
sed -n 4,6p mirror.g >mirror.h2
sed -n 7,9p mirror.g | awk 'NR == 2 { $1 = -$1 } { print $1 }' >mirror.h3
compare "symmetric water, default cavity: the hydrogens mirrored" 3e-4 mirror.h2 mirror.h3 3

# UX(Q): the charges held, the tesserae moving normal to themselves.
ipcder=' $PCMGRD IPCDER=1 $END'
for m in "wide|10|2e-5" "wide|3|2e-5" "rigid|10|3e-3" "rigid|3|3e-3" "wide3|10|1e-4" "wide3|3|1e-4"; do
  IFS='|' read -r cav ief tol <<<"$m"
  groups=$rigid
  [ "$cav" = wide ] && groups=$wide
  [ "$cav" = wide3 ] && groups=$wide3
  name="uxq_${cav}_$ief"
  deck "$name" GRADIENT "" "SOLVNT=WATER IEF=$ief" "$groups"$'\n'"$ipcder" "${water[@]}"
  run "$name"
  grep -q "    UX(Q) APPROXIMATION" "$name.out" || { echo "FAIL: $name: no UX(Q) label"; fail=1; }
  records "$name"
  grep -q ".... DONE WITH IEF CONTRIBUTION TO GRADIENT ...." "$name.out" || { echo "FAIL: $name: no closing line"; fail=1; }
  grad "$name" >"$name.g"
  fdiff "fd_$name" "" "SOLVNT=WATER IEF=$ief" "$groups" "${water[@]}" >"fd_$name.g"
  compare "UX(Q), $cav cavity, IEF=$ief: analytic against differences" "$tol" "$name.g" "fd_$name.g"
  # On the one-sphere cavities the hydrogens move no tessera.
  [ "$cav" = wide3 ] && continue
  tail -n 6 "$name.g" >"$name.h"
  tail -n 6 "fd_$name.g" >"fd_$name.h"
  compare "UX(Q), $cav cavity, IEF=$ief: the hydrogens" 1e-6 "$name.h" "fd_$name.h" 6
done
# The cavitation, dispersion and repulsion forces join both gradients (about 2e-4 Eh/bohr here).
for m in "dpcm|IEF=0|" "uxq|IEF=10|$ipcder"; do
  IFS='|' read -r tag pcm grd <<<"$m"
  name="nonel_$tag"
  deck "$name" GRADIENT "" "SOLVNT=WATER ICAV=1 IDISP=1 $pcm" "$wide"$'\n'"$grd" "${water[@]}"
  run "$name"
  grad "$name" >"$name.g"
  fdiff "fd_$name" "" "SOLVNT=WATER ICAV=1 IDISP=1 $pcm" "$wide" "${water[@]}" >"fd_$name.g"
  compare "ICAV=1 IDISP=1, wide cavity, $pcm: analytic against differences" 2e-5 "$name.g" "fd_$name.g"
done

# One sphere given in $PCMCAV (NESFP=1, on the oxygen) for three atoms: the hydrogens have no
# sphere, their nuclei move by themselves and the cavity stays.
one=' $PCMCAV XE(1)=0.0 YE(1)=0.0529177 ZE(1)=-0.1 RIN(1)=3.0 $END'
for m in "dpcm|IEF=0|" "uxq|IEF=10|$ipcder"; do
  IFS='|' read -r tag pcm grd <<<"$m"
  name="one_$tag"
  deck "$name" GRADIENT "" "SOLVNT=WATER NESFP=1 $pcm" "$one"$'\n'"$grd" "${water[@]}"
  run "$name"
  grad "$name" | tail -n 6 >"$name.h"
  fdiff_fixed=1 fdiff "fd_$name" "" "SOLVNT=WATER NESFP=1 $pcm" "$one" "${water[@]}" | tail -n 6 >"fd_$name.h"
  compare "one sphere for three atoms, $pcm: the hydrogens" 2e-6 "$name.h" "fd_$name.h" 6
done

# An open shell: the UHF NH2 radical on the wide cavity, both methods; the solvent terms take the
# total density.
nh2=("N 7.0 0.0 0.1 -0.15" "H 1.0 0.0 1.5 1.1" "H 1.0 0.1 -1.45 1.2")
export SCFTYP=UHF
for m in "dpcm|IEF=0|" "uxq|IEF=10|$ipcder"; do
  IFS='|' read -r tag pcm grd <<<"$m"
  name="nh2_$tag"
  deck "$name" GRADIENT "MULT=2" "SOLVNT=WATER $pcm" "$wide"$'\n'"$grd" "${nh2[@]}"
  run "$name"
  grad "$name" >"$name.g"
  fdiff "fd_$name" "MULT=2" "SOLVNT=WATER $pcm" "$wide" "${nh2[@]}" >"fd_$name.g"
  compare "UHF NH2, wide cavity, $pcm: analytic against differences" 2e-5 "$name.g" "fd_$name.g"
done
unset SCFTYP
# Optimisations in water, D-PCM and UX(Q), on the three wide atomic spheres, from the geometry off
# its symmetry: they converge (8 steps each), the last energy is the energy in water at the
# located geometry (a single point there, 1e-8), and a restart from it takes one step.
minimum() {  # minimum NAME: the located geometry, in bohr, as atom lines
  awk '/EQUILIBRIUM GEOMETRY LOCATED/ { on = 1 } on && /^ [A-Z]+ +[0-9.]+ +-?[0-9.]+ +-?[0-9.]+ +-?[0-9.]+ *$/ { printf "%s %s %.10f %.10f %.10f\n", $1, $2, $3 / 0.52917724924, $4 / 0.52917724924, $5 / 0.52917724924; if (++n == 3) exit }' "$1.out"
}
for m in "dpcm|IEF=0|" "uxq|IEF=10|$ipcder"; do
  IFS='|' read -r tag pcm grd <<<"$m"
  name="opt_$tag"
  deck "$name" OPTIMIZE "" "SOLVNT=WATER $pcm" "$wide3"$'\n'"$grd"$'\n'' $STATPT NSTEP=30 $END' "${water[@]}"
  run "$name"
  grep -q "EQUILIBRIUM GEOMETRY LOCATED" "$name.out" || { echo "FAIL: $name: the optimisation did not converge"; fail=1; }
  mapfile -t located < <(minimum "$name")
  if [ "${#located[@]}" -ne 3 ]; then
    echo "FAIL: $name: no located geometry"; fail=1; continue
  fi
  deck "sp_$tag" ENERGY "" "SOLVNT=WATER $pcm MODPAR=2" "$wide3" "${located[@]}"
  run "sp_$tag"
  awk -v a="$(energy "$name")" -v b="$(energy "sp_$tag")" -v w="$name" 'BEGIN { d = a - b; if (d < 0) d = -d
    printf "%-66s diff %.1e\n", w ": last energy against the single point", d; exit (a != "" && b != "" && d <= 1e-8) ? 0 : 1 }' ||
    { echo "FAIL: $name: the last energy is not the energy at the located geometry"; fail=1; }
  deck "again_$tag" OPTIMIZE "" "SOLVNT=WATER $pcm" "$wide3"$'\n'"$grd"$'\n'' $STATPT NSTEP=30 $END' "${located[@]}"
  run "again_$tag"
  steps=$(grep -c "FINAL .* ENERGY IS" "again_$tag.out")
  echo "$name: restart from the located geometry: $steps energies"
  [ "$steps" = 1 ] || { echo "FAIL: $name: the restart took $steps steps"; fail=1; }
done

for ief in 10 3; do
  deck "uxq_np_$ief" GRADIENT "" "SOLVNT=WATER IEF=$ief" "$ipcder" "${water[@]}"
  run "uxq_np_$ief"
  cp "uxq_np_$ief.inp" "uxq_np2_$ief.inp"
  run "uxq_np2_$ief" 2
  grad "uxq_np_$ief" >"uxq_np_$ief.g"
  grad "uxq_np2_$ief" >"uxq_np2_$ief.g"
  compare "UX(Q), IEF=$ief: 1 and 2 processes" 1e-8 "uxq_np_$ief.g" "uxq_np2_$ief.g"
done
exit $fail
