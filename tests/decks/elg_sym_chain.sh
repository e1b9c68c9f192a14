#!/usr/bin/env bash
# elg_sym_chain.sh ROOT BUILD: a cut chain with a point group. A ladder of H2 units across the
# z axis (H at x = -0.7 and +0.7 bohr, units 5 bohr apart from z = -12.5), STO-3G, ICUT=12 (the
# conventional integral file of a C1 run drops integrals a C2v skeleton keeps at the default
# cut-off: the two differ by 1.6e-9 at ICUT=9 without elongation), NCT=1, grown from three units
# for four steps, once as C1 and once as C2v (CNV 2, one atom of each unit given): step 2 decides
# the cut (its fragment: 2 atoms, 2 shells, 6 Gaussians), steps 3 and 4 leave out the units cut
# so far and cut one more each, step 5 runs GRADIENT.
# - Every C2v operation carries the fragment into itself while it swaps the atoms of each unit, so
#   the quartets with a fragment shell are a skeleton (fewer integrals than C1's: checked on the
#   direct pass) and the fragment's shells need images of their own. Each step's energy, the whole
#   chain's energy ("ELONGATION RHF TOTAL ENERGY:") and the step-5 gradient ($GRAD) equal the C1
#   chain's to 1e-9 (differences 1e-11 to 3e-11 when written); on 4 processes the C2v chain's own.
#   The whole chain lies within 1e-5 above the conventional RHF of the same ladder (korvid, C2v;
#   1e-11 when written: the cut drops nothing at this spacing).
# - With symmetry the shells of equivalent atoms share their primitives: the fragment tables
#   count 6 Gaussians for 2 atoms, 12 for 4 (3 before the mend, which stored the primitives as one
#   block ending at the last shell's first primitive; the whole chain came out NaN).
# - A direct SCF step 3 gives the same whole chain (1e-9).
# - D2h (DNH 2) keeps the current molecule of step 3 (centred on z = 0) but its plane z = 0 sends
#   the fragment at z = -12.5 onto no atom: the step stops before its SCF, naming the operation.
# - UHF and ROHF: the same ladder with an H atom 5 bohr before the first unit (MULT=2, NASPIN=1),
#   whose unit with the radical is cut after step 2 (steps 3 and 4 MULT=1, NASPIN=0 beside a
#   fragment whose spin densities differ); step 4 GRADIENT: energies and gradient of C2v = C1
#   (1e-9), UHF on 4 processes too.
# - Polyethylene with L shells in Cs (below).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch elg-sym-chain
bad=0
# chain GROUP SCFTYP UNITS NELONG NATM FIRST RUNTYP RADICAL: units before FIRST left out.
chain() {
  local mult=1 nas=0 natm=$5
  if [ "$8" = 1 ] && [ "$6" = 0 ]; then mult=2 nas=1 natm=$((natm + 1)); fi
  printf ' $CONTRL SCFTYP=%s RUNTYP=%s MULT=%s UNITS=BOHR ICUT=12 $END\n' "$2" "$7" $mult
  printf ' $BASIS GBASIS=STO NGAUSS=3 $END\n $SCF CONV=1.0E-10 %s $END\n' "${SCFX:-}"
  printf ' $ELG NELONG=%s NATM=%s NCT=1 NASPIN=%s $END\n $DATA\nLADDER\n%s\n' "$4" $natm $nas "$1"
  [ "$1" = C1 ] || printf '\n'
  [ "$8" = 1 ] && [ "$6" = 0 ] && printf 'H 1.0 0.0 0.0 -17.5\n'
  local k z
  for ((k = $6; k < $3; k++)); do
    z=$(awk -v k=$k 'BEGIN { printf "%.1f", 5 * k - 12.5 }')
    [ "$1" = C1 ] && printf 'H 1.0 -0.7 0.0 %s\n' "$z"
    [ "$1" = "DNH 2" ] && awk -v z="$z" 'BEGIN { exit !(z < 0) }' && continue
    printf 'H 1.0 0.7 0.0 %s\n' "$z"
  done
  printf ' $END\n'
}
# grow DIR GROUP SCFTYP NPROC STEPS RADICAL: the steps in DIR with a scratch directory of its own,
# the last one GRADIENT.
grow() {
  local dir=$1 step units first rt
  mkdir -p "$work/$dir/scr"
  for ((step = 1; step <= $5; step++)); do
    units=$((step + 2)) first=0 rt=ENERGY
    [ $step -gt 2 ] && first=$((step - 2))
    [ $step = $5 ] && rt=GRADIENT
    chain "$2" $3 $units $((step == 1 ? 2 : 3)) $((2 * (units - first) - 4)) $first $rt $6 >"$work/$dir/step$step.inp"
    cp "$work/$dir/step$step.inp" "$work/$dir/chain.inp"
    (cd "$work/$dir" && KORVID_SCRATCH=$work/$dir/scr "$root/korvid-run" chain.inp $4 >step$step.out 2>&1) ||
      { echo "FAIL: $dir step $step"; return 1; }
    # The step-2 files, for the runs of step 3 below.
    [ $step = 2 ] && { mkdir -p "$work/$dir/scr2"; cp "$work/$dir/scr"/chain.F7* "$work/$dir/scr2/"; }
  done
  return 0
}
final() { awk '/FINAL (RHF|UHF|ROHF) ENERGY IS/ {print $5; exit}' "$1"; }
whole() { awk '/TOTAL ENERGY INCLUDING CUT OFF FRAGMENT/ {on = 1} on && /(RHF|ROHF\/UHF) TOTAL ENERGY:/ {print $NF; exit}' "$1"; }
grad() { awk '/^ \$GRAD/ {on = 1; getline; next} on && /^ \$END/ {exit} on {print $3, $4, $5}' "$1"; }
gauss() { awk -v t="$2" 'index($0, t) {on = 1} on && NF == 4 && $4 ~ /^[0-9]+$/ {print $4; exit}' "$1"; }
same() {  # same WHAT A B TOL
  [ -n "$2" ] && [ -n "$3" ] || { echo "$1: missing value ($2 / $3)"; bad=1; return; }
  awk -v a="$2" -v b="$3" -v t="$4" 'BEGIN { d = a - b; exit !(d <= t && -d <= t) }' ||
    { echo "$1: $2 against $3 (tolerance $4)"; bad=1; }
}
same_grad() {  # same_grad WHAT A.dat B.dat: every component to 1e-9
  local ga gb
  ga=$(grad "$2") gb=$(grad "$3")
  [ -n "$ga" ] && [ "$(wc -l <<<"$ga")" = "$(wc -l <<<"$gb")" ] || { echo "$1: no gradient or a different length"; bad=1; return; }
  paste -d' ' <(tr ' ' '\n' <<<"$ga") <(tr ' ' '\n' <<<"$gb") |
    awk '{ d = $1 - $2; if (d > 1e-9 || -d > 1e-9) { print "component " NR ": " $1 " against " $2; f = 1 } } END { exit f }' ||
    { echo "$1: gradients differ"; bad=1; }
}
grow r1 C1 RHF 1 5 0 & grow rc "CNV 2" RHF 1 5 0 & grow rc4 "CNV 2" RHF 4 5 0 &
grow u1 C1 UHF 1 4 1 & grow uc "CNV 2" UHF 1 4 1 &
wait
grow uc4 "CNV 2" UHF 4 4 1 & grow o1 C1 ROHF 1 4 1 & grow oc "CNV 2" ROHF 1 4 1 &
# The conventional RHF of the whole ladder of steps 3 to 5.
mkdir -p conv
for n in 5 6 7; do
  chain "CNV 2" RHF $n 0 0 0 ENERGY 0 | sed '/\$ELG/d' >conv/l$n.inp
  (cd conv && "$root/korvid-run" l$n.inp 1 >l$n.out 2>&1) || { echo "FAIL: conventional RHF of $n units"; bad=1; }
done
wait
for d in r1 rc rc4 u1 uc uc4 o1 oc; do [ -s $d/step4.out ] || { echo "FAIL: $d did not reach step 4"; bad=1; }; done
for s in 1 2 3 4 5; do
  same "RHF step $s: C2v against C1" "$(final rc/step$s.out)" "$(final r1/step$s.out)" 1e-9
  same "RHF step $s: four processes" "$(final rc4/step$s.out)" "$(final rc/step$s.out)" 1e-9
  [ $s -ge 3 ] || continue
  same "RHF step $s: whole chain, C2v against C1" "$(whole rc/step$s.out)" "$(whole r1/step$s.out)" 1e-9
  same "RHF step $s: whole chain, four processes" "$(whole rc4/step$s.out)" "$(whole rc/step$s.out)" 1e-9
  conv=$(final conv/l$((s + 2)).out)
  awk -v e="$(whole rc/step$s.out)" -v c="$conv" 'BEGIN { exit !(e != "" && c != "" && e >= c - 1e-8 && e <= c + 1e-5) }' ||
    { echo "RHF step $s: whole chain $(whole rc/step$s.out) against the conventional RHF $conv"; bad=1; }
done
same_grad "RHF step 5 gradient: C2v against C1" rc/chain.dat r1/chain.dat
same_grad "RHF step 5 gradient: four processes" rc4/chain.dat rc/chain.dat
for d in r1 rc; do
  same "$d: Gaussians of the first fragment" "$(gauss $d/step2.out 'CURRENTLY CUT-OFF FRAGMENT')" 6 0
  same "$d: Gaussians of the fragment after step 3" "$(gauss $d/step3.out 'TOTAL CUT-OFF INFORMATION')" 12 0
done
for t in u o; do
  for s in 1 2 3 4; do
    same "$t step $s: C2v against C1" "$(final ${t}c/step$s.out)" "$(final ${t}1/step$s.out)" 1e-9
    [ $s -ge 3 ] && same "$t step $s: whole chain, C2v against C1" "$(whole ${t}c/step$s.out)" "$(whole ${t}1/step$s.out)" 1e-9
  done
  same_grad "$t step 4 gradient: C2v against C1" ${t}c/chain.dat ${t}1/chain.dat
done
for s in 1 2 3 4; do
  same "UHF step $s: four processes" "$(final uc4/step$s.out)" "$(final uc/step$s.out)" 1e-9
done
same "UHF step 4: whole chain, four processes" "$(whole uc4/step4.out)" "$(whole uc/step4.out)" 1e-9
same_grad "UHF step 4 gradient: four processes" uc4/chain.dat uc/chain.dat
# Polyethylene H-(C2H4)n-H at STO-3G (L shells: the p components of the carbons on the plane
# change sign under it), its backbone in the xy plane (elg_polyethylene.py's x and z swapped), grown
# from 4 units, NCT=1, as C1 and as Cs (the unique atoms: z >= 0); the 7-unit step cuts the first
# H and C2H4 (7 atoms, 27 Gaussians), the 8-unit step (its deck without them, ICHARG=-1) runs
# GRADIENT. Each step's energy, the whole chain's and the gradient: Cs = C1 (1e-9; the steps to
# the printed 1e-10, the whole chain 1e-12, the gradient 4.6e-12 when written).
pe() {  # pe GROUP UNITS NELONG RUNTYP CUT-ATOMS CUT-ELECTRONS
  python3 "$root/tests/decks/elg_polyethylene.py" $2 $3 $((7 + 6 * ($2 - 4) - $5)) STO |
    sed "s/NTMLB=1/NTMLB=1 NCT=1/; s/RUNTYP=ENERGY/RUNTYP=$4 ICUT=12/; s/CONV=1.0E-9/CONV=1.0E-10/" |
    awk -v na=$5 -v ne=$6 -v g=$1 '
      /^ \$CONTRL/ && na > 0 { sub(/ \$END/, " ICHARG=@ $END") }
      atoms && /^ \$END/ { atoms = 0 }
      atoms && ++k <= na { p += $2; next }
      # Cs lists the image (z < 0) of each unique atom off the plane first: C1 takes that order.
      atoms { x = $3; y = $4; z = $5
        if (x + 0 < 0) next
        if (g == "C1" && x + 0 > 0) lines[++nl] = sprintf("%s %s %14.8f %14.8f %14.8f", $1, $2, z, y, -x)
        lines[++nl] = sprintf("%s %s %14.8f %14.8f %14.8f", $1, $2, z, y, x); next }
      /^C1$/ { atoms = 1; lines[++nl] = g; if (g != "C1") lines[++nl] = ""; next }
      { lines[++nl] = $0 }
      END { for (i = 1; i <= nl; i++) { l = lines[i]; sub(/@/, ne - p, l); print l } }'
}
pegrow() {  # pegrow GROUP DIR
  mkdir -p $2/scr
  local n
  for n in 4 5 6 7 8; do
    if [ $n = 8 ]; then pe $1 8 3 GRADIENT 7 16; else pe $1 $n $((n == 4 ? 2 : 3)) ENERGY 0 0; fi >$2/chain.inp
    (cd $2 && KORVID_SCRATCH=$work/$2/scr "$root/korvid-run" chain.inp 1 >s$n.out 2>&1) ||
      { echo "FAIL: polyethylene $1, $n units"; return 1; }
  done
}
pegrow C1 pe1 & pegrow CS pec &
wait
grep -q "AO-CUT CAN BE PERFORMED IN THE NEXT ELG STEP" pec/s7.out || { echo "polyethylene Cs: the 7-unit step did not cut"; bad=1; }
for n in 4 5 6 7 8; do
  same "polyethylene $n units: Cs against C1" "$(final pec/s$n.out)" "$(final pe1/s$n.out)" 1e-9
done
same "polyethylene 8 units: whole chain, Cs against C1" "$(whole pec/s8.out)" "$(whole pe1/s8.out)" 1e-9
same_grad "polyethylene 8 units: gradient, Cs against C1" pec/chain.dat pe1/chain.dat
same "polyethylene Cs: Gaussians of the fragment" "$(gauss pec/s7.out 'CURRENTLY CUT-OFF FRAGMENT')" 27 0
# Step 3 again on the step-2 files: a direct SCF (C1 and C2v), and D2h.
for g in r1 rc; do
  mkdir -p dir-$g/scr && cp $g/scr2/* dir-$g/scr/
  SCFX="DIRSCF=.TRUE." chain "$([ $g = r1 ] && echo C1 || echo 'CNV 2')" RHF 5 3 4 1 ENERGY 0 >dir-$g/chain.inp
  (cd dir-$g && KORVID_SCRATCH=$work/dir-$g/scr "$root/korvid-run" chain.inp 1 >out 2>&1) || { echo "FAIL: direct step 3 ($g)"; bad=1; }
done
same "direct step 3: whole chain, C2v against C1" "$(whole dir-rc/out)" "$(whole r1/step3.out)" 1e-9
same "direct step 3: whole chain against the integral-file step" "$(whole dir-rc/out)" "$(whole rc/step3.out)" 1e-9
n1=$(awk '/NON-ZERO INTEGRALS/ {print $1; exit}' dir-r1/out) nc=$(awk '/NON-ZERO INTEGRALS/ {print $1; exit}' dir-rc/out)
awk -v a="$nc" -v b="$n1" 'BEGIN { exit !(a > 0 && b > 0 && a < 0.6 * b) }' ||
  { echo "direct step 3: the C2v pass takes $nc integrals, C1 $n1 (a skeleton takes fewer)"; bad=1; }
mkdir -p dnh/scr && cp rc/scr2/* dnh/scr/
chain "DNH 2" RHF 5 3 4 1 ENERGY 0 >dnh/chain.inp
(cd dnh && KORVID_SCRATCH=$work/dnh/scr "$root/korvid-run" chain.inp 1 >out 2>&1) && { echo "D2h step 3 ended with status 0"; bad=1; }
grep -q "OPERATION  [0-9] OF THE POINT GROUP DOES NOT CARRY ATOM    [12] OF THE CUT-OFF FRAGMENT ONTO AN ATOM OF THE FRAGMENT" dnh/out ||
  { echo "D2h step 3: no message naming the operation"; grep -m3 -i "error\|fragment" dnh/out; bad=1; }
grep -q "^ ITER EX" dnh/out && { echo "D2h step 3: the SCF ran"; bad=1; }
grep -q "NUMBER OF CARTESIAN GAUSSIAN BASIS FUNCTIONS" dnh/out || { echo "D2h step 3: the deck did not reach its set-up"; bad=1; }
[ $bad = 0 ] && echo "elg_sym_chain: all checks passed"
exit $bad
