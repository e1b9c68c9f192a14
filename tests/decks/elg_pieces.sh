#!/usr/bin/env bash
# elg_pieces.sh ROOT BUILD: integral files of elongation steps that run past one piece of 8650
# records and go on in numbered pieces (AOINTS2, AOINTS3, ...; EGINTA2, ...; EGINTB2, ...), each
# against the same step with its file in one piece (the default NINTMX of $INTGRL; a small
# NINTMX makes records of few integrals, so that real steps fill pieces).
# - 6-31G H2 chain grown four steps from (H2)3, NINTMX=1: steps 3 and 4 write AOINTS past 8650
#   records ("NEXT FILE WITH INTEGRALS IS OPENED NFILE =   2", no third piece) and give the
#   energies of the one-piece run (1e-10); the SCF's Fock builds read through the pieces and back
#   to the first every iteration. With I2EA=1 step 4 takes up step 3's file at a record past the
#   first piece (some 12000, in the second piece) and the steps leave the same pieces, byte for
#   byte, and the same energies (1e-10). On four processes (NINTMX=1, I2EA=1): the one-process
#   energies (1e-10).
# - The doublet H(H2)n at 6-31G, UHF and ROHF (NASPIN=1), grown three steps from H(H2)3, NINTMX=1:
#   step 3 writes a second piece and gives the energy of the one-piece run (1e-10).
# - STO-3G polyethylene with its terminal H, cut at 7 units (NCT=1); the 8-unit step on the cut
#   chain with NINTMX=5 writes AOINTS, EGINTA (the coupling integrals) and EGINTB (those among
#   the fragment's shells) in several pieces each and gives the step energy and the whole
#   chain's energy of the one-piece step (1e-10), on one process and on four (each process with
#   pieces of its own).
# Were a reader to stop at the end of a piece, or start an iteration in the last piece, the Fock
# matrix would miss or double whole records (the run ends reading past a piece, or the energy
# moves by far more than 1e-10).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch elg-pieces
bad=0
final() { awk '/FINAL RHF ENERGY IS/ {print $5; exit}' "$1"; }
whole() { awk '/TOTAL ENERGY INCLUDING CUT OFF FRAGMENT/ {on = 1} on && /ELONGATION RHF TOTAL ENERGY:/ {print $5; exit}' "$1"; }
same() {  # same WHAT A B TOL
  [ -n "$2" ] && [ -n "$3" ] || { echo "$1: missing value ($2 / $3)"; bad=1; return; }
  awk -v a="$2" -v b="$3" -v t="$4" 'BEGIN { d = a - b; exit !(d <= t && -d <= t) }' ||
    { echo "$1: $2 against $3 (tolerance $4)"; bad=1; }
}
h2chain() {  # h2chain UNITS NELONG NATM I2EA NINTMX (0: the default)
  printf ' $CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR $END\n $BASIS GBASIS=N31 NGAUSS=6 $END\n'
  printf ' $SCF CONV=1.0E-10 $END\n $ELG NELONG=%s NATM=%s I2EA=%s $END\n' "$2" "$3" "$4"
  [ "$5" = 0 ] || printf ' $INTGRL NINTMX=%s $END\n' "$5"
  printf ' $DATA\n(H2)%s CHAIN\nC1\n' "$1"
  local k
  for ((k = 0; k < $1; k++)); do printf 'H 1.0 0.0 0.0 %d.0\nH 1.0 0.0 0.0 %d.4\n' $((5 * k)) $((5 * k + 1)); done
  printf ' $END\n'
}
step() {  # step DIR NPROC OUT: runs DIR/chain.inp with the scratch directory DIR/scr
  ( cd "$1" && KORVID_SCRATCH=$work/$1/scr "$root/korvid-run" chain.inp "$2" >"$3" 2>&1 )
}

# The H2 chain: one piece (default NINTMX), pieces, pieces with the restart, on four processes.
for run in one p0 p1 p14; do
  nx=1 r=0 np=1
  [ $run = one ] && nx=0
  [ $run = p1 ] && r=1
  [ $run = p14 ] && r=1 np=4
  mkdir -p $run
  for s in 1 2 3 4; do
    m=3
    [ $s = 1 ] && m=2
    h2chain $((s + 2)) $m $((2 * s)) $r $nx >$run/chain.inp
    step $run $np s$s.out || { echo "FAIL: H2 chain $run step $s"; bad=1; }
  done
done
grep -q '^ \$INTGRL NINTMX=1 \$END' p1/chain.inp || { echo "H2 chain: the deck lacks NINTMX=1"; bad=1; }
for s in 1 2 3 4; do
  for run in p0 p1 p14; do
    same "H2 chain step $s: $run against one piece" "$(final $run/s$s.out)" "$(final one/s$s.out)" 1e-10
  done
done
! grep -q "NEXT FILE WITH INTEGRALS" one/s*.out || { echo "H2 chain: the one-piece run opens a piece"; bad=1; }
for run in p0 p1; do
  ! grep -q "NEXT FILE WITH INTEGRALS" $run/s2.out || { echo "H2 chain $run: step 2 opens a piece"; bad=1; }
  grep -qx " NEXT FILE WITH INTEGRALS IS OPENED NFILE =   2" $run/s3.out || { echo "H2 chain $run: step 3 opens no piece 2"; bad=1; }
  ! grep -q "NFILE =   3" $run/s4.out || { echo "H2 chain $run: step 4 opens a third piece"; bad=1; }
done
grep -qx " NEXT FILE WITH INTEGRALS IS OPENED NFILE =   2" p0/s4.out || { echo "H2 chain: step 4 opens no piece 2"; bad=1; }
# The restarted step 4 starts its pass past the first piece (a record above 8650), in the second
# piece, which it takes up and does not open anew.
! grep -q "NEXT FILE WITH INTEGRALS" p1/s4.out || { echo "H2 chain: restarted step 4 opens a piece"; bad=1; }
awk '/II,JST,KST,LST =/ {print $3, $9; exit}' p1/s4.out | awk '{exit !($1 > 1 && $2 > 8650)}' ||
  { echo "H2 chain step 4 with I2EA=1: the pass does not take up the file past its first piece"; bad=1; }
for f in F08 F08.p2; do
  [ -s p0/scr/chain.$f ] || { echo "H2 chain: no piece chain.$f"; bad=1; }
  cmp -s p0/scr/chain.$f p1/scr/chain.$f || { echo "H2 chain: the restarted piece chain.$f differs"; bad=1; }
done
[ ! -e p0/scr/chain.F08.p3 ] || { echo "H2 chain: a third piece"; bad=1; }

# The doublet H(H2)n at 6-31G, UHF and ROHF (NASPIN=1), grown three steps from H(H2)3 with
# NINTMX=1 against the same steps in one piece: the open-shell Fock builds read the pieces too.
rad() {  # rad UNITS NELONG NATM SCFTYP NINTMX
  printf ' $CONTRL SCFTYP=%s MULT=2 RUNTYP=ENERGY MAXIT=200 UNITS=BOHR $END\n' "$4"
  printf ' $BASIS GBASIS=N31 NGAUSS=6 $END\n $SCF CONV=1.0E-10 $END\n'
  printf ' $ELG NELONG=%s NATM=%s NASPIN=1 $END\n' "$2" "$3"
  [ "$5" = 0 ] || printf ' $INTGRL NINTMX=%s $END\n' "$5"
  printf ' $DATA\nCHAIN\nC1\nH 1.0 0.0 0.0 -5.0\n'
  local k
  for ((k = 0; k < $1; k++)); do printf 'H 1.0 0.0 0.0 %d.0\nH 1.0 0.0 0.0 %d.4\n' $((5 * k)) $((5 * k + 1)); done
  printf ' $END\n'
}
for scf in UHF ROHF; do
  for nx in 0 1; do
    d=$scf-$nx
    mkdir -p $d
    for s in 1 2 3; do
      m=3
      [ $s = 1 ] && m=2
      rad $((s + 2)) $m $((2 * s + 1)) $scf $nx >$d/chain.inp
      step $d 1 s$s.out || { echo "FAIL: $scf H(H2)n step $s, NINTMX=$nx"; bad=1; }
    done
  done
  grep -q "FINAL $scf ENERGY IS" $scf-1/s3.out || { echo "$scf H(H2)n: step 3 gives no $scf energy"; bad=1; }
  grep -qx " NEXT FILE WITH INTEGRALS IS OPENED NFILE =   2" $scf-1/s3.out || { echo "$scf H(H2)n: step 3 opens no piece 2"; bad=1; }
  for s in 1 2 3; do
    same "$scf H(H2)n step $s: pieces against one piece" "$(awk '/FINAL (UHF|ROHF) ENERGY IS/ {print $5; exit}' $scf-1/s$s.out)" \
      "$(awk '/FINAL (UHF|ROHF) ENERGY IS/ {print $5; exit}' $scf-0/s$s.out)" 1e-10
  done
done

# Polyethylene cut at 7 units: steps 4 to 7 on one process and on four, the 8-unit step on copies
# of their files.
gen=$root/tests/decks/elg_polyethylene.py
pe() {  # pe UNITS NELONG CUT-ATOMS CUT-ELECTRONS
  deck_once python3 "$gen" $1 $2 $((7 + 6 * ($1 - 4) - $3)) STO | sed "s/NTMLB=1/NTMLB=1 NCT=1/" |
    awk -v na=$3 -v ne=$4 '
      /^ \$CONTRL/ && na > 0 { sub(/ \$END/, " ICHARG=@ $END") }
      atoms && /^ \$END/ { atoms = 0 }
      atoms && ++k <= na { p += $2; next }
      /^C1$/ { atoms = 1 }
      { lines[++nl] = $0 }
      END { for (i = 1; i <= nl; i++) { l = lines[i]; sub(/@/, ne - p, l); print l } }'
}
for np in 1 4; do
  mkdir -p pe$np
  for n in 4 5 6 7; do
    m=3
    [ $n = 4 ] && m=2
    pe $n $m 0 0 >pe$np/chain.inp
    step pe$np $np pe$n.out || { echo "FAIL: polyethylene $n units on $np processes"; bad=1; }
  done
  grep -q "AO-CUT CAN BE PERFORMED IN THE NEXT ELG STEP" pe$np/pe7.out || { echo "polyethylene: no cut after 7 units"; bad=1; }
done
for run in one p1 p4; do
  np=1
  [ $run = p4 ] && np=4
  mkdir -p pe8-$run/scr
  cp pe$np/scr/chain.F7* pe$np/scr/chain.F08* pe8-$run/scr/
  pe 8 3 7 16 >pe8-$run/chain.inp
  [ $run = one ] || sed -i 's/^ \$SCF/ $INTGRL NINTMX=5 $END\n&/' pe8-$run/chain.inp
  step pe8-$run $np pe8.out || { echo "FAIL: polyethylene 8 units, $run"; bad=1; }
done
grep -q '^ \$INTGRL NINTMX=5 \$END' pe8-p1/chain.inp || { echo "polyethylene: the deck lacks NINTMX=5"; bad=1; }
for run in p1 p4; do
  same "polyethylene 8 units on the cut chain, $run: step energy against one piece" "$(final pe8-$run/pe8.out)" \
    "$(final pe8-one/pe8.out)" 1e-10
  same "polyethylene 8 units on the cut chain, $run: whole-chain energy against one piece" \
    "$(whole pe8-$run/pe8.out)" "$(whole pe8-one/pe8.out)" 1e-10
done
for f in F08 F77e F78e; do
  [ -s pe8-p1/scr/chain.$f.p2 ] || { echo "polyethylene: chain.$f has no second piece"; bad=1; }
  [ ! -e pe8-one/scr/chain.$f.p2 ] || { echo "polyethylene: the one-piece step left chain.$f.p2"; bad=1; }
done
[ -s pe8-p4/scr/chain.F77e.p2.003 ] || { echo "polyethylene: process 3 has no second EGINTA piece"; bad=1; }
exit $bad
