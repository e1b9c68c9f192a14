#!/usr/bin/env bash
# elg_i2ea.sh ROOT BUILD: the integral restart of later elongation steps (I2EA=1), each chain
# grown once with I2EA=0 and once with I2EA=1 in scratch directories of their own.
# - STO-3G H2 chain, four steps from (H2)3: the later steps' integral passes start at the first
#   shell of the new unit (7, 9) and give the energies of the full pass (1e-9) and the same
#   integral file, byte for byte. Step 3 names its last H2 terminal (NTMLB=2) and step 4 has none:
#   what the previous step kept decides where a pass starts (9 in both), not this step's NTMLB
#   (taken from it, step 3 would compute shell 8 twice and step 4 miss shells 9 and 10).
# - STO-3G polyethylene H-(C2H4)n-H with its terminal H (NTMLB=1), four steps from 4 units: the
#   previous step's file is taken up where its pass reached the terminal H (its quartets are
#   computed again, as the next unit takes its place): the passes start at shells 34, 42 and 50,
#   with the energies of the full pass (1e-9) and the same file; on four processes, each with its
#   own file and position, the one-process energies (1e-9).
# - A geometry search in a later step (three points, H2 chain step 2): with the carried atoms held
#   ($JKSTPT 1-18) every pass takes up the previous step's file (the first starts at shell 7) and
#   the energies are those of I2EA=0; with two carried atoms free ($JKSTPT 1-12) the passes after the
#   first compute everything, saying why, and the energies are again those of I2EA=0 (the kept
#   integrals belong to the first geometry; taken up there, the second point lay 0.05 Eh below).
#   The search that moves carried atoms ends at the localisation, as their frozen orbitals stay.
# - A later step whose previous step kept no integral file (DIRSCF) or whose file is cut short stops
#   naming the file and the step, with a non-zero status.
# Were the pass to start one shell late, or the kept part to end one record early, the energies
# would move by far more than 1e-9 (a whole unit's or record's integrals missing).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch elg-i2ea
bad=0
final() { awk '/FINAL RHF ENERGY IS/ {print $5; exit}' "$1"; }
first_ii() { awk '/II,JST,KST,LST =/ {print $3; exit}' "$1"; }
same() {  # same WHAT A B TOL
  [ -n "$2" ] && [ -n "$3" ] || { echo "$1: missing value ($2 / $3)"; bad=1; return; }
  awk -v a="$2" -v b="$3" -v t="$4" 'BEGIN { d = a - b; exit !(d <= t && -d <= t) }' ||
    { echo "$1: $2 against $3 (tolerance $4)"; bad=1; }
}
h2chain() {  # h2chain UNITS NELONG NATM I2EA [SCF-EXTRA]
  printf ' $CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR $END\n $BASIS GBASIS=STO NGAUSS=3 $END\n'
  printf ' $SCF CONV=1.0E-10 %s$END\n $ELG NELONG=%s NATM=%s I2EA=%s $END\n' "${5:-}" "$2" "$3" "$4"
  printf ' $DATA\n(H2)%s CHAIN\nC1\n' "$1"
  local k
  for ((k = 0; k < $1; k++)); do printf 'H 1.0 0.0 0.0 %d.0\nH 1.0 0.0 0.0 %d.4\n' $((5 * k)) $((5 * k + 1)); done
  printf ' $END\n'
}
step() {  # step DIR NPROC OUT: runs DIR/chain.inp with the scratch directory DIR/scr
  ( cd "$1" && KORVID_SCRATCH=$work/$1/scr "$root/korvid-run" chain.inp "$2" >"$3" 2>&1 )
}

# The H2 chain.
declare -A h2first=([2]=7 [3]=9 [4]=9)
for r in 0 1; do
  mkdir -p h2-$r
  for s in 1 2 3 4; do
    m=3
    [ $s = 1 ] && m=2
    h2chain $((s + 2)) $m $((2 * s)) $r >h2-$r/chain.inp
    [ $s = 3 ] && sed -i 's/ \$ELG NELONG=3/ $ELG NTMLB=2 NELONG=3/' h2-$r/chain.inp
    step h2-$r 1 s$s.out || { echo "FAIL: H2 chain I2EA=$r step $s"; bad=1; }
  done
done
grep -q 'NTMLB=2 NELONG=3' h2-1/s3.out || { echo "H2 chain step 3: no NTMLB=2"; bad=1; }
for s in 2 3 4; do
  same "H2 chain step $s: I2EA=1 against I2EA=0" "$(final h2-1/s$s.out)" "$(final h2-0/s$s.out)" 1e-9
  [ "$(first_ii h2-1/s$s.out)" = "${h2first[$s]}" ] ||
    { echo "H2 chain step $s: the restarted pass starts at shell $(first_ii h2-1/s$s.out), not ${h2first[$s]}"; bad=1; }
  [ "$(first_ii h2-0/s$s.out)" = 1 ] || { echo "H2 chain step $s: the I2EA=0 pass does not start at shell 1"; bad=1; }
done
cmp -s h2-0/scr/chain.F08 h2-1/scr/chain.F08 || { echo "H2 chain: the restarted integral file differs"; bad=1; }

# Geometry searches of step 2, on copies of step 1's files.
for r in 0 1; do
  for jk in 12 18; do
    d=opt-$r-$jk
    mkdir -p $d
    h2chain 3 2 2 0 >$d/chain.inp
    step $d 1 s1.out || { echo "FAIL: $d step 1"; bad=1; }
    h2chain 4 3 4 $r | sed -e 's/RUNTYP=ENERGY/RUNTYP=OPTIMIZE/' \
      -e "s/^ \\\$ELG.*/&\n \\\$JKSTPT 1-$jk \\\$END\n \\\$STATPT NSTEP=3 \\\$END/" >$d/chain.inp
    step $d 1 s2.out
    grep -q "^ \$JKSTPT 1-$jk \$END" $d/chain.inp || { echo "$d: no \$JKSTPT"; bad=1; }
  done
done
energies() { awk '/FINAL RHF ENERGY IS/ {print $5}' "$1"; }
for jk in 12 18; do
  [ "$(energies opt-1-$jk/s2.out | wc -l)" = 4 ] || { echo "search with \$JKSTPT 1-$jk: not four points"; bad=1; }
  paste <(energies opt-1-$jk/s2.out) <(energies opt-0-$jk/s2.out) |
    awk '{n++; d = $1 - $2; if (d < 0) d = -d; if (d > 1e-9 || NF != 2) bad = 1} END {exit bad || n != 4}' ||
    { echo "search with \$JKSTPT 1-$jk: I2EA=1 energies differ from I2EA=0"; bad=1; }
done
moved=$(grep -c "THE CARRIED ATOMS HAVE MOVED: NO INTEGRAL RESTART (I2EA=1) AT THIS GEOMETRY." opt-1-12/s2.out)
[ "$moved" = 3 ] || { echo "search with carried atoms free: $moved passes without the restart, not 3"; bad=1; }
! grep -q "THE CARRIED ATOMS HAVE MOVED" opt-1-18/s2.out || { echo "search with the carried atoms held: a pass without the restart"; bad=1; }
# The search prints the shell lines of its first pass only.
[ "$(first_ii opt-1-18/s2.out)" = 7 ] || { echo "search with the carried atoms held: the first pass does not start at shell 7"; bad=1; }

# Polyethylene with its terminal H, on one process (I2EA 0 and 1) and four (I2EA=1).
gen=$root/tests/decks/elg_polyethylene.py
declare -A pefirst=([5]=34 [6]=42 [7]=50)
for run in 0 1 14; do
  r=${run:0:1} np=1
  [ $run = 14 ] && np=4
  mkdir -p pe-$run
  for n in 4 5 6 7; do
    m=3
    [ $n = 4 ] && m=2
    deck_once python3 "$gen" $n $m $((1 + 6 * (n - 4))) STO | sed "s/NTMLB=1/NTMLB=1 I2EA=$r/" >pe-$run/chain.inp
    step pe-$run $np pe$n.out || { echo "FAIL: polyethylene I2EA=$r on $np processes, $n units"; bad=1; }
    # The files of the 5-unit step (I2EA=0) for the short-file case below.
    [ $run = 0 ] && [ $n = 5 ] && mkdir -p short && cp -r pe-0/scr short/scr
  done
done
for n in 5 6 7; do
  same "polyethylene $n units: I2EA=1 against I2EA=0" "$(final pe-1/pe$n.out)" "$(final pe-0/pe$n.out)" 1e-9
  same "polyethylene $n units: I2EA=1 on four processes against one" "$(final pe-14/pe$n.out)" \
    "$(final pe-1/pe$n.out)" 1e-9
  for run in 1 14; do
    [ "$(first_ii pe-$run/pe$n.out)" = "${pefirst[$n]}" ] ||
      { echo "polyethylene $n units ($run): the restarted pass starts at shell $(first_ii pe-$run/pe$n.out)"; bad=1; }
  done
done
cmp -s pe-0/scr/chain.F08 pe-1/scr/chain.F08 || { echo "polyethylene: the restarted integral file differs"; bad=1; }
for p in 1 2 3; do
  [ -s "pe-14/scr/chain.F08.$(printf %03d $p)" ] || { echo "polyethylene: process $p has no integral file"; bad=1; }
done

# Refusals: a previous step in direct SCF, and a file cut short (the 6-unit step on the files of
# the I2EA=0 chain's 5-unit step with its integral file cut to half).
mkdir -p dir
h2chain 3 2 2 0 "DIRSCF=.TRUE. " >dir/chain.inp
step dir 1 s1.out || { echo "FAIL: direct SCF first step"; bad=1; }
h2chain 4 3 4 1 >dir/chain.inp
if step dir 1 s2.out; then
  echo "I2EA=1 after a direct SCF step ended with status 0"; bad=1
fi
grep -qF "THE INTEGRAL RESTART (I2EA=1) OF ELONGATION STEP 2: THE PREVIOUS STEP KEPT NO INTEGRAL FILE POSITION" dir/s2.out ||
  { echo "I2EA=1 after a direct SCF step: no message"; bad=1; }
[ -s short/scr/chain.F08 ] || { echo "no integral file of the 5-unit step for the short-file case"; bad=1; }
bytes=$(stat -c %s short/scr/chain.F08)
truncate -s $((bytes / 2)) short/scr/chain.F08
deck_once python3 "$gen" 6 3 13 STO | sed "s/NTMLB=1/NTMLB=1 I2EA=1/" >short/chain.inp
if step short 1 pe6.out; then
  echo "I2EA=1 on a short integral file ended with status 0"; bad=1
fi
grep -qE "THE INTEGRAL RESTART \(I2EA=1\) OF ELONGATION STEP 3: THE INTEGRAL FILE AOINTS OF THE PREVIOUS STEP HOLDS [0-9]+ WHOLE RECORDS WHERE [0-9]+ ARE NEEDED" short/pe6.out ||
  { echo "I2EA=1 on a short integral file: no message"; bad=1; }
exit $bad
