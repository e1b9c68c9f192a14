#!/usr/bin/env bash
# pcm_gradient_identities.sh ROOT BUILD: the variable-tessera-number solvent gradient (IPCDER=2,
# C-PCM) has no peer program; it is checked against central differences (step 0.001 bohr) of
# korvid's own energies in solvent (SCF NCONV=10, $PCMITR THRES=1.0E-10, bohr geometries,
# RUNTYP=ENERGY with MODPAR=2, so that the energy in solvent is the only energy of the run):
#  - RHF/6-31G(d) water, off its symmetry, with RADII=SUAHF: the hydrogens get 0.01 A spheres
#    buried in the oxygen sphere, so the cavity is one sphere that moves rigidly with O and the
#    energy is smooth: every coordinate agrees to 5e-6 Eh/bohr for the iterative (IEF=-10) and the
#    stored (IEF=10) C-PCM, the iterative IEF-PCM (IEF=-3), and RKS B3LYP with IEF=-10 (NRAD=64
#    NLEB=194 on both sides: analytic and differences 1.2e-6 apart, 5.5e-7 on NRAD=96 NLEB=302,
#    2e-7 on NRAD=150 NLEB=974; a solvent term 0.1 % off moves them 3.5e-5 apart on either grid);
#  - the default cavity (one sphere an atom): the areas and points of the cut tesserae change with
#    the geometry and the method leaves that out, so a bent water (C-PCM and IEF-PCM) agrees to
#    1e-4 Eh/bohr and formaldehyde to 2e-4 (its differences, smooth and the same with a step of
#    0.0025 bohr, lie up to 1.5e-4 from the analytic values, on C and O along the C=O axis);
#  - with the cavitation, dispersion and repulsion energies (ICAV=1 IDISP=1) their forces are in
#    the gradient: the default cavity agrees to 1e-4 Eh/bohr (their own forces are differences of
#    1e-6 bohr on the coarse cavity of those terms);
#  - every gradient sums to zero over the atoms in each direction (1e-6);
#  - a dielectric of 1 (SOLVNT=INPUT EPS=1.0 RSOLV=1.385) leaves no charges and gives the
#    gas-phase gradient (1e-8);
#  - 1 and 2 processes give the same gradient (1e-8) for IEF=-10, 10 and -3;
#  - IPCDER=0 adds no solvent term: its gradient differs from the IPCDER=2 one.
#  - an RHF/6-31G(d) optimisation of water in water with the defaults converges, its final energy
#    lies below the energy in water at the gas-phase minimum, and an optimisation started at the
#    optimised geometry needs one step.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
. "$root/tests/decks/lib/pcm.sh"
. "$root/tests/decks/lib/pcm_gradient.sh"
deck_scratch pcmgrad
fail=0

# Water off its symmetry (no atom on a symmetry element).
water=("O 8.0 0.0 0.1 -0.188972598772" "H 1.0 0.0 1.417294490791 0.944862993861"
  "H 1.0 0.2 -1.417294490791 1.044862993861")

rigid=' $PCMCAV RADII=SUAHF $END'
b3lyp='DFTTYP=B3LYP'
grid=' $DFT NRAD=64 NLEB=194 $END'

# The rigid cavity: analytic against central differences.
for m in "iter|-10|" "stored|10|" "ief|-3|" "b3lyp|-10|$b3lyp"; do
  IFS='|' read -r tag ief words <<<"$m"
  groups=$rigid
  [ -n "$words" ] && groups="$rigid"$'\n'"$grid"
  deck "rigid_$tag" GRADIENT "$words" "SOLVNT=WATER IEF=$ief" "$groups" "${water[@]}"
  run "rigid_$tag"
  grad "rigid_$tag" >"rigid_$tag.g"
  fdiff "fd_$tag" "$words" "SOLVNT=WATER IEF=$ief" "$groups" "${water[@]}" >"fd_$tag.g"
  compare "rigid cavity, IEF=$ief $words: analytic against differences" 5e-6 "rigid_$tag.g" "fd_$tag.g"
  sums_zero "rigid_$tag"
done

# The default cavities: one sphere an atom.
deck default GRADIENT "" "SOLVNT=WATER" "" "${water[@]}"
run default
grad default >default.g
fdiff fd_default "" "SOLVNT=WATER" "" "${water[@]}" >fd_default.g
compare "default cavity: analytic against differences" 1e-4 default.g fd_default.g
sums_zero default
# The cavity derivatives are kept only for the gradients that take them (IPCDER=1).
if grep -q "ADDITIONAL MEMORY NEEDED TO SETUP GRADIENT RUN=" default.out; then
  echo "FAIL: default: the VTN gradient run keeps cavity derivatives"; fail=1
fi
deck default_ief GRADIENT "" "SOLVNT=WATER IEF=-3" "" "${water[@]}"
run default_ief
grad default_ief >default_ief.g
fdiff fd_default_ief "" "SOLVNT=WATER IEF=-3" "" "${water[@]}" >fd_default_ief.g
compare "default cavity, IEF=-3: analytic against differences" 1e-4 default_ief.g fd_default_ief.g
sums_zero default_ief
# The cavitation, dispersion and repulsion forces join the solvent gradient, as their energies
# join the energy in solvent.
deck nonel GRADIENT "" "SOLVNT=WATER ICAV=1 IDISP=1" "" "${water[@]}"
run nonel
grad nonel >nonel.g
fdiff fd_nonel "" "SOLVNT=WATER ICAV=1 IDISP=1" "" "${water[@]}" >fd_nonel.g
compare "ICAV=1 IDISP=1, default cavity: analytic against differences" 1e-4 nonel.g fd_nonel.g
h2co=("C 6.0 0.0 0.05 -1.13" "O 8.0 0.0 -0.02 1.15" "H 1.0 0.1 1.77 -2.22" "H 1.0 0.0 -1.76 -2.25")
deck h2co GRADIENT "" "SOLVNT=WATER" "" "${h2co[@]}"
run h2co
grad h2co >h2co.g
fdiff fd_h2co "" "SOLVNT=WATER" "" "${h2co[@]}" >fd_h2co.g
compare "formaldehyde, default cavity: analytic against differences" 2e-4 h2co.g fd_h2co.g 12
sums_zero h2co 12

# No dielectric: the gas-phase gradient.
deck eps1 GRADIENT "" "SOLVNT=INPUT EPS=1.0 RSOLV=1.385 IEF=-10" "" "${water[@]}"
deck gas GRADIENT "" "" "" "${water[@]}"
sed -i '/\$PCM /d; /\$PCMITR/d' gas.inp
run eps1
run gas
grad eps1 >eps1.g
grad gas >gas.g
compare "EPS=1 against the gas-phase gradient" 1e-8 eps1.g gas.g

# Processes. The one-process IEF=-3 run is default_ief's deck: that run is the reference.
for ief in -10 10 -3; do
  if [ "$ief" = -3 ]; then
    cp default_ief.out "np_$ief.out"
    sed "s/^PCM GRADIENT default_ief\$/PCM GRADIENT np_$ief/" default_ief.inp >"np2_$ief.inp"
  else
    deck "np_$ief" GRADIENT "" "SOLVNT=WATER IEF=$ief" "" "${water[@]}"
    run "np_$ief"
    cp "np_$ief.inp" "np2_$ief.inp"
  fi
  run "np2_$ief" 2
  grad "np_$ief" >"np_$ief.g"
  grad "np2_$ief" >"np2_$ief.g"
  compare "IEF=$ief: 1 and 2 processes" 1e-8 "np_$ief.g" "np2_$ief.g"
done

# IPCDER=0 adds no solvent term.
deck fixed GRADIENT "" "SOLVNT=WATER" ' $PCMGRD IPCDER=0 $END' "${water[@]}"
run fixed
grep -q "    FIXED-CAVITY APPROXIMATION" fixed.out || { echo "FAIL: IPCDER=0 label"; fail=1; }
grad fixed >fixed.g
if [ "$(wc -l <fixed.g)" -ne 9 ] || ! paste fixed.g default.g | awk '{ d = $1 - $2; if (d < 0) d = -d; if (d > m) m = d }
     END { printf "%-66s max diff %.1e\n", "IPCDER=0 against IPCDER=2", m; exit m > 1e-4 ? 0 : 1 }'; then
  echo "FAIL: IPCDER=0 gives the IPCDER=2 gradient"; fail=1
fi

# Optimisation in water from the gas-phase minimum.
deck gasopt OPTIMIZE "" "" "" "O 8.0 0.0 0.0 -0.13" "H 1.0 0.0 1.43 1.0" "H 1.0 0.0 -1.43 1.0"
sed -i '/\$PCM /d; /\$PCMITR/d' gasopt.inp
echo ' $STATPT NSTEP=30 OPTTOL=1.0E-5 $END' >>gasopt.inp
run gasopt
mapfile -t gmin < <(awk '/EQUILIBRIUM GEOMETRY LOCATED/ { on = 1 } on && /^ [A-Z]+ +[0-9.]+ +-?[0-9.]+ +-?[0-9.]+ +-?[0-9.]+ *$/ { printf "%s %s %.10f %.10f %.10f\n", $1, $2, $3 / 0.52917724924, $4 / 0.52917724924, $5 / 0.52917724924; if (++n == 3) exit }' gasopt.out)
if [ "${#gmin[@]}" -ne 3 ]; then
  echo "FAIL: no gas-phase minimum"; fail=1
else
  deck atgas ENERGY "" "SOLVNT=WATER MODPAR=2" "" "${gmin[@]}"
  run atgas
  deck solopt OPTIMIZE "" "SOLVNT=WATER" ' $STATPT NSTEP=30 $END' "${gmin[@]}"
  run solopt
  grep -q "EQUILIBRIUM GEOMETRY LOCATED" solopt.out || { echo "FAIL: the optimisation in water did not converge"; fail=1; }
  eg=$(energy atgas) es=$(energy solopt)
  awk -v a="$es" -v b="$eg" 'BEGIN { printf "%-66s %s < %s\n", "optimised energy in water below the one at the gas minimum", a, b; exit (a != "" && b != "" && a < b) ? 0 : 1 }' ||
    { echo "FAIL: the optimised energy in water is not lower"; fail=1; }
  mapfile -t smin < <(awk '/EQUILIBRIUM GEOMETRY LOCATED/ { on = 1 } on && /^ [A-Z]+ +[0-9.]+ +-?[0-9.]+ +-?[0-9.]+ +-?[0-9.]+ *$/ { printf "%s %s %.10f %.10f %.10f\n", $1, $2, $3 / 0.52917724924, $4 / 0.52917724924, $5 / 0.52917724924; if (++n == 3) exit }' solopt.out)
  deck again OPTIMIZE "" "SOLVNT=WATER" ' $STATPT NSTEP=30 $END' "${smin[@]}"
  run again
  steps=$(grep -c "FINAL .* ENERGY IS" again.out)
  echo "restart from the optimised geometry: $steps energies"
  [ "$steps" = 1 ] || { echo "FAIL: the restart from the optimised geometry took $steps steps"; fail=1; }
fi
exit $fail
