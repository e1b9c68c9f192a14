#!/usr/bin/env bash
# vb_trudge_constraints.sh ROOT BUILD: $TRUDGECONSTRAINTS of the VB input in a RUNTYP=TRUDGE run
# (water, STO-3G, VB(2), only the first OH bond a parameter, "31 21" tying the second OH bond to
# it). Every rebuild of the geometry prints the HINT table with the two bonds equal, and the
# optimiser has moved them off the 1.0 angstrom start; the constraint is reported as the run reads
# it. A constraint joining a bond to an angle stops the run with its mismatch message.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch vbtrudge
fail=0
bad() { echo "FAIL: $*"; fail=1; }
cp "$root/tests/decks/vb_water_trudge_constraint.inp" tied.inp
"$root/korvid-run" tied.inp >tied.out 2>&1 || bad "constrained TRUDGE run ended with status $?"
grep -q "^ APPLYING  1 CONSTRAINTS$" tied.out || bad "no ' APPLYING  1 CONSTRAINTS'"
grep -q "^ CONSTRAINING ATOM  3 COORD  1 TO ATOM  2 COORD  1$" tied.out || bad "constraint line missing"
grep -q "TERMINATED NORMALLY" tied.out || bad "the constrained run did not end normally"
python3 - tied.out <<'PY' || fail=1
import sys
lines = open(sys.argv[1]).read().split('\n')
tables = [i for i, l in enumerate(lines) if l.startswith('  I       BOND          ALPHA         BETA')]
bad = []
if len(tables) < 3: bad.append('only %d HINT tables printed' % len(tables))
moved = False
for i in tables:
    r2, r3 = float(lines[i + 2].split()[1]), float(lines[i + 3].split()[1])
    a3 = float(lines[i + 3].split()[2])
    if r2 != r3: bad.append('bonds %r and %r differ after the constraint' % (r2, r3))
    if abs(a3 - 104.0) > 1e-6: bad.append('the angle changed: %r' % a3)
    moved = moved or abs(r2 - 1.0) > 1e-3
if not moved: bad.append('the bond never moved from 1.0')
if bad:
    print('FAIL:', *bad, sep='\n  ')
    sys.exit(1)
PY
sed 's/^31 21$/31 22/' tied.inp >mismatch.inp
"$root/korvid-run" mismatch.inp >mismatch.out 2>&1 && bad "a bond tied to an angle ended with status 0"
grep -q "^ TRUDGE CONTRAINTS MISMATCH FOR CONSTRAINT  1$" mismatch.out || bad "no mismatch message"
sed 's/^31 21$/51 21/' tied.inp >beyond.inp
"$root/korvid-run" beyond.inp >beyond.out 2>&1 && bad "a constraint on atom 5 of 3 ended with status 0"
grep -q "NAMES NO HINT ATOM COORDINATE" beyond.out || bad "no message for a constraint beyond the HINT table"
[ $fail -eq 0 ] && echo "TRUDGE constraints of the VB input: ok"
exit $fail
