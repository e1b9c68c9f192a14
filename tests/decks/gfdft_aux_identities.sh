#!/usr/bin/env bash
# gfdft_aux_identities.sh ROOT BUILD: grid-free DFT with an auxiliary basis has no peer program, so
# its runs are checked against each other. Water (RHF) with SLATER, SVWN, BLYP and B3LYP at AUX1
# and AUX3 converges and the singlet UHF gives the RHF energy; OH (UHF, damped where the plain
# run oscillates) converges with all four; AUX2 = AUX3 (the same set); C1 = C2v; stored = DIRSCF;
# 1 = 4 processes. The orthonormalised auxiliary columns of the nearly dependent combined basis
# have coefficients up to about 1e3, so the density operator in that basis carries the rounding
# of the atomic-orbital blocks magnified a million times (their cuts are divided by that
# magnification, see gf_magnification); this leaves a noise in
# the energy that grows with the near-dependence and with the gradient corrections: about 1e-9 for local
# functionals, 1e-8 (AUX1) to 1e-7 (AUX3) with gradient corrections; the tolerances follow it,
# and the OH runs converge the density to 1e-6.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
. "$root/tests/decks/lib/gfdft.sh"
deck_scratch gfaux
fail=0

# deck NAME SCFTYP MULT DFTTYP AUXFUN SCFEXTRA GEOMETRY(water-c2v|water-c1|oh)
deck() {
  local name=$1 scftyp=$2 mult=$3 word=$4 aux=$5 scf=$6 geom=$7
  {
    echo " \$CONTRL SCFTYP=$scftyp MULT=$mult RUNTYP=ENERGY DFTTYP=$word UNITS=BOHR \$END"
    echo " \$BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 \$END"
    echo " \$SCF NCONV=7 $scf \$END"
    echo " \$DFT METHOD=GRIDFREE AUXFUN=$aux \$END"
    echo " \$DATA"
    echo "GRID-FREE $word $aux"
    case $geom in
      water-c2v) printf 'CNV 2\n\nO 8.0 0.0 0.0 -0.1889725987721868\nH 1.0 0.0 1.417294490791401 0.9448629938609339\n' ;;
      water-c1) printf 'C1\nO 8.0 0.0 0.0 -0.1889725987721868\nH 1.0 0.0 1.417294490791401 0.9448629938609339\nH 1.0 0.0 -1.417294490791401 0.9448629938609339\n' ;;
      oh) printf 'CNV 4\n\nO 8.0 0.0 0.0 0.0\nH 1.0 0.0 0.0 1.8344\n' ;;
    esac
    echo " \$END"
  } >"$name.inp"
}

for aux in AUX1 AUX3; do
  for w in SLATER SVWN BLYP B3LYP; do
    tol=1e-9
    [ $aux = AUX3 ] && tol=5e-9
    conv=""
    # The gradient-corrected functionals leave about 5e-8 of noise in the AUX3 energy (floored
    # density eigenvalues of the nearly dependent combined basis): the density can settle only to
    # NCONV=6 there.
    case $w in BLYP|B3LYP) tol=2e-8; [ $aux = AUX3 ] && tol=1e-7 conv="NCONV=6" ;; esac
    deck "rhf_${w}_$aux" RHF 1 $w $aux "$conv" water-c2v
    deck "uhf_${w}_$aux" UHF 1 $w $aux "$conv" water-c2v
    run "rhf_${w}_$aux"
    run "uhf_${w}_$aux"
    same "rhf_${w}_$aux" "uhf_${w}_$aux" $tol "$w $aux: singlet UHF = RHF"
    # VWN's spin polarisation divides by the total density: an inverse taken down to its 1e-10
    # eigenvalues (diffuse auxiliary functions) kept OH with SVWN and with B3LYP at AUX3 from
    # converging; it stops at the 1.0E-9 floor now.
    # The UHF driver leaves DIIS after small energy rises and may then oscillate; a damped
    # run takes over, as in gfdft_identities.sh.
    deck "oh_${w}_$aux" UHF 2 $w $aux "NCONV=6" oh
    deck "ohd_${w}_$aux" UHF 2 $w $aux "NCONV=6 DAMP=.T." oh
    if ! converged "oh_${w}_$aux"; then
      cp "ohd_${w}_$aux.inp" "oh_${w}_$aux.inp"
      run "oh_${w}_$aux"
    fi
  done
done

deck aux2 RHF 1 SLATER AUX2 "" water-c2v
run aux2
same aux2 rhf_SLATER_AUX3 1e-10 "AUX2 = AUX3"
# The C1 run converges more slowly, and the grid-free energy (whose potential is not its exact
# derivative) is first order in the density error: at NCONV=7 the C1 AUX1 run stopped 7.5e-9 above
# its converged value (NCONV=9: within 2e-10 of C2v), so AUX1 takes NCONV=8, which both AUX sets'
# C1 runs meet within 3e-9 with AVX2 BLAS kernels; AUX3 reaches no tighter density than 1e-7 in C1
# (its noise floor). Near that density the C1 AUX1 iterations wander by up to 9e-9 about the converged
# energy (density changes of 1e-8, DIIS errors of 1e-7: the magnified rounding of the density
# operator), and where the run stops in that band follows the BLAS kernel: with OpenBLAS's
# Sandybridge kernels it stopped 9.1e-9 from C2v, so AUX1 C1 is held to 1.5e-8 of C2v (AUX3 to 5e-9,
# its runs meet within 3e-10 on every kernel tried); NCONV=9 is not
# reached there in 30 iterations.
for aux in AUX1 AUX3; do
  tol=1.5e-8 c1conv="NCONV=8"
  [ $aux = AUX3 ] && tol=5e-9 c1conv=""
  deck "c1_$aux" RHF 1 SLATER $aux "$c1conv" water-c1
  deck "direct_$aux" RHF 1 SLATER $aux "DIRSCF=.T." water-c2v
  cp "rhf_SLATER_$aux.inp" "np4_$aux.inp"
  run "c1_$aux"
  run "direct_$aux"
  run "np4_$aux" 4
  same "rhf_SLATER_$aux" "c1_$aux" $tol "SLATER $aux: C2v = C1"
  same "rhf_SLATER_$aux" "direct_$aux" 1e-9 "SLATER $aux: stored = DIRSCF"
  same "rhf_SLATER_$aux" "np4_$aux" 2e-10 "SLATER $aux: 1 = 4 processes"
done
cp oh_B3LYP_AUX1.inp oh_np4.inp
run oh_np4 4
same oh_B3LYP_AUX1 oh_np4 1e-7 "OH B3LYP AUX1: 1 = 4 processes"
exit $fail
