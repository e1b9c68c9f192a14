#!/usr/bin/env bash
# elg_cut_gradient.sh ROOT BUILD: the RHF gradient of a step on a cut chain. An STO-3G H2 chain
# (bond 1.4 bohr, units 5 bohr apart) grown from (H2)3 for three steps with NCT=1 (the third cuts
# the first unit) and with NCT=0; step 4 ((H2)6, the first unit left out of the cut chain's deck,
# NATM=6: atoms 1-6 frozen, 7-10 active, 9-10 the new unit) runs on copies of step 3's files.
# - The gradient is that of the whole chain's energy ("ELONGATION RHF TOTAL ENERGY", the energy
#   the SCF makes stationary with the fragment's density frozen), not of the step's own: on the
#   new unit's atoms it is the derivative of the whole chain's energy to 1e-7, from the energies
#   at +-2e-3 and +-4e-3 bohr (lib/fdiff.sh; -3e-9, 3.6e-9 when written; 7.2e-7 and 2.4e-7
#   without the multipliers that hold the active occupied orbitals orthogonal to region A's
#   vacant ones; the fragment's one-electron, two-electron and nuclear terms there are each
#   about 3e-2 and nearly cancel, so leaving out any one fails by far).
#   The frozen atoms are no reference: moving one moves functions under orbitals the step holds.
# - The cut drops nothing here (whole chain = NCT=0 step to 1e-9): on the active atoms the
#   gradient is the NCT=0 step's of the same atoms to 1e-7 (4e-9 when written). Next to the cut
#   the two differ (3e-3 on atom 1): the uncut step's frozen orbitals of the first unit take an
#   overlap term, the cut fragment's density, held as the energy holds it, none.
# - Four processes give the same gradient (1e-9); so does a direct SCF (1e-8).
# - The same for a polyethylene chain with L shells (below).
# - On a cut chain FUNCT's energy is the whole chain's too, so an optimisation takes the path of
#   the uncut step's (below); so does a saddle search, and the Hessian is made from the gradients
#   (below).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
. "$root/tests/decks/lib/fdiff.sh"
deck_scratch elg-cut-gradient
bad=0
chain() {  # chain UNITS NELONG NATM NCT RUNTYP FIRST [ATOM DZ]: units before FIRST left out, ATOM moved by DZ
  printf ' $CONTRL SCFTYP=RHF RUNTYP=%s UNITS=BOHR $END\n $BASIS GBASIS=STO NGAUSS=3 $END\n' "$5"
  printf ' $SCF CONV=1.0E-11 $END\n'
  printf ' $ELG NELONG=%s NATM=%s NCT=%s $END\n' "$2" "$3" "$4"
  printf ' $DATA\n(H2)%s CHAIN\nC1\n' "$1"
  local k a=0 o z
  for ((k = $6; k < $1; k++)); do
    for o in 0 1.4; do
      a=$((a + 1))
      z=$(awk -v k=$k -v o=$o -v a=$a -v t="${7:-0}" -v d="${8:-0}" 'BEGIN { printf "%.6f", 5 * k + o + (a == t ? d : 0) }')
      printf 'H 1.0 0.0 0.0 %s\n' "$z"
    done
  done
  printf ' $END\n'
}
whole() { awk '/TOTAL ENERGY INCLUDING CUT OFF FRAGMENT/ {on = 1} on && /ELONGATION RHF TOTAL ENERGY:/ {print $5; exit}' "$1"; }
final() { awk '/FINAL RHF ENERGY IS/ {print $5; exit}' "$1"; }
gz() { awk -v a=$2 '/GRADIENT OF THE ENERGY/ {on = 1} on && $1 == a && $2 == "H" && NF == 5 {print $5; exit}' "$1"; }
same() {  # same WHAT A B TOL
  [ -n "$2" ] && [ -n "$3" ] || { echo "$1: missing value ($2 / $3)"; bad=1; return; }
  awk -v a="$2" -v b="$3" -v t="$4" 'BEGIN { d = a - b; exit !(d <= t && -d <= t) }' ||
    { echo "$1: $2 against $3 (tolerance $4)"; bad=1; }
}
grow() {  # grow DIR NCT NPROC: steps 1-3 in DIR/scr
  mkdir -p $1
  local step
  for step in 1 2 3; do
    chain $((step + 2)) $([ $step = 1 ] && echo 2 || echo 3) $((2 * step)) $2 ENERGY 0 >$1/chain.inp
    ( cd $1 && KORVID_SCRATCH=$work/$1/scr "$root/korvid-run" chain.inp $3 >s$step.out 2>&1 ) ||
      { echo "FAIL: $1 step $step"; bad=1; }
  done
}
step4() {  # step4 NAME FROM NPROC NCT RUNTYP [ATOM DZ] [SED]: step 4 on a copy of FROM's files, its deck edited by SED
  mkdir -p $1 && cp -r $2/scr $1/scr
  if [ $4 = 1 ]; then chain 6 3 6 1 $5 1 "${6:-0}" "${7:-0}" >$1/chain.inp; else chain 6 3 8 0 $5 0 >$1/chain.inp; fi
  [ -n "${8:-}" ] && sed -i "$8" $1/chain.inp
  ( cd $1 && KORVID_SCRATCH=$work/$1/scr "$root/korvid-run" chain.inp $3 >out 2>&1 )
}
grow n0 0 1 &
grow n1 1 1 &
grow n4 1 4 &
wait
grep -q "AO-CUT CAN BE PERFORMED IN THE NEXT ELG STEP" n1/s3.out || { echo "step 3 did not cut"; bad=1; }

step4 g1 n1 1 1 GRADIENT || { echo "FAIL: cut-chain gradient"; bad=1; }
step4 g0 n0 1 0 GRADIENT || { echo "FAIL: uncut gradient"; bad=1; }
step4 g4 n4 4 1 GRADIENT || { echo "FAIL: cut-chain gradient on four processes"; bad=1; }
step4 gd n1 1 1 GRADIENT 0 0 's/CONV=1.0E-11/& DIRSCF=.TRUE./' || { echo "FAIL: direct cut-chain gradient"; bad=1; }
grep -q "DIRSCF=.TRUE." gd/chain.inp || { echo "the direct step's deck lacks DIRSCF"; bad=1; }
# A failed energy run leaves no energy, and the check of its atom fails.
for a in 9 10; do
  for h in 0.002 0.004; do step4 p$a-$h n1 1 1 ENERGY $a $h & step4 m$a-$h n1 1 1 ENERGY $a -$h & done
  # The gradients at +-1e-3 bohr, for the Hessian below.
  step4 p$a n1 1 1 GRADIENT $a 0.001 & step4 m$a n1 1 1 GRADIENT $a -0.001 &
done
wait
same "whole chain against the uncut step" "$(whole g1/out)" "$(final g0/out)" 1e-9
for a in 9 10; do
  fd=$(fd4 0.002 "$(whole p$a-0.002/out)" "$(whole m$a-0.002/out)" "$(whole p$a-0.004/out)" "$(whole m$a-0.004/out)")
  same "atom $a: gradient against the differences of the whole chain's energy" "$(gz g1/out $a)" "$fd" 1e-7
done
for a in 7 8 9 10; do
  same "atom $a: cut chain against the uncut step (atom $((a + 2)))" "$(gz g1/out $a)" "$(gz g0/out $((a + 2)))" 1e-7
done
for a in 1 2 3 4 5 6 7 8 9 10; do
  same "atom $a: four processes" "$(gz g4/out $a)" "$(gz g1/out $a)" 1e-9
  same "atom $a: direct SCF" "$(gz gd/out $a)" "$(gz g1/out $a)" 1e-8
done

# Polyethylene H-(C2H4)n-H at STO-3G (L shells) grown from 4 units (NTMLB=1), NCT=1 and NCT=0:
# the 7-unit step cuts the first H and C2H4; the 8-unit step's gradient on the cut chain (its
# deck without those 7 atoms, ICHARG=-1; atom 40 the new unit's last carbon) against the
# derivative of the whole chain's energy from its values at +-1e-3 and +-2e-3 bohr (2e-7; 6.4e-8
# and -6e-9 along y and z when written, 3.3e-7 and 1.9e-7 without the multipliers; the
# energies of this 618-Eh chain scatter by about 1e-10, so the derivative by about 5e-8) and,
# on the active atoms (25-43), against the NCT=0 step's gradient of the same atoms (1e-7; 5.2e-8
# at most when written, the whole chain's energy 2.9e-8 below the NCT=0 step's).
pe() {  # pe UNITS NELONG NCT RUNTYP CUT-ATOMS CUT-ELECTRONS [ATOM COORD D]: COORD 2 y, 3 z
  deck_once python3 "$root/tests/decks/elg_polyethylene.py" $1 $2 $((7 + 6 * ($1 - 4) - $5)) STO |
    sed "s/NTMLB=1/NTMLB=1 NCT=$3/; s/RUNTYP=ENERGY/RUNTYP=$4/; s/CONV=1.0E-9/CONV=1.0E-11/" |
    awk -v na=$5 -v ne=$6 -v at="${7:-0}" -v co="${8:-0}" -v d="${9:-0}" '
      /^ \$CONTRL/ && na > 0 { sub(/ \$END/, " ICHARG=@ $END") }
      atoms && /^ \$END/ { atoms = 0 }
      atoms && ++k <= na { p += $2; next }
      atoms && k - na == at { $(2 + co) = sprintf("%.8f", $(2 + co) + d) }
      /^C1$/ { atoms = 1 }
      { lines[++nl] = $0 }
      END { for (i = 1; i <= nl; i++) { l = lines[i]; sub(/@/, ne - p, l); print l } }'
}
pegrow() {  # pegrow NCT: the 4- to 7-unit steps in pe$NCT/scr
  mkdir -p pe$1
  local n
  for n in 4 5 6 7; do
    pe $n $([ $n = 4 ] && echo 2 || echo 3) $1 ENERGY 0 0 >pe$1/chain.inp
    ( cd pe$1 && KORVID_SCRATCH=$work/pe$1/scr "$root/korvid-run" chain.inp 1 >s$n.out 2>&1 ) ||
      { echo "FAIL: polyethylene NCT=$1, $n units"; bad=1; }
  done
}
pe8() {  # pe8 NAME FROM NCT RUNTYP [ATOM COORD D]: the 8-unit step on a copy of FROM's files
  mkdir -p $1 && cp -r $2/scr $1/scr
  if [ $3 = 1 ]; then pe 8 3 1 $4 7 16 "${5:-0}" "${6:-0}" "${7:-0}" >$1/chain.inp; else pe 8 3 0 $4 0 0 >$1/chain.inp; fi
  ( cd $1 && KORVID_SCRATCH=$work/$1/scr "$root/korvid-run" chain.inp 1 >out 2>&1 ) || { echo "FAIL: $1"; bad=1; }
}
pegrow 0 &
pegrow 1 &
wait
grep -q "AO-CUT CAN BE PERFORMED IN THE NEXT ELG STEP" pe1/s7.out || { echo "polyethylene: the 7-unit step did not cut"; bad=1; }
pe8 peg1 pe1 1 GRADIENT &
pe8 peg0 pe0 0 GRADIENT &
for c in 2 3; do
  for h in 0.001 0.002; do pe8 pep$c-$h pe1 1 ENERGY 40 $c $h & pe8 pem$c-$h pe1 1 ENERGY 40 $c -$h & done
done
wait
gc() { awk -v a=$2 -v c=$3 '/GRADIENT OF THE ENERGY/ {on = 1} on && $1 == a && NF == 5 {print $(c + 2); exit}' "$1"; }
for c in 2 3; do
  fd=$(fd4 0.001 "$(whole pep$c-0.001/out)" "$(whole pem$c-0.001/out)" "$(whole pep$c-0.002/out)" "$(whole pem$c-0.002/out)")
  same "polyethylene atom 40, coordinate $c: gradient against the differences" "$(gc peg1/out 40 $c)" "$fd" 2e-7
done
for ((a = 25; a <= 43; a++)); do
  for c in 1 2 3; do
    same "polyethylene atom $a, coordinate $c: cut chain against NCT=0" "$(gc peg1/out $a $c)" "$(gc peg0/out $((a + 7)) $c)" 1e-7
  done
done

# The optimisation of step 4 with the carried atoms held ($JKSTPT) on the cut chain and on the
# uncut one: the same search, ending at the same energy (the whole chain's, 1e-8) and the same
# places of the new unit (1e-6 A). Its later points start the SCF afresh: with a second-order
# first iteration from the previous point's orbitals the cut chain's second point lay 1.7e-3 Eh
# below its own single-point energy.
step4 o1 n1 1 1 OPTIMIZE 0 0 's/^ \$ELG.*/&\n $JKSTPT 1-24 $END/' || { echo "FAIL: optimisation on the cut chain"; bad=1; }
step4 o0 n0 1 0 OPTIMIZE 0 0 's/^ \$ELG.*/&\n $JKSTPT 1-30 $END/' || { echo "FAIL: optimisation of the uncut step"; bad=1; }
for d in o1 o0; do grep -q "EQUILIBRIUM GEOMETRY LOCATED" $d/out || { echo "$d: the search did not converge"; bad=1; }; done
lastse() { awk '/NSERCH=.*ENERGY=/ {e = $NF} END {print e}' "$1"; }
same "optimised cut chain against the uncut step" "$(lastse o1/out)" "$(lastse o0/out)" 1e-8
same "optimised cut chain: whole-chain energy of its last point" "$(awk '/ELONGATION RHF TOTAL ENERGY:/ {e = $5} END {print e}' o1/out)" "$(awk '/FINAL RHF ENERGY IS/ {e = $5} END {print e}' o0/out)" 1e-8
newunit() { awk '/EQUILIBRIUM GEOMETRY LOCATED/ {on = 1} on && /^ H +1.0/ {z[++n] = $5} END {print z[n - 1], z[n]}' "$1"; }
read -r a9 a10 <<<"$(newunit o1/out)"
read -r b11 b12 <<<"$(newunit o0/out)"
same "optimised new unit, first atom" "$a9" "$b11" 1e-6
same "optimised new unit, second atom" "$a10" "$b12" 1e-6

# The Hessian of step 4 on the cut chain, from displaced gradients (central, h = 1e-3 bohr): the
# second derivatives of the whole chain's energy in the current atoms, the fragment held. Its
# new-unit block along z is the central differences of the separate displaced GRADIENT runs above
# (symmetrised as the driver symmetrises) to 1e-7; its active block (atoms 7-10) is the uncut
# step's of the same atoms to 1e-7; the energy punched with it is the whole chain's (1e-9); four
# processes give the same Hessian (1e-7). The fully numeric Hessian (differences of energies,
# which on a cut chain are the current molecule's alone) and the analytic one (TEST=.TRUE. past
# the input check; it knows no fragment) stop by name.
# hess FILE I J: element (I, J) of the punched $HESS group (rows of 5 values, columns 5(L-1)+1..)
hess() {
  python3 - "$@" <<'PY'
import sys
rows, on = {}, False
for l in open(sys.argv[1]):
    if l.startswith(" $HESS"): on, rows = True, {}; continue
    if on and l.startswith(" $END"): on = False; continue
    if on and not l.startswith("ENERGY"):
        t = l.rstrip("\n")
        rows.setdefault(int(t[:2]), []).extend(float(t[5 + 15 * k:20 + 15 * k]) for k in range((len(t) - 5) // 15))
print("%.9f" % rows[int(sys.argv[2])][int(sys.argv[3]) - 1])
PY
}
force='s/^ \$ELG.*/&\n $FORCE NVIB=2 VIBSIZ=0.001 $END/'
step4 h1 n1 1 1 HESSIAN 0 0 "$force" || { echo "FAIL: Hessian on the cut chain"; bad=1; } &
step4 h0 n0 1 0 HESSIAN 0 0 "$force" || { echo "FAIL: Hessian of the uncut step"; bad=1; } &
step4 h4 n4 4 1 HESSIAN 0 0 "$force" || { echo "FAIL: Hessian on the cut chain, four processes"; bad=1; } &
step4 hf n1 1 1 HESSIAN 0 0 's/^ \$ELG.*/&\n $FORCE METHOD=FULLNUM $END/' && { echo "a fully numeric Hessian on the cut chain ran"; bad=1; } &
step4 ha n1 1 1 HESSIAN 0 0 's/^ \$ELG.*/&\n $FORCE METHOD=ANALYTIC TEST=.TRUE. $END/' && { echo "an analytic Hessian on the cut chain ran"; bad=1; } &
# A run type that would take the current molecule's energy beside the whole chain's gradient.
step4 irc n1 1 1 IRC && { echo "an IRC on the cut chain ran"; bad=1; } &
wait
grep -qxF " RUNTYP=IRC IS NOT RUN ON A CUT ELONGATION CHAIN: ONLY GRADIENT, OPTIMIZE, SADPOINT AND HESSIAN RUNS" irc/out ||
  { echo "irc: the IRC on the cut chain was not refused by name"; bad=1; }
grep -q "METHOD=SEMINUM" h1/out || { echo "the cut chain's Hessian is not made from its gradients"; bad=1; }
for d in hf ha; do
  grep -qxF " THE HESSIAN OF A CUT ELONGATION CHAIN IS MADE FROM ITS GRADIENTS ONLY (METHOD=SEMINUM):" $d/out ||
    { echo "$d: the Hessian on the cut chain was not refused by name"; bad=1; }
done
same "Hessian on the cut chain: the energy punched with it" "$(awk '/^ \$HESS/ {getline; print $3; exit}' h1/chain.dat)" "$(whole g1/out)" 1e-9
# d(g_b)/d(z_a) by central differences, a and b among atoms 9 and 10, of the punched gradients
# (11 digits; the printed ones, 9 decimals, resolve the differences to 5e-7 only).
gzp() { awk -v a=$2 '/^ \$GRAD/ {on = 1; n = -1; next} on && /^ \$END/ {on = 0} on && ++n == a {z = $5} END {print z}' "$1"; }
fdg() { awk -v p="$(gzp p$1/chain.dat $2)" -v m="$(gzp m$1/chain.dat $2)" 'BEGIN { printf "%.10f", (p - m) / 0.002 }'; }
same "Hessian (9z, 9z) against the displaced gradients" "$(hess h1/chain.dat 27 27)" "$(fdg 9 9)" 1e-7
same "Hessian (10z, 10z) against the displaced gradients" "$(hess h1/chain.dat 30 30)" "$(fdg 10 10)" 1e-7
same "Hessian (9z, 10z) against the displaced gradients" "$(hess h1/chain.dat 27 30)" \
  "$(awk -v x="$(fdg 9 10)" -v y="$(fdg 10 9)" 'BEGIN { printf "%.10f", (x + y) / 2 }')" 1e-7
for e in "19 19" "21 27" "25 25" "25 28" "26 29" "27 27" "27 30" "30 30" "19 30"; do
  read -r i j <<<"$e"
  same "Hessian ($i, $j): cut chain against the uncut step" "$(hess h1/chain.dat $i $j)" "$(hess h0/chain.dat $((i + 6)) $((j + 6)))" 1e-7
done
for e in "1 1" "1 4" "3 27" "21 27" "25 25" "27 27" "27 30"; do
  same "Hessian ($e): four processes" "$(hess h4/chain.dat $e)" "$(hess h1/chain.dat $e)" 1e-7
done
exit $bad
