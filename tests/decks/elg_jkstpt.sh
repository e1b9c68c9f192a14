#!/usr/bin/env bash
# elg_jkstpt.sh ROOT BUILD: the coordinates an elongation run's geometry search holds fixed come
# from $JKSTPT, not from IFREEZ of $STATPT. A first step (NELONG=2) of an STO-3G (H2)3 chain,
# RUNTYP=OPTIMIZE with $JKSTPT 1-6 (the first H2) and IFREEZ(1)=7, against the conventional
# optimisation with IFREEZ(1)=1,...,6 (its $JKSTPT 7 ignored, as it has no $ELG): the same frozen
# list printed, the same search points and energies (1e-9), the first H2 where the deck put it, and
# the step's localisation after the search; ELGPAR then holds the optimised geometry.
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
# ELGPAR keeps the optimised geometry of the atoms the next step keeps (all six: no terminal
# atoms, no cut), in Angstrom as printed; a step that is no optimisation writes nothing there.
awk '/EQUILIBRIUM GEOMETRY LOCATED/ {on = 1} on && /^ H +1.0/ && n < 6 {n++; print $3, $4, $5}' elg.out >printed.txt
python3 - "$work/scr-elg/elg.F72e" printed.txt <<'PY' || bad=1
import struct, sys
data = open(sys.argv[1], "rb").read()
recs, at = [], 0
while at < len(data):
    n, = struct.unpack_from("<q", data, at)
    recs.append(data[at + 8:at + 8 + n])
    at += n + 16
want = [[float(x) for x in line.split()] for line in open(sys.argv[2])]
m = struct.unpack("<i", recs[0][:4])[0] if recs else -1
xyz = [struct.unpack("<%dd" % m, r) for r in recs[1:4]] if len(recs) == 4 and m > 0 else []
ok = m == 6 and len(want) == 6 and len(xyz) == 3 and all(
    abs(xyz[k][a] - want[a][k]) < 1e-9 for a in range(6) for k in range(3))
if not ok:
    print("ELGPAR: %d records, m=%d, not the optimised geometry %s" % (len(recs), m, want))
sys.exit(0 if ok else 1)
PY
sed 's/RUNTYP=OPTIMIZE/RUNTYP=ENERGY/' elg.inp >energy.inp
KORVID_SCRATCH=$work/scr-energy "$root/korvid-run" energy.inp 1 >energy.out 2>&1 || { echo "FAIL: energy step"; bad=1; }
[ -e "$work/scr-energy/energy.F72e" ] && [ ! -s "$work/scr-energy/energy.F72e" ] ||
  { echo "a step that is no optimisation wrote ELGPAR"; bad=1; }
exit $bad
