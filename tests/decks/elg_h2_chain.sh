#!/usr/bin/env bash
# elg_h2_chain.sh ROOT BUILD NPROC: H2 chains along z (bond 1.4 bohr) grown the way a user grows
# them: three runs of one job name in one scratch directory, nothing else; beside each step the
# conventional RHF of the same chain (no $ELG) in a directory of its own.
# - Step 1, (H2)3 with NATM=2 (NELONG=2): the ordinary RHF energy of (H2)3 to 1e-9, the
#   localisation lines, a region report of 1 + 2 occupied orbitals and a unitary localisation.
# - Step 2, (H2)4 with NATM=4, and step 3, (H2)5 with NATM=6 (NELONG=3): a FINAL RHF ENERGY not
#   below the conventional RHF of the same chain by more than 1e-8 and above it by at most 1e-5
#   (frozen orbitals can only raise the energy); the step counter reads 2 and 3.
# STO-3G with units 5.0 bohr apart: the README's example decks (examples/h2_chain_step1.inp,
# examples/h2_chain/step2.inp and step3.inp). 6-31G with units 8.0 bohr apart: at 5.0 bohr the diffuse
# vacant orbitals of region A keep a third of their weight on region B and the frozen vacant
# space costs 3e-4 Eh in step 2 (8.7e-4 in step 3); at 8.0 bohr the steps lie within 2e-9.
# 6-31G with units 5.0 bohr apart (N31W, the issue's chain) pins the frozen set itself: there each later
# step lies above the conventional RHF by what freezing region A's RAO-LMOs costs, and that excess
# must be the one an independent build of the same frozen-orbital SCF gives (bench/
# elongation_frozen_reference.py: psi4 1.3.2 integrals, Cartesian 6-31G, bohr; numpy SCF to 1e-12,
# localisation and frozen set as korvid's): +3.180268e-4 Eh in step 2, +8.724679e-4 in step 3, to 5e-9.
# A fault in the localisation, the frozen set or the active-space SCF moves these excesses; at
# 8.0 bohr the frozen set costs nothing and could not show one.
# With NPROC > 1 the same chain is also grown on one process in a scratch directory of its own:
# every step's energy agrees to 1e-9, and every process keeps its own copy of ELGDAT and ELGVEC.
# The conventional STO-3G energies equal psi4 1.3.2 RHF (scf_type pk, Cartesian, bohr, e/d
# convergence 1e-12/1e-10) to 1e-9: (H2)3 -3.345128569703, (H2)4 -4.459335671558,
# (H2)5 -5.573542658695.
set -uo pipefail
root=$1 build=$2 np=${3:-1}
. "$root/tests/decks/lib/deck.sh"
deck_scratch elg-h2-chain
declare -A excess=([2]=3.180268e-4 [3]=8.724679e-4)
declare -A psi4=([3]=-3.345128569703 [4]=-4.459335671558 [5]=-5.573542658695)
chain() {  # chain BASIS-GROUP UNITS NELONG NATM SPACING
  printf ' $CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR $END\n $BASIS %s $END\n $SCF CONV=1.0E-10 $END\n' "$1"
  printf ' $ELG NELONG=%s NATM=%s $END\n $DATA\n(H2)%s CHAIN\nC1\n' "$3" "$4" "$2"
  local k
  for ((k = 0; k < $2; k++)); do printf 'H 1.0 0.0 0.0 %d.0\nH 1.0 0.0 0.0 %d.4\n' $(($5 * k)) $(($5 * k + 1)); done
  printf ' $END\n'
}
bad=0
final() { awk '/FINAL RHF ENERGY IS/ {print $5; exit}' "$1"; }
. "$root/tests/decks/lib/within.sh"
for basis in STO N31 N31W; do
  group="GBASIS=STO NGAUSS=3" spacing=5
  [ $basis = N31 ] && group="GBASIS=N31 NGAUSS=6" spacing=8
  [ $basis = N31W ] && group="GBASIS=N31 NGAUSS=6" spacing=5
  export KORVID_SCRATCH=$work/scr-$basis
  mkdir -p "$KORVID_SCRATCH" "$work/$basis"
  cd "$work/$basis" || exit 2
  for step in 1 2 3; do
    units=$((step + 2)) natm=$((2 * step)) mode=3
    [ $step = 1 ] && mode=2
    # The STO-3G chain is the README's: its three example decks as they are.
    if [ $basis = STO ]; then
      ex=$root/examples/h2_chain/step$step.inp
      [ $step = 1 ] && ex=$root/examples/h2_chain_step1.inp
      cp "$ex" chain.inp || exit 2
    else
      chain "$group" $units $mode $natm $spacing >chain.inp
    fi
    mkdir -p conv$step
    chain "$group" $units 0 0 $spacing >conv$step/conv.inp
    ( cd conv$step && env -u KORVID_SCRATCH "$root/korvid-run" conv.inp 1 >conv.out 2>&1 ) ||
      { echo "FAIL: $basis conventional (H2)$units"; exit 1; }
    ref=$(final conv$step/conv.out)
    [ $basis = STO ] && within "$basis conventional (H2)$units against psi4" "$ref" "${psi4[$units]}" 2e-9 2e-9
    "$root/korvid-run" chain.inp "$np" >step$step.out 2>&1
    rc=$?
    if [ $rc -ne 0 ]; then
      echo "FAIL: $basis step $step ended with status $rc"
      grep -E "ERROR|NOT AVAILABLE|STOP|SHORT|MISSING" step$step.out | head -3
      exit 1
    fi
    e=$(final step$step.out)
    if [ "$np" -gt 1 ]; then
      mkdir -p one && cp chain.inp one/
      ( cd one && KORVID_SCRATCH=$work/scr1-$basis "$root/korvid-run" chain.inp 1 >step$step.out 2>&1 ) ||
        { echo "FAIL: $basis step $step on one process"; exit 1; }
      within "$basis step $step, $np processes against one" "$e" "$(final one/step$step.out)" 1e-9 1e-9
      for ((p = 1; p < np; p++)); do
        for f in F71e F75e; do
          [ -s "$KORVID_SCRATCH/chain.$f.$(printf %03d $p)" ] || { echo "$basis: process $p has no $f copy"; bad=1; }
        done
      done
    fi
    if [ $step = 1 ]; then
      within "$basis step 1 (H2)3" "$e" "$ref" 1e-9 1e-9
      for l in " STARTING LOCALIZATIONS FOR ELONGATION" " ....DONE WITH ELONGATION METHOD LOCALIZATION..." \
               " REGION A:           1              1" " REGION B:           2              2" \
               " NUMBER OF ELONGATION STEPS:    1"; do
        grep -qxF -- "$l" step1.out || { echo "$basis step 1: no line [$l]"; bad=1; }
      done
    else
      if [ $basis = N31W ]; then
        within "$basis step $step (H2)$units, excess over conventional RHF" \
          "$(awk -v g="$e" -v r="$ref" 'BEGIN { printf "%.12f", g - r }')" "${excess[$step]}" 5e-9 5e-9
      else
        within "$basis step $step (H2)$units" "$e" "$ref" 1e-8 1e-5
      fi
      grep -qxF " NUMBER OF ELONGATION STEPS:    $step" step$step.out ||
        { echo "$basis step $step: the step counter does not read $step"; bad=1; }
    fi
    # Every localisation was a unitary transformation of its space.
    awk '/AVERAGE DIFFERENCE:/ { if ($3 + 0 > 1e-10) { print FILENAME ": average difference " $3; exit 1 } }' \
      step$step.out || bad=1
  done
  cd "$work" || exit 2
done
exit $bad
