#!/usr/bin/env bash
# elg_gradient.sh ROOT BUILD: the gradient of a later elongation step (RHF, no cut), an STO-3G H2
# chain grown from (H2)3 to (H2)4 (units 5 bohr apart), every run on copies of the first step's
# files.
# - RUNTYP=GRADIENT: on the new unit's atoms (7 and 8, the coordinates a step's optimisation
#   moves) the gradient is the derivative of the step's own energy to 1e-7, from the energies at
#   +-2e-3 and +-4e-3 bohr (lib/fdiff.sh; -4e-9 and 1.2e-8 when written). The active occupied
#   orbitals are held orthogonal to region A's vacant ones: without those multipliers in W the
#   gradient is 7.3e-7 and 2.5e-7 off. The forces add up to zero (1e-6). The carried atoms'
#   entries are the method's, with the frozen orbitals' response left out: the step's energy
#   with a carried atom moved (its frozen orbitals stay where the previous step put them) is no
#   reference for them.
# - RUNTYP=OPTIMIZE with $JKSTPT 1-18 (the carried atoms held): the carried atoms stay as the deck
#   gives them and the search ends within 1e-6 Eh above the conventional RHF optimisation of
#   (H2)4 with the same coordinates frozen and at most 1e-8 below it (-2.1e-9 when written: both
#   searches stop on the new unit's soft translation 3.4e-5 Eh above their minimum, each where
#   its own gradients take it), the new H2 within 1e-3 A of its place there; ELGPAR then holds
#   the optimised geometry of all 8 atoms.
# - A chain of optimisation steps (below): the next step puts the carried atoms back where the
#   previous step's search left them.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
. "$root/tests/decks/lib/fdiff.sh"
deck_scratch elg-gradient
bad=0
chain() {  # chain UNITS NELONG NATM RUNTYP [ATOM DZ]: atom ATOM moved by DZ bohr along z
  printf ' $CONTRL SCFTYP=RHF RUNTYP=%s UNITS=BOHR $END\n $BASIS GBASIS=STO NGAUSS=3 $END\n' "$4"
  printf ' $SCF CONV=1.0E-11 $END\n'
  [ "$2" != 0 ] && printf ' $ELG NELONG=%s NATM=%s $END\n' "$2" "$3"
  printf ' $DATA\n(H2)%s CHAIN\nC1\n' "$1"
  local k a=0 o z
  for ((k = 0; k < $1; k++)); do
    for o in 0 1.4; do
      a=$((a + 1))
      z=$(awk -v k=$k -v o=$o -v a=$a -v t="${5:-0}" -v d="${6:-0}" 'BEGIN { printf "%.6f", 5 * k + o + (a == t ? d : 0) }')
      printf 'H 1.0 0.0 0.0 %s\n' "$z"
    done
  done
  printf ' $END\n'
}
final() { awk '/FINAL RHF ENERGY IS/ {e = $5} END {print e}' "$1"; }
step2() {  # step2 NAME RUNTYP [ATOM DZ] [EXTRA-GROUP]: the second step on a copy of the first's files
  mkdir -p $1 && cp -r s1/scr $1/scr
  chain 4 3 4 $2 "${3:-0}" "${4:-0}" >$1/chain.inp
  [ -n "${5:-}" ] && sed -i "s/^ \\\$ELG.*/&\\n $5/" $1/chain.inp
  ( cd $1 && KORVID_SCRATCH=$work/$1/scr "$root/korvid-run" chain.inp 1 >out 2>&1 ) || { echo "FAIL: $1"; bad=1; }
}
mkdir -p s1
chain 3 2 2 ENERGY >s1/chain.inp
( cd s1 && KORVID_SCRATCH=$work/s1/scr "$root/korvid-run" chain.inp 1 >out 2>&1 ) || { echo "FAIL: first step"; exit 1; }

step2 g GRADIENT
gz() { awk -v a=$2 '/GRADIENT OF THE ENERGY/ {on = 1} on && $1 == a && $2 == "H" {print $5; exit}' "$1"; }
for a in 7 8; do
  for h in 0.002 0.004; do step2 p$a$h ENERGY $a $h & step2 m$a$h ENERGY $a -$h & done
done
wait
for a in 7 8; do
  fd=$(fd4 0.002 "$(final p${a}0.002/out)" "$(final m${a}0.002/out)" "$(final p${a}0.004/out)" "$(final m${a}0.004/out)")
  g=$(gz g/out $a)
  awk -v g="$g" -v f="$fd" 'BEGIN { d = g - f; exit !(g != "" && f != "" && d <= 1e-7 && -d <= 1e-7) }' ||
    { echo "atom $a: gradient $g against the differences of the energy $fd"; bad=1; }
done
awk '/GRADIENT OF THE ENERGY/ {on = 1} on && $2 == "H" && NF == 5 {n++; s += $5} END {exit !(n == 8 && s <= 1e-6 && -s <= 1e-6)}' g/out ||
  { echo "the gradient's forces do not add up to zero"; bad=1; }

step2 o OPTIMIZE 0 0 '$JKSTPT 1-18 $END'
mkdir -p conv
chain 4 0 0 OPTIMIZE | sed 's/^ \$DATA/ $STATPT IFREEZ(1)=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18 $END\n&/' >conv/conv.inp
( cd conv && "$root/korvid-run" conv.inp 1 >out 2>&1 ) || { echo "FAIL: conventional optimisation"; bad=1; }
for d in o conv; do grep -q "EQUILIBRIUM GEOMETRY LOCATED" $d/out || { echo "$d: the search did not converge"; bad=1; }; done
grep -q '^ \$JKSTPT 1-18' o/chain.inp || { echo "the step's deck lacks \$JKSTPT"; bad=1; }
awk -v e="$(final o/out)" -v r="$(final conv/out)" 'BEGIN { d = e - r; exit !(e != "" && r != "" && d >= -1e-8 && d <= 1e-6) }' ||
  { echo "optimised step $(final o/out) against the conventional $(final conv/out)"; bad=1; }
geom() { awk '/EQUILIBRIUM GEOMETRY LOCATED/ {on = 1} on && /^ H +1.0/ && n < 8 {n++; print $5}' "$1"; }
# The deck's z of the carried atoms in Angstrom: 5 bohr a unit, 1.4 bohr a bond.
paste <(geom o/out) <(geom conv/out) | awk '{n++; d = $1 - $2; if (d < 0) d = -d; if (d > 1e-3) far = 1
    z = int((n - 1) / 2) * 2.6458862462 + (n % 2 ? 0 : 0.7408481489); if (n <= 6 && ($1 - z) ^ 2 > 1e-18) moved = 1}
  END { if (moved) print "a carried atom moved"; if (far) print "the new H2 is not where the conventional search puts it"; exit moved || far || n != 8 }' || bad=1
python3 - o/scr/chain.F72e <<'PY' || { echo "ELGPAR does not hold 8 atoms"; bad=1; }
import struct, sys
data = open(sys.argv[1], "rb").read()
n, = struct.unpack_from("<q", data, 0)
sys.exit(0 if n == 4 and struct.unpack_from("<i", data, 8)[0] == 8 else 1)
PY

# A chain of optimisation steps: step 1 optimises (H2)3 whole, step 2 (its deck with the input
# places) takes the carried atoms from ELGPAR, holds them and moves the new unit: they end where
# step 1 left them, and the search ends within 1e-6 Eh above the conventional one from the same
# places with the same atoms held (and at most 1e-8 below it, as above; -1e-10 when written).
# Then an energy step (its deck given those places) leaves ELGPAR as step 1 wrote it, and the
# optimisation step after it keeps its $DATA geometry, saying why: that ELGPAR is not the
# previous step's.
elgpar() {  # elgpar FILE: the atoms of ELGPAR, one "x y z" line each, in bohr
  python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
recs, at = [], 0
while at < len(data):
    n, = struct.unpack_from("<q", data, at)
    recs.append(data[at + 8:at + 8 + n])
    at += n + 16
m = struct.unpack("<i", recs[0][:4])[0]
x, y, z = (struct.unpack("<%dd" % m, r) for r in recs[1:4])
for a in range(m):
    print("%.10f %.10f %.10f" % (x[a] / 0.52917724924, y[a] / 0.52917724924, z[a] / 0.52917724924))
PY
}
placed() {  # placed DECK XYZ-FILE: the deck with its first atoms at the places of XYZ-FILE
  awk -v f="$2" 'BEGIN { while ((getline l < f) > 0) p[++n] = l }
    /^H 1.0 / && a < n { a++; print "H 1.0 " p[a]; next } { print }' "$1"
}
mkdir -p r1 rconv
chain 3 2 2 OPTIMIZE >r1/chain.inp
( cd r1 && KORVID_SCRATCH=$work/r1/scr "$root/korvid-run" chain.inp 1 >s1.out 2>&1 ) || { echo "FAIL: optimised step 1"; bad=1; }
elgpar r1/scr/chain.F72e >r1/step1.xyz
chain 4 3 4 OPTIMIZE | sed 's/^ \$ELG.*/&\n $JKSTPT 1-18 $END/' >r1/chain.inp
( cd r1 && KORVID_SCRATCH=$work/r1/scr "$root/korvid-run" chain.inp 1 >s2.out 2>&1 ) || { echo "FAIL: optimised step 2"; bad=1; }
grep -qF "ATOMS 1 TO    6 AT THE OPTIMISED PLACES OF THE PREVIOUS STEP (ELGPAR), BOHR:" r1/s2.out ||
  { echo "step 2 did not take the carried atoms from ELGPAR"; bad=1; }
elgpar r1/scr/chain.F72e >r1/step2all.xyz
head -6 r1/step2all.xyz >r1/step2.xyz
paste -d' ' r1/step1.xyz r1/step2.xyz | awk '{n++; for (k = 1; k <= 3; k++) if (($k - $(k + 3)) ^ 2 > 1e-16) bad = 1} END {exit bad || n != 6}' ||
  { echo "step 2: the carried atoms are not where step 1 left them"; bad=1; }
placed <(chain 4 0 0 OPTIMIZE | sed 's/^ \$DATA/ $STATPT IFREEZ(1)=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18 $END\n&/') \
  r1/step1.xyz >rconv/conv.inp
( cd rconv && "$root/korvid-run" conv.inp 1 >out 2>&1 ) || { echo "FAIL: conventional optimisation from step 1's places"; bad=1; }
awk -v e="$(final r1/s2.out)" -v r="$(final rconv/out)" 'BEGIN { d = e - r; exit !(e != "" && r != "" && d >= -1e-8 && d <= 1e-6) }' ||
  { echo "optimised step 2 $(final r1/s2.out) against the conventional $(final rconv/out)"; bad=1; }
placed <(chain 5 3 6 ENERGY) r1/step2all.xyz >r1/chain.inp
( cd r1 && KORVID_SCRATCH=$work/r1/scr "$root/korvid-run" chain.inp 1 >s3.out 2>&1 ) || { echo "FAIL: energy step 3"; bad=1; }
chain 6 3 8 OPTIMIZE | sed 's/^ \$ELG.*/&\n $JKSTPT 1-30 $END\n $STATPT NSTEP=1 $END/' >r1/chain.inp
( cd r1 && KORVID_SCRATCH=$work/r1/scr "$root/korvid-run" chain.inp 1 >s4.out 2>&1 )
grep -q "ELGPAR HOLDS *8 *ATOMS, NOT THE *10 *THE PREVIOUS STEP KEPT: THE GEOMETRY OF \$DATA IS USED." r1/s4.out ||
  { echo "step 4: a stale ELGPAR was not refused"; bad=1; }
! grep -q "AT THE OPTIMISED PLACES OF THE PREVIOUS STEP" r1/s4.out || { echo "step 4 took a stale ELGPAR"; bad=1; }
exit $bad
