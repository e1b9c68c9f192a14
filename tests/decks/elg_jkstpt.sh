#!/usr/bin/env bash
# elg_jkstpt.sh ROOT BUILD: the coordinates an elongation run's geometry search holds fixed come
# from $JKSTPT, not from IFREEZ of $STATPT. A first step (NELONG=2) of an STO-3G (H2)3 chain,
# RUNTYP=OPTIMIZE with $JKSTPT 1-6 (the first H2) and IFREEZ(1)=7, against the conventional
# optimisation with IFREEZ(1)=1,...,6 (its $JKSTPT 7 ignored, as it has no $ELG): the same frozen
# list printed, the same search points and energies (1e-9), the first H2 where the deck put it, and
# the step's localisation after the search.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch elg-jkstpt
bad=0
chain() {  # chain ELG-AND-SEARCH-GROUPS
  printf ' $CONTRL SCFTYP=RHF RUNTYP=OPTIMIZE UNITS=BOHR $END\n $BASIS GBASIS=STO NGAUSS=3 $END\n'
  printf ' $SCF CONV=1.0E-10 $END\n%s $DATA\n(H2)3 CHAIN\nC1\n' "$1"
  local k
  for ((k = 0; k < 3; k++)); do printf 'H 1.0 0.0 0.0 %d.0\nH 1.0 0.0 0.0 %d.4\n' $((5 * k)) $((5 * k + 1)); done
  printf ' $END\n'
}
chain ' $ELG NELONG=2 NATM=2 $END
 $STATPT IFREEZ(1)=7 $END
 $JKSTPT 1-6 $END
' >elg.inp
chain ' $STATPT IFREEZ(1)=1,2,3,4,5,6 $END
 $JKSTPT 7 $END
' >conv.inp
for d in elg conv; do
  KORVID_SCRATCH=$work/scr-$d "$root/korvid-run" $d.inp 1 >$d.out 2>&1 || { echo "FAIL: $d optimisation"; bad=1; }
  grep -qxF "          FROZEN COORD(S)=   1   2   3   4   5   6" $d.out || { echo "$d: not the frozen list 1-6"; bad=1; }
  grep -q "EQUILIBRIUM GEOMETRY LOCATED" $d.out || { echo "$d: the search did not converge"; bad=1; }
done
energies() { awk '/FINAL RHF ENERGY IS/ {print $5}' "$1"; }
[ "$(energies elg.out | wc -l)" -ge 2 ] || { echo "the elongation search has no points"; bad=1; }
paste <(energies elg.out) <(energies conv.out) |
  awk '{n++; d = $1 - $2; if (d < 0) d = -d; if (d > 1e-9 || NF != 2) bad = 1} END {exit bad || n < 2}' ||
  { echo "search energies differ:"; paste <(energies elg.out) <(energies conv.out); bad=1; }
# The first H2 (atoms 1 and 2) stays at z = 0 and 1.4 bohr (0.7408481 A).
awk '/EQUILIBRIUM GEOMETRY LOCATED/ {on = 1} on && /^ H +1.0/ {n++; if (n == 1) z1 = $5; if (n == 2) z2 = $5}
     END {exit !(n >= 2 && z1 + 0 == 0 && (z2 - 0.7408481) ^ 2 < 1e-14)}' elg.out ||
  { echo "the frozen H2 moved"; bad=1; }
grep -qxF " ....DONE WITH ELONGATION METHOD LOCALIZATION..." elg.out || { echo "no localisation after the search"; bad=1; }
exit $bad
