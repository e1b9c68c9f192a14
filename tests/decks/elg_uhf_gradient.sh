#!/usr/bin/env bash
# elg_uhf_gradient.sh ROOT BUILD: the UHF gradient of a later elongation step, on an uncut and on a
# cut chain. Each "derivative" is that of an energy from its values at +-2e-3 and +-4e-3 bohr
# (lib/fdiff.sh, no h^2 term, rounding 4e-8).
# - An H atom 5 bohr before STO-3G H2 units (bond 1.4 bohr, units 5 bohr apart), doublet, the
#   radical frozen in region A (NASPIN=1: one alpha orbital more than beta frozen), grown from
#   H(H2)3 (NATM=3) to H(H2)4 (NATM=5): on the new unit's atoms (8, 9) the gradient is the
#   derivative of the step's energy to 1e-7 (-2.2e-8, 2.3e-8 when written; 7.1e-7 and 2.6e-7
#   without the multipliers that hold the active occupied orbitals orthogonal to region A's
#   vacant ones); four processes give the same gradient (1e-9).
# - A singlet UHF chain of H2 units gives the RHF step's gradient on every atom (1e-8).
# - On a cut chain (the doublet chain with NCT=1 cuts H and the first unit, the radical, in its
#   third step; step 4's deck leaves them out, MULT=1, while the fragment's alpha and beta
#   densities differ) the gradient is that of the whole chain's energy ("ELONGATION ROHF/UHF
#   TOTAL ENERGY"): on the new unit (atoms 9, 10) the derivative of that energy to 1e-7 (-1.2e-9,
#   9e-10 when written; 7.2e-7 without the multipliers), on the active atoms 7-10 the uncut
#   step's gradient to 1e-7 (2e-9 when written), the same on four processes (1e-9); its
#   optimisation with the carried atoms held takes the uncut step's path (the last energies with
#   all their digits, 1e-8; -1e-9 when written).
# - The ROHF step of the doublet (the same Lagrangian with the ROHF densities): on atoms 8 and 9
#   the derivative of its energy to 1e-7 (8e-10, -5e-9 when written; 7.4e-7 and 2.4e-7 without
#   the multipliers), four processes the same (1e-9); the singlet ROHF step gives the RHF step's
#   gradient on every atom (1e-8).
# - The Kohn-Sham UHF and ROHF steps (B3LYP) of the doublet: on atoms 8 and 9 the derivative of
#   their energies to 6e-7 on a 75 x 590 grid, CONV=1e-7 (UKS 3.45e-7, -3.41e-7, ROKS 3.0e-7,
#   -3.0e-7 when written: the conventional U- and RO-B3LYP gradients of H(H2)4 are 3.1e-7 to
#   3.5e-7 off on this grid too, and the conventional R-B3LYP one of (H2)4 3.7e-7 on 96 x 590
#   and 150 x 974; UKS without the multipliers 1.55e-6 on atom 8, ROKS refused before); on a 30 x 110
#   grid four processes the same (1e-9) and the singlets the R-B3LYP step's gradient on every
#   atom (1e-8) (all equal to the printed digits there).
# - ROHF on a cut chain, the gradient of the whole chain's energy with the fragment's nuclei and
#   frozen alpha and beta densities held: (1) the doublet above with NCT=1, its radical's unit cut
#   in step 3 (a closed-shell step 4, MULT=1, beside a fragment whose two spin densities differ):
#   on the new unit (atoms 9, 10) the derivative of the whole chain's energy to 1e-7 (-9e-10,
#   9e-10 when written; 4.7e-7 and 4.9e-7 without the multipliers), on the
#   active atoms 7-10 the uncut step's gradient to 1e-7 (5e-9), two processes the same (1e-9);
#   (2) the radical at the growing end (H2 units and a lone H 5 bohr after the last, MULT=2,
#   NASPIN=0; the first unit cut in step 3, step 4 an open shell beside a closed-shell fragment):
#   on the new unit (atoms 10, 11) the derivative to 1e-7 (-3e-10, -7e-10; 5.9e-7 and 1e-8
#   without the multipliers), on atoms 7-11 the uncut step's to 1e-7
#   (1.3e-8). Taking the fragment's alpha density for its beta one moves atom 9 of (1) from
#   -0.03262 to -0.01880.
# - A saddle search (SADPOINT, the Hessian from the gradients) on the cut chain of (2), the new unit
#   placed to make H3 with the lone H of step 3: the uncut step's path to the same saddle (below).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
. "$root/tests/decks/lib/fdiff.sh"
deck_scratch elg-uhf-gradient
bad=0
chain() {  # chain SCFTYP MULT RADICAL UNITS NELONG NATM NCT RUNTYP FIRST [ATOM DZ]; DFT, GRID, CONV
  printf ' $CONTRL SCFTYP=%s MULT=%s RUNTYP=%s MAXIT=200 UNITS=BOHR\n  %s $END\n' "$1" "$2" "$8" "${DFT:+DFTTYP=$DFT}"
  printf ' $BASIS GBASIS=STO NGAUSS=3 $END\n $SCF CONV=%s $END\n' "${CONV:-1.0E-11}"
  [ -n "${DFT:-}" ] && printf ' $DFT NRAD=%s NLEB=%s $END\n' $GRID
  printf ' $ELG NELONG=%s NATM=%s NASPIN=%s NCT=%s $END\n' "$5" "$6" "$3" "$7"
  printf ' $DATA\nCHAIN\nC1\n'
  local a=0 k o z
  if [ "$3" = 1 ] && [ "$9" = 0 ]; then
    a=1
    printf 'H 1.0 0.0 0.0 %s\n' $(awk -v t="${10:-0}" -v d="${11:-0}" 'BEGIN { printf "%.6f", -5 + (t == 1 ? d : 0) }')
  fi
  for ((k = $9; k < $4; k++)); do
    for o in 0 1.4; do
      a=$((a + 1))
      z=$(awk -v k=$k -v o=$o -v a=$a -v t="${10:-0}" -v d="${11:-0}" 'BEGIN { printf "%.6f", 5 * k + o + (a == t ? d : 0) }')
      printf 'H 1.0 0.0 0.0 %s\n' "$z"
    done
  done
  # TAIL=1: a lone H atom 5 bohr after the last unit (the radical at the growing end).
  if [ -n "${TAIL:-}" ]; then
    a=$((a + 1))
    printf 'H 1.0 0.0 0.0 %s\n' $(awk -v u=$4 -v a=$a -v t="${10:-0}" -v d="${11:-0}" 'BEGIN { printf "%.6f", 5 * u + (a == t ? d : 0) }')
  fi
  printf ' $END\n'
}
final() { awk '/FINAL (RHF|UHF|ROHF|R-B3LYP|U-B3LYP|RO-B3LYP) ENERGY IS/ {print $5; exit}' "$1"; }
gz() { awk -v a=$2 '/GRADIENT OF THE ENERGY/ {on = 1} on && $1 == a && $2 == "H" && NF == 5 {print $5; exit}' "$1"; }
same() {  # same WHAT A B TOL
  [ -n "$2" ] && [ -n "$3" ] || { echo "$1: missing value ($2 / $3)"; bad=1; return; }
  awk -v a="$2" -v b="$3" -v t="$4" 'BEGIN { d = a - b; exit !(d <= t && -d <= t) }' ||
    { echo "$1: $2 against $3 (tolerance $4)"; bad=1; }
}
first() {  # first DIR NPROC CHAIN-ARGS...: the first step in DIR/scr
  local d=$1 np=$2
  shift 2
  mkdir -p $d && chain "$@" >$d/chain.inp
  ( cd $d && KORVID_SCRATCH=$work/$d/scr "$root/korvid-run" chain.inp $np >s1.out 2>&1 ) || { echo "FAIL: $d first step"; bad=1; }
}
later() {  # later NAME FROM NPROC CHAIN-ARGS...: a later step on a copy of FROM's files
  local d=$1 from=$2 np=$3
  shift 3
  mkdir -p $d && cp -r $from/scr $d/scr && chain "$@" >$d/chain.inp
  ( cd $d && KORVID_SCRATCH=$work/$d/scr "$root/korvid-run" chain.inp $np >out 2>&1 )
}
# displaced TAG FROM "ATOMS" CHAIN-ARGS... (without ATOM DZ): for each atom the step's energies
# at +-2e-3 and +-4e-3 bohr, side by side, in TAGp8-0.002 and so on. A failed run leaves no
# energy, and the check of its atom fails.
displaced() {
  local tag=$1 from=$2 atoms=$3 a h
  shift 3
  for a in $atoms; do
    for h in 0.002 0.004; do
      later $tag"p$a-$h" $from 1 "$@" $a $h &
      later $tag"m$a-$h" $from 1 "$@" $a -$h &
    done
  done
  wait
}
# derivative TAG ATOM [ENERGY]: the derivative from the runs of displaced TAG of the energy that
# the function ENERGY (final: the step's) reads.
derivative() {
  local e=${3:-final}
  fd4 0.002 "$($e $1p$2-0.002/out)" "$($e $1m$2-0.002/out)" "$($e $1p$2-0.004/out)" "$($e $1m$2-0.004/out)"
}
first d1 1 UHF 2 1 3 2 3 0 ENERGY 0 &
first d4 4 UHF 2 1 3 2 3 0 ENERGY 0 &
first u1 1 UHF 1 0 3 2 2 0 ENERGY 0 &
first r1 1 RHF 1 0 3 2 2 0 ENERGY 0 &
first o1 1 ROHF 1 0 3 2 2 0 ENERGY 0 &
first od1 1 ROHF 2 1 3 2 3 0 ENERGY 0 &
first od4 4 ROHF 2 1 3 2 3 0 ENERGY 0 &
wait
later g d1 1 UHF 2 1 4 3 5 0 GRADIENT 0 || { echo "FAIL: UHF step gradient"; bad=1; }
later g4 d4 4 UHF 2 1 4 3 5 0 GRADIENT 0 || { echo "FAIL: UHF step gradient on four processes"; bad=1; }
later ug u1 1 UHF 1 0 4 3 4 0 GRADIENT 0 || { echo "FAIL: singlet UHF step gradient"; bad=1; }
later rg r1 1 RHF 1 0 4 3 4 0 GRADIENT 0 || { echo "FAIL: RHF step gradient"; bad=1; }
displaced u d1 "8 9" UHF 2 1 4 3 5 0 ENERGY 0
for a in 8 9; do
  same "atom $a: UHF gradient against the differences of the energy" "$(gz g/out $a)" "$(derivative u $a)" 1e-7
done
for a in 1 2 3 4 5 6 7 8 9; do same "atom $a: four processes" "$(gz g4/out $a)" "$(gz g/out $a)" 1e-9; done
for a in 1 2 3 4 5 6 7 8; do same "atom $a: singlet UHF against RHF" "$(gz ug/out $a)" "$(gz rg/out $a)" 1e-8; done

later og o1 1 ROHF 1 0 4 3 4 0 GRADIENT 0 || { echo "FAIL: singlet ROHF step gradient"; bad=1; }
for a in 1 2 3 4 5 6 7 8; do same "atom $a: singlet ROHF against RHF" "$(gz og/out $a)" "$(gz rg/out $a)" 1e-8; done
later odg od1 1 ROHF 2 1 4 3 5 0 GRADIENT 0 || { echo "FAIL: ROHF step gradient"; bad=1; }
later odg4 od4 4 ROHF 2 1 4 3 5 0 GRADIENT 0 || { echo "FAIL: ROHF step gradient on four processes"; bad=1; }
displaced o od1 "8 9" ROHF 2 1 4 3 5 0 ENERGY 0
for a in 8 9; do
  same "atom $a: ROHF gradient against the differences of the energy" "$(gz odg/out $a)" "$(derivative o $a)" 1e-7
done
for a in 1 2 3 4 5 6 7 8 9; do same "atom $a: ROHF, four processes" "$(gz odg4/out $a)" "$(gz odg/out $a)" 1e-9; done
# The Kohn-Sham UHF and ROHF steps (B3LYP). The differences on a 75 x 590 grid at CONV=1e-7 (no
# finer grid brings them closer: the conventional B3LYP gradient of the chain keeps the same
# +-3e-7 there); four processes and the singlets against R-B3LYP on a 30 x 110 grid, the same
# grid on both sides.
export DFT=B3LYP
kfail() { echo "FAIL: $1"; touch $work/kfailed; }
GRID="75 590" CONV=1.0E-7 first kd1 1 UHF 2 1 3 2 3 0 ENERGY 0 &
GRID="75 590" CONV=1.0E-7 first kod1 1 ROHF 2 1 3 2 3 0 ENERGY 0 &
GRID="30 110" first kc1 1 UHF 2 1 3 2 3 0 ENERGY 0 &
GRID="30 110" first kd4 4 UHF 2 1 3 2 3 0 ENERGY 0 &
GRID="30 110" first koc1 1 ROHF 2 1 3 2 3 0 ENERGY 0 &
GRID="30 110" first kod4 4 ROHF 2 1 3 2 3 0 ENERGY 0 &
GRID="30 110" first ks1 1 UHF 1 0 3 2 2 0 ENERGY 0 &
GRID="30 110" first kos1 1 ROHF 1 0 3 2 2 0 ENERGY 0 &
GRID="30 110" first kr1 1 RHF 1 0 3 2 2 0 ENERGY 0 &
wait
GRID="75 590" CONV=1.0E-7 later kg kd1 1 UHF 2 1 4 3 5 0 GRADIENT 0 || kfail "UKS step gradient" &
GRID="75 590" CONV=1.0E-7 later kog kod1 1 ROHF 2 1 4 3 5 0 GRADIENT 0 || kfail "ROKS step gradient" &
GRID="30 110" later kgc kc1 1 UHF 2 1 4 3 5 0 GRADIENT 0 || kfail "UKS step gradient, 30 x 110 grid" &
GRID="30 110" later kg4 kd4 4 UHF 2 1 4 3 5 0 GRADIENT 0 || kfail "UKS step gradient on four processes" &
GRID="30 110" later kogc koc1 1 ROHF 2 1 4 3 5 0 GRADIENT 0 || kfail "ROKS step gradient, 30 x 110 grid" &
GRID="30 110" later kog4 kod4 4 ROHF 2 1 4 3 5 0 GRADIENT 0 || kfail "ROKS step gradient on four processes" &
GRID="30 110" later ksg ks1 1 UHF 1 0 4 3 4 0 GRADIENT 0 || kfail "singlet UKS step gradient" &
GRID="30 110" later kosg kos1 1 ROHF 1 0 4 3 4 0 GRADIENT 0 || kfail "singlet ROKS step gradient" &
GRID="30 110" later krg kr1 1 RHF 1 0 4 3 4 0 GRADIENT 0 || kfail "RKS step gradient" &
GRID="75 590" CONV=1.0E-7 displaced k kd1 "8 9" UHF 2 1 4 3 5 0 ENERGY 0 &
GRID="75 590" CONV=1.0E-7 displaced ko kod1 "8 9" ROHF 2 1 4 3 5 0 ENERGY 0 &
wait
unset DFT
[ -e $work/kfailed ] && bad=1
grep -q "FINAL U-B3LYP ENERGY IS" kg/out || { echo "the UKS step is not a Kohn-Sham run"; bad=1; }
grep -q "FINAL RO-B3LYP ENERGY IS" kog/out || { echo "the ROKS step is not a Kohn-Sham run"; bad=1; }
for a in 8 9; do
  same "atom $a: UKS gradient against the differences of the energy" "$(gz kg/out $a)" "$(derivative k $a)" 6e-7
  same "atom $a: ROKS gradient against the differences of the energy" "$(gz kog/out $a)" "$(derivative ko $a)" 6e-7
done
for a in 1 2 3 4 5 6 7 8 9; do
  same "atom $a: UKS, four processes" "$(gz kg4/out $a)" "$(gz kgc/out $a)" 1e-9
  same "atom $a: ROKS, four processes" "$(gz kog4/out $a)" "$(gz kogc/out $a)" 1e-9
done
for a in 1 2 3 4 5 6 7 8; do
  same "atom $a: singlet UKS against RKS" "$(gz ksg/out $a)" "$(gz krg/out $a)" 1e-8
  same "atom $a: singlet ROKS against RKS" "$(gz kosg/out $a)" "$(gz krg/out $a)" 1e-8
done
# The cut chain: the doublet grown three steps with NCT=1 (the third cuts H and the first unit)
# and with NCT=0; step 4 of the cut chain without the cut atoms (MULT=1, NASPIN=0).
grow() {  # grow DIR NCT NPROC [SCFTYP]; TAIL=1: the radical at the growing end (NASPIN=0)
  local s
  mkdir -p $1
  for s in 1 2 3; do
    if [ -n "${TAIL:-}" ]; then
      chain ${4:-UHF} 2 0 $((s + 2)) $([ $s = 1 ] && echo 2 || echo 3) $((2 * s)) $2 ENERGY 0 >$1/chain.inp
    else
      chain ${4:-UHF} 2 1 $((s + 2)) $([ $s = 1 ] && echo 2 || echo 3) $((2 * s + 1)) $2 ENERGY 0 >$1/chain.inp
    fi
    ( cd $1 && KORVID_SCRATCH=$work/$1/scr "$root/korvid-run" chain.inp $3 >s$s.out 2>&1 ) || { echo "FAIL: $1 step $s"; bad=1; }
  done
}
grow c0 0 1 &
grow c1 1 1 &
grow c4 1 4 &
grow oc1 1 1 ROHF &
grow oc0 0 1 ROHF &
grow oc2 1 2 ROHF &
TAIL=1 grow et1 1 1 ROHF &
TAIL=1 grow et0 0 1 ROHF &
wait
grep -q "AO-CUT CAN BE PERFORMED IN THE NEXT ELG STEP" c1/s3.out || { echo "the UHF chain's third step did not cut"; bad=1; }
later cg c1 1 UHF 1 0 6 3 6 1 GRADIENT 1 || { echo "FAIL: UHF gradient on the cut chain"; bad=1; }
later cg4 c4 4 UHF 1 0 6 3 6 1 GRADIENT 1 || { echo "FAIL: UHF gradient on the cut chain, four processes"; bad=1; }
later ng c0 1 UHF 2 1 6 3 9 0 GRADIENT 0 || { echo "FAIL: UHF gradient of the uncut step 4"; bad=1; }
whole() { awk '/TOTAL ENERGY INCLUDING CUT OFF FRAGMENT/ {on = 1} on && /ELONGATION ROHF\/UHF TOTAL ENERGY:/ {print $NF; exit}' "$1"; }
same "cut chain: whole chain against the uncut step" "$(whole cg/out)" "$(final ng/out)" 1e-8
displaced c c1 "9 10" UHF 1 0 6 3 6 1 ENERGY 1
for a in 9 10; do
  same "cut chain atom $a: gradient against the differences of the whole chain's energy" "$(gz cg/out $a)" \
    "$(derivative c $a whole)" 1e-7
done
for a in 7 8 9 10; do
  same "cut chain atom $a against the uncut step (atom $((a + 3)))" "$(gz cg/out $a)" "$(gz ng/out $((a + 3)))" 1e-7
done
for a in 1 2 3 4 5 6 7 8 9 10; do same "cut chain atom $a: four processes" "$(gz cg4/out $a)" "$(gz cg/out $a)" 1e-9; done
# ROHF on the cut chain: the doublet whose radical left with the first cut (a closed-shell step,
# MULT=1, beside a fragment whose alpha and beta densities differ), and the radical at the
# growing end (the step an open shell, the fragment closed).
for d in oc1 et1; do
  grep -q "AO-CUT CAN BE PERFORMED IN THE NEXT ELG STEP" $d/s3.out || { echo "the ROHF chain $d: its third step did not cut"; bad=1; }
done
later ocg oc1 1 ROHF 1 0 6 3 6 1 GRADIENT 1 || { echo "FAIL: ROHF gradient on the cut chain"; bad=1; }
later ocg2 oc2 2 ROHF 1 0 6 3 6 1 GRADIENT 1 || { echo "FAIL: ROHF gradient on the cut chain, two processes"; bad=1; }
later ong oc0 1 ROHF 2 1 6 3 9 0 GRADIENT 0 || { echo "FAIL: ROHF gradient of the uncut step 4"; bad=1; }
TAIL=1 later etg et1 1 ROHF 2 0 6 3 6 1 GRADIENT 1 || { echo "FAIL: ROHF gradient on the cut chain, radical at the end"; bad=1; }
TAIL=1 later eng et0 1 ROHF 2 0 6 3 8 0 GRADIENT 0 || { echo "FAIL: ROHF gradient of the uncut step 4, radical at the end"; bad=1; }
displaced oc oc1 "9 10" ROHF 1 0 6 3 6 1 ENERGY 1 &
TAIL=1 displaced et et1 "10 11" ROHF 2 0 6 3 6 1 ENERGY 1 &
wait
grep -q "FINAL ROHF ENERGY IS" ocg/out && grep -q "FINAL ROHF ENERGY IS" etg/out || { echo "the ROHF cut-chain steps are not ROHF runs"; bad=1; }
same "ROHF cut chain: whole chain against the uncut step" "$(whole ocg/out)" "$(final ong/out)" 1e-8
same "ROHF cut chain, radical at the end: whole chain against the uncut step" "$(whole etg/out)" "$(final eng/out)" 1e-8
for a in 9 10; do
  same "ROHF cut chain atom $a: gradient against the differences of the whole chain's energy" "$(gz ocg/out $a)" \
    "$(derivative oc $a whole)" 1e-7
done
for a in 10 11; do
  same "ROHF cut chain (radical at the end) atom $a: gradient against the differences" "$(gz etg/out $a)" \
    "$(derivative et $a whole)" 1e-7
done
for a in 7 8 9 10; do
  same "ROHF cut chain atom $a against the uncut step (atom $((a + 3)))" "$(gz ocg/out $a)" "$(gz ong/out $((a + 3)))" 1e-7
done
for a in 7 8 9 10 11; do
  same "ROHF cut chain (radical at the end) atom $a against the uncut step (atom $((a + 2)))" "$(gz etg/out $a)" "$(gz eng/out $((a + 2)))" 1e-7
done
for a in 1 2 3 4 5 6 7 8 9 10; do same "ROHF cut chain atom $a: two processes" "$(gz ocg2/out $a)" "$(gz ocg/out $a)" 1e-9; done
# A saddle search on the cut chain: the radical-end chain's new unit placed by the lone H of step 3
# (atom 9 of the cut chain), H...H...H nearly linear (1.70 and 1.90 bohr), the carried atoms held,
# the Hessian computed at the start and the end (HESS=CALC, HSSEND; central differences of the
# gradients, NVIB=2: forward ones couple the axis to the sideways motion and the search leaves
# the axis). It climbs along the exchange mode to the H3 saddle (one imaginary frequency, the two
# H-H distances 0.8945 and 0.8935 A), on the cut chain along the uncut step's path to the same
# point (energies 1e-8, places 1e-6 A).
sad() {  # sad NAME FROM NCT NATM FIRST HOLD ATOM: atoms ATOM and ATOM+1 at z = 26.7 and 28.6
  mkdir -p $1 && cp -r $2/scr $1/scr
  TAIL=1 chain ROHF 2 0 6 3 $4 $3 SADPOINT $5 |
    sed "s/^ \\\$ELG.*/&\n \$JKSTPT 1-$6 \$END\n \$STATPT HESS=CALC HSSEND=.TRUE. \$END\n \$FORCE NVIB=2 \$END/" |
    awk -v n=$7 '/^H / && ++k == n {$5 = "26.700000"} /^H / && k == n + 1 {$5 = "28.600000"} {print}' >$1/chain.inp
  ( cd $1 && KORVID_SCRATCH=$work/$1/scr "$root/korvid-run" chain.inp 1 >out 2>&1 )
}
sad ts1 et1 1 6 1 27 10 || { echo "FAIL: saddle search on the cut chain"; bad=1; } &
sad ts0 et0 0 8 0 33 12 || { echo "FAIL: saddle search of the uncut step"; bad=1; } &
wait
for d in ts1 ts0; do
  grep -q '^ \$JKSTPT 1-' $d/chain.inp && grep -q '^H 1.0 0.0 0.0 28.600000' $d/chain.inp || { echo "$d: the deck lacks \$JKSTPT or the H3 start"; bad=1; }
  grep -q "SADDLE POINT LOCATED" $d/out || { echo "$d: the saddle search did not converge"; bad=1; }
done
grep -q "METHOD=SEMINUM" ts1/out || { echo "the saddle search's Hessian is not made from the gradients"; bad=1; }
awk '/FOLLOWING MODE +1 WITH EIGENVALUE/ {e = $6; exit} END {exit !(e + 0 < -0.1)}' ts1/out ||
  { echo "the cut chain's search did not follow a mode of negative curvature"; bad=1; }
[ "$(awk '/NSERCH=.*ENERGY=/ {print $NF}' ts1/out)" = "$(awk '/NSERCH=.*ENERGY=/ {print $NF}' ts0/out)" ] ||
  { echo "the saddle search on the cut chain left the uncut step's path"; bad=1; }
awk '/NSERCH=.*ENERGY=/ {e[++n] = $NF} END {exit !(n >= 3 && e[n] > e[1] + 1e-4)}' ts1/out ||
  { echo "the saddle search did not climb from its start"; bad=1; }
hesse() { awk '/^ \$HESS/ {getline; e = $3} END {print e}' "$1/chain.dat"; }
same "saddle point: the cut chain's energy (the whole chain's) against the uncut step's" "$(hesse ts1)" "$(hesse ts0)" 1e-8
nimag() { grep 'FREQUENCY:' "$1/out" | tr -s ' ' '\n' | grep -c '^I$'; }
[ "$(nimag ts1)" = 1 ] && [ "$(nimag ts0)" = 1 ] || { echo "saddle point: $(nimag ts1) and $(nimag ts0) imaginary frequencies, not one"; bad=1; }
tsz() { awk '/SADDLE POINT LOCATED/ {on = 1} on && /^ H +1.0/ {z[++n] = $5} END {print z[n - 2], z[n - 1], z[n]}' "$1/out"; }
read -r a9 a10 a11 <<<"$(tsz ts1)"
read -r b11 b12 b13 <<<"$(tsz ts0)"
same "saddle point, atom 10" "$a10" "$b12" 1e-6
same "saddle point, atom 11" "$a11" "$b13" 1e-6
awk -v a="$a9" -v b="$a10" -v c="$a11" 'BEGIN { r = b - a; s = c - b; exit !(r > 0.85 && r < 0.95 && s > 0.85 && s < 0.95) }' ||
  { echo "saddle point: H-H distances $a9 $a10 $a11 are not those of H3"; bad=1; }
# The optimisation of step 4 with the carried atoms held ($JKSTPT), on the cut chain and on the
# uncut one: the same search, to the same energy (1e-8) and places of the new unit (1e-6 A).
hold() { sed "s/^ \\\$ELG.*/&\\n \\\$JKSTPT 1-$1 \\\$END/" -i "$2/chain.inp"; }
mkdir -p co nco && cp -r c1/scr co/scr && cp -r c0/scr nco/scr
chain UHF 1 0 6 3 6 1 OPTIMIZE 1 >co/chain.inp && hold 24 co
chain UHF 2 1 6 3 9 0 OPTIMIZE 0 >nco/chain.inp && hold 33 nco
for d in co nco; do
  grep -q '^ \$JKSTPT' $d/chain.inp || { echo "$d: the deck lacks \$JKSTPT"; bad=1; }
  ( cd $d && KORVID_SCRATCH=$work/$d/scr "$root/korvid-run" chain.inp 1 >out 2>&1 ) || { echo "FAIL: optimisation $d"; bad=1; }
  grep -q "EQUILIBRIUM GEOMETRY LOCATED" $d/out || { echo "$d: the search did not converge"; bad=1; }
done
# The last point's energies with all their digits (the search's own lines round to 1e-7).
lastwhole() { awk '/ELONGATION ROHF\/UHF TOTAL ENERGY:/ {e = $NF} END {print e}' "$1"; }
lastfinal() { awk '/FINAL UHF ENERGY IS/ {e = $5} END {print e}' "$1"; }
same "optimised UHF cut chain against the uncut step" "$(lastwhole co/out)" "$(lastfinal nco/out)" 1e-8
newunit() { awk '/EQUILIBRIUM GEOMETRY LOCATED/ {on = 1} on && /^ H +1.0/ {z[++n] = $5} END {print z[n - 1], z[n]}' "$1"; }
read -r a9 a10 <<<"$(newunit co/out)"
read -r b12 b13 <<<"$(newunit nco/out)"
same "optimised UHF new unit, first atom" "$a9" "$b12" 1e-6
same "optimised UHF new unit, second atom" "$a10" "$b13" 1e-6
exit $bad
