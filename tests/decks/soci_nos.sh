#!/usr/bin/env bash
# soci_nos.sh ROOT BUILD: ORBS=NOS. A first run of soci_water leaves the natural orbitals of its
# first state on the dictionary file (record 19) and punches them as $VEC. A second run from that
# dictionary file (same job name, IREST=1, GUESS=MOSAVED) with $SODET ORBS=NOS exchanges records 15
# and 19, so its transformation and zeroth-order CI use the natural orbitals; a third run reads the
# punched natural orbitals as $VEC with SCFTYP=NONE. The second and third runs must give the same
# zeroth-order and second-order energies (1e-8; the punch carries nine digits), different from
# those over the SCF orbitals, and print NOS and $VEC as the orbital set.
set -uo pipefail
root=$1 build=$2
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch socinos
job=soci_nos
mkdir first second third
cp "$decks/soci_water.inp" "first/$job.inp"
(cd first && KORVID_SCRATCH=$work/scr "$root/korvid-run" "$job.inp" 1 >out.txt 2>&1) || { echo "first run failed"; tail -20 first/out.txt; exit 1; }
sed -e 's/SCFTYP=RHF /SCFTYP=RHF IREST=1 /' -e 's/ \$SODET NEXT=6 NSOST=2 \$END/ $GUESS GUESS=MOSAVED $END\n $SODET NEXT=6 NSOST=2 ORBS=NOS $END/' \
  "$decks/soci_water.inp" >"second/$job.inp"
(cd second && KORVID_SCRATCH=$work/scr "$root/korvid-run" "$job.inp" 1 >out.txt 2>&1) || { echo "second run failed"; tail -20 second/out.txt; exit 1; }
# The natural orbitals: the $VEC group after the $OCCNO group of the first run's punch.
awk '/^ \$OCCNO/ {occ = 1} occ && /^ \$VEC/ {on = 1} on {print} on && /^ \$END/ {exit}' "first/$job.dat" >nos.vec
sed -e 's/SCFTYP=RHF /SCFTYP=NONE /' -e 's/ \$SCF CONV=1.0E-10 \$END/ $GUESS GUESS=MOREAD NORB=13 $END/' \
  "$decks/soci_water.inp" >"third/$job.inp"
cat nos.vec >>"third/$job.inp"
(cd third && "$root/korvid-run" "$job.inp" 1 >out.txt 2>&1) || { echo "third run failed"; tail -20 third/out.txt; exit 1; }
fail=0
grep -qF 'ORBITAL SET BEING USED           =NOS' second/out.txt || { echo "FAIL the second run does not use NOS"; fail=1; }
grep -qF 'ORBITAL SET BEING USED           =$VEC' third/out.txt || { echo "FAIL the third run does not use \$VEC"; fail=1; }
[ "$(wc -l <nos.vec)" -gt 10 ] || { echo "FAIL no natural orbitals punched"; fail=1; }
# Energies: zeroth-order states 1, 2 (first two STATE lines), second-order states 1, 2 (next two).
energies() { awk '/^ STATE +[0-9]+  ENERGY=.*S=/ {print $4}' "$1" | head -4; }
paste <(energies first/out.txt) <(energies second/out.txt) <(energies third/out.txt) | awk '
  {n++; d = $2 - $3; if (d < 0) d = -d; m = $1 - $2; if (m < 0) m = -m
   if (d > 1e-8) {printf "FAIL state line %d: NOS %s, $VEC %s\n", n, $2, $3; bad = 1}
   if (m < 1e-6) {printf "FAIL state line %d: NOS %s equals the SCF orbitals %s\n", n, $2, $1; bad = 1}
   else printf "ok   state line %d: SCF orbitals %s, NOS %s, $VEC %s\n", n, $1, $2, $3}
  END {if (n != 4) {print "FAIL " n + 0 " state lines of 4"; bad = 1}; exit bad}' || fail=1
exit $fail
