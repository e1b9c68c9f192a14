#!/usr/bin/env bash
# elg_dft_chain.sh ROOT BUILD: Kohn-Sham elongation chains, one job in one scratch directory per
# chain, each step beside the conventional run of the same chain (no $ELG) with the same grid.
# H2 units along z (bond 1.4 bohr), bohr input, 6-31G.
# - R-B3LYP, units 5.0 bohr apart, grown from (H2)3 (NATM=2) by two steps: step 1 is the
#   conventional energy (1e-9). There freezing region A's orbitals costs energy, and steps 2 and 3
#   lie above the conventional run by what an independent build of the same frozen-orbital
#   Kohn-Sham SCF gives (bench/elongation_frozen_reference.py 5.0 6-31g b3lyp5: psi4 1.3.2
#   integrals and exchange-correlation on its own grid, numpy SCF; B3LYP with VWN5 as korvid's):
#   +2.708576e-4 and +7.347008e-4 Eh, to 5e-9 (the grids' errors cancel in the differences; measured
#   +2.708579e-4, +7.347016e-4). A missing or double exchange-correlation term, or one built from
#   another density than the frozen and active orbitals', moves these by far more.
# - R-BLYP (no exact exchange), units 8.0 bohr apart, where region A does not reach region B and
#   freezing it costs nothing (a 50 x 194 grid here and in the conventional runs): step 2 equals
#   the conventional energy to 1e-8; grown on 4 processes it gives the energies of 1 process to
#   1e-9.
# - U-B3LYP: an H atom 8.0 bohr before the H2 units (MULT=2, NASPIN=1, the radical in region A,
#   which freezes 2 alpha and 1 beta orbitals in step 2), grown from H(H2)3 by one step; RO-B3LYP,
#   which freezes only doubly occupied orbitals: the H atom in the place of the third unit, the
#   later units 8.0 bohr further on (region B holds it in both steps). UKS equals the conventional
#   run to 1e-8 (measured +1.4e-9, on a 50 x 194 grid on both sides as on the default 96 x 302);
#   ROKS lies above it by at most 1e-6 (measured +2.8e-8; ROHF on the same chain +8e-9, where UHF
#   gives +0: the ROHF frozen set, not the DFT terms).
#   The first iteration of the ROKS step moves the density by less than 0.1 (1.7 when region B's
#   singly occupied orbital started doubly occupied and the new unit's vector singly).
# - The singlets of the 5-bohr chain with U-B3LYP and RO-B3LYP, two steps: the R-B3LYP steps'
#   energies to 1e-9 (both spins' exchange-correlation matrices through the open-shell drivers).
# - A TDDFT gradient of a later step is refused (grid-free steps: elg_gridfree_chain.sh).
# - The gradient of a later R-B3LYP step (STO-3G, 5.0 bohr, a 75 x 590 grid, CONV=1e-7): on the
#   new unit's atoms the derivative of the step's own energy from its values at +-2e-3 and
#   +-4e-3 bohr (lib/fdiff.sh) to 6e-7 (measured 3.2e-7 and -3.1e-7, as the conventional B3LYP
#   gradient of (H2)4 on this grid, 3.0e-7 and -3.1e-7, and 3.7e-7 on 96 x 590 and 150 x 974;
#   1.52e-6 on atom 7 without the multipliers that hold the active occupied orbitals orthogonal
#   to region A's vacant ones).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
. "$root/tests/decks/lib/fdiff.sh"
deck_scratch elg-dft-chain
bad=0
final() { awk '/FINAL (R|U|RO)-[A-Z0-9]+ ENERGY IS/ {e = $5} END {print e}' "$1"; }
. "$root/tests/decks/lib/within.sh"
diff_of() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "") print ""; else printf "%.12f", a - b }'; }
# chain UNITS NELONG NATM SPACING SCFTYP DFTTYP RADICAL BASIS [RUNTYP [ATOM DZ]]: atom ATOM moved
# by DZ bohr along z; RADICAL 1 an H atom before the units (NASPIN=1), 2 one in the place of the
# third unit (NASPIN=0)
chain() {
  local grp="GBASIS=N31 NGAUSS=6" mult="" k a=0 o z at
  [ "$8" = STO ] && grp="GBASIS=STO NGAUSS=3"
  [ "$7" != 0 ] && mult=" MULT=2"
  printf ' $CONTRL SCFTYP=%s DFTTYP=%s%s RUNTYP=%s UNITS=BOHR $END\n' "$5" "$6" "$mult" "${9:-ENERGY}"
  # The STO-3G gradient chain: CONV=1e-7 gives its gradients and energies of 1e-10 to the digits.
  local conv=1.0E-10
  [ "$8" = STO ] && conv=1.0E-7
  printf ' $BASIS %s $END\n $SCF CONV=%s $END\n' "$grp" "$conv"
  [ -n "${GRID:-}" ] && printf ' $DFT NRAD=%s NLEB=%s $END\n' $GRID
  [ "$2" != 0 ] && printf ' $ELG NELONG=%s NATM=%s NASPIN=%s $END\n' "$2" "$3" $(($7 == 1))
  printf ' $DATA\nCHAIN\nC1\n'
  [ "$7" = 1 ] && printf 'H 1.0 0.0 0.0 -%d.0\n' "$4"
  for ((k = 0; k < $1; k++)); do
    at=$k
    if [ "$7" = 2 ] && [ $k -ge 2 ]; then
      at=$((k + 1))
      [ $k = 2 ] && printf 'H 1.0 0.0 0.0 %d.0\n' $((2 * $4))
    fi
    for o in 0 1.4; do
      a=$((a + 1))
      z=$(awk -v k=$at -v o=$o -v a=$a -v s="$4" -v t="${10:-0}" -v d="${11:-0}" \
        'BEGIN { printf "%.6f", s * k + o + (a == t ? d : 0) }')
      printf 'H 1.0 0.0 0.0 %s\n' "$z"
    done
  done
  printf ' $END\n'
}
run() {  # run DIR NPROC: DIR/chain.inp with DIR's scratch directory
  ( cd "$1" && KORVID_SCRATCH=$work/$1/scr "$root/korvid-run" chain.inp "$2" >"$3" 2>&1 ) ||
    { echo "FAIL: $1 ($3) ended with an error"; grep -E "ERROR|NOT AVAILABLE|STOP" "$1/$3" | head -3; bad=1; }
}
conv() {  # conv DIR NAME ARGS...: the conventional run of the chain, no scratch directory kept
  local d=$1 n=$2
  shift 2
  mkdir -p "$d/conv" && chain "$@" >"$d/conv/$n.inp"
  ( cd "$d/conv" && env -u KORVID_SCRATCH "$root/korvid-run" "$n.inp" 1 >"$n.out" 2>&1 ) ||
    { echo "FAIL: conventional $d $n"; bad=1; }
}
# grow DIR NPROC STEPS FIRST SPACING SCFTYP DFTTYP RADICAL [NOCONV]: the chain grown from FIRST
# units, its steps DIR/stepK.out, the conventional runs (on one process, without NOCONV)
# DIR/conv/stepK.out.
grow() {
  local d=$1 np=$2 steps=$3 first=$4 sp=$5 scf=$6 dft=$7 rad=$8 step units mode natm
  mkdir -p "$work/$d/scr"
  for ((step = 1; step <= steps; step++)); do
    units=$((first + step - 1)) mode=3
    natm=$((2 * (units - 2) + (rad == 1)))
    [ $step = 1 ] && mode=2
    chain $units $mode $natm $sp $scf $dft $rad N31 >"$work/$d/chain.inp"
    run "$d" "$np" step$step.out
    [ "$np" = 1 ] && [ -z "${9:-}" ] && conv "$d" step$step $units 0 0 $sp $scf $dft $rad N31
  done
}
cd "$work" || exit 2
# The gradient of step 2, and the step's energy with a new atom moved, each on a copy of step 1's files.
gradient_chain() {
  local GRID="75 590"
  mkdir -p grad/s1
  chain 3 2 2 5 RHF B3LYP 0 STO >grad/s1/chain.inp
  ( cd grad/s1 && KORVID_SCRATCH=$work/grad/s1/scr "$root/korvid-run" chain.inp 1 >out 2>&1 ) ||
    { echo "FAIL: gradient chain, step 1"; bad=1; return; }
  step2 g GRADIENT
  # An excited state's gradient of the step: the step's Lagrangian is its SCF's alone, with no
  # place for the excitation's relaxed density, so the run stops (given the memory, it used to
  # print a gradient without the excitation's share of the energy-weighted density).
  mkdir -p grad/td && cp -r grad/s1/scr grad/td/scr
  { printf ' $SYSTEM MWORDS=20 $END\n'; chain 4 3 4 5 RHF B3LYP 0 STO GRADIENT |
    sed 's/ RUNTYP=GRADIENT/ TDDFT=EXCITE RUNTYP=GRADIENT/'; } >grad/td/chain.inp
  if ( cd grad/td && KORVID_SCRATCH=$work/grad/td/scr "$root/korvid-run" chain.inp 1 >out 2>&1 ); then
    echo "FAIL: the TDDFT gradient of a later step ended as if done"; bad=1
  fi
  grep -qxF " ITS FROZEN REGION-A ORBITALS SOLVE NO MP2, EXCITED-STATE OR MULTI-CONFIGURATION EQUATIONS." grad/td/out ||
    { echo "FAIL: the TDDFT gradient of a later step did not stop on its message"; bad=1; }
  local a h
  for a in 7 8; do
    for h in 0.002 0.004; do step2 p$a-$h ENERGY $a $h & step2 m$a-$h ENERGY $a -$h & done
  done
  wait
}
step2() {  # step2 NAME RUNTYP [ATOM DZ]
  mkdir -p grad/$1 && cp -r grad/s1/scr grad/$1/scr
  chain 4 3 4 5 RHF B3LYP 0 STO $2 "${3:-0}" "${4:-0}" >grad/$1/chain.inp
  ( cd grad/$1 && KORVID_SCRATCH=$work/grad/$1/scr "$root/korvid-run" chain.inp 1 >out 2>&1 ) ||
    { echo "FAIL: gradient chain $1"; bad=1; }
}
# The chains need nothing of one another: they grow side by side, each in its own directory and
# job, and the checks below read them once all have ended.
pids=()
beside() { ( bad=0; "$@"; exit $bad ) & pids+=($!); }
# The chains checked only against runs of their own on a 50 x 194 grid; the R-B3LYP chain (against
# the independent build) and the singlets (against it) on the default grid.
blyp_chains() { local GRID="50 194"; grow blyp 1 2 3 8 RHF BLYP 0; grow blyp4 4 2 3 8 RHF BLYP 0 noconv; }
open_chains() { local GRID="50 194"; grow UHF 1 2 3 8 UHF B3LYP 1; grow ROHF 1 2 3 8 ROHF B3LYP 2; }
singlets() { local scf; for scf in UHF ROHF; do grow s$scf 1 2 3 5 $scf B3LYP 0 noconv; done; }
beside grow b3lyp 1 3 3 5 RHF B3LYP 0
beside blyp_chains
beside open_chains
beside singlets
beside gradient_chain
for p in "${pids[@]}"; do wait "$p" || bad=1; done

declare -A excess=([2]=2.708576e-4 [3]=7.347008e-4)
within "R-B3LYP step 1 (H2)3" "$(final b3lyp/step1.out)" "$(final b3lyp/conv/step1.out)" 1e-9 1e-9
for s in 2 3; do
  within "R-B3LYP step $s, excess over the conventional run" \
    "$(diff_of "$(final b3lyp/step$s.out)" "$(final b3lyp/conv/step$s.out)")" "${excess[$s]}" 5e-9 5e-9
done
grep -q "TOTAL ELECTRON NUMBER             = *9.99999" b3lyp/step3.out ||
  grep -q "TOTAL ELECTRON NUMBER             = *10.0000" b3lyp/step3.out ||
  { echo "R-B3LYP step 3: the grid does not hold 10 electrons"; bad=1; }

within "R-BLYP step 1 (H2)3" "$(final blyp/step1.out)" "$(final blyp/conv/step1.out)" 1e-9 1e-9
within "R-BLYP step 2 (H2)4, 8 bohr apart" "$(final blyp/step2.out)" "$(final blyp/conv/step2.out)" 1e-8 1e-8
for s in 1 2; do
  within "R-BLYP step $s, 4 processes against 1" "$(final blyp4/step$s.out)" "$(final blyp/step$s.out)" 1e-9 1e-9
done

for scf in UHF ROHF; do
  within "$scf B3LYP step 1" "$(final $scf/step1.out)" "$(final $scf/conv/step1.out)" 1e-9 1e-9
done
within "UHF B3LYP step 2, 8 bohr apart" "$(final UHF/step2.out)" "$(final UHF/conv/step2.out)" 1e-8 1e-8
within "ROHF B3LYP step 2, 8 bohr apart" "$(final ROHF/step2.out)" "$(final ROHF/conv/step2.out)" 1e-8 1e-6
# The first ROKS operator takes its open space from the starting columns: region B's radical
# must start there, not the new unit's vector (which moved the density by 1.7 in iteration 1).
awk '/NWA,NWM,NAAO/ {getline; exit !($1 == 1 && $5 + 0 < 0.1)}' ROHF/step2.out ||
  { echo "ROHF B3LYP step 2: the first iteration moves the density by more than 0.1"; bad=1; }
# The singlets of the 5-bohr chain, where the frozen set costs energy: the R-B3LYP steps' energies.
for scf in UHF ROHF; do
  for s in 1 2; do
    within "$scf B3LYP singlet step $s against R-B3LYP" "$(final s$scf/step$s.out)" "$(final b3lyp/step$s.out)" 1e-9 1e-9
  done
done
grep -qxF " REGION A:           2              1" UHF/step2.out ||
  { echo "UHF step 2: region A does not freeze 2 alpha and 1 beta orbitals"; bad=1; }

# The gradient of step 2 against the derivative of the step's energy (a failed energy run leaves
# no energy, and the check of its atom fails).
for a in 7 8; do
  fd=$(fd4 0.002 "$(final grad/p$a-0.002/out)" "$(final grad/m$a-0.002/out)" "$(final grad/p$a-0.004/out)" \
    "$(final grad/m$a-0.004/out)")
  g=$(awk -v a=$a '/GRADIENT OF THE ENERGY/ {on = 1} on && $1 == a && $2 == "H" {print $5; exit}' grad/g/out)
  within "R-B3LYP step 2 gradient of atom $a against the differences of the energy" "$g" "$fd" 6e-7 6e-7
done
exit $bad
