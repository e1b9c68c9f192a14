#!/usr/bin/env bash
# scfmi_guess_file.sh ROOT BUILD CHECKER: SCF-MI started from orbitals on unit 31 (IGUESS=-999,
# file MIGUESS), two waters 40 bohr apart in 6-31G(d) (19 functions and 5 occupied orbitals each).
# The file holds one record of 38 x 38 doubles in the layout of the fragment vectors; the cases:
#   units      columns 1-5 and 20-24 are the unit vectors of each fragment's first five functions:
#              the run converges from them to the energy of the pair, without the localisation
#   near       as units, with column 2 = column 1 + 1e-10 times unit vector 2: the blocked
#              orbitals are linearly dependent in all but the last digits; the run must stop with
#              " SINGULAR MATRIX IN MIMXINV" instead of computing an energy from them
#   same       column 2 = column 1 exactly: the same stop
#   empty      an empty file: the read error of the file layer, and a stop
#   p1 .. p4   as units, with 1e-12 k (i+1) of function i+1 in start orbital i (k = 1..4): starts
#              that differ in the last digits converge like units, in the same number of
#              iterations (the DIIS error once followed the arbitrary signs the fragment
#              diagonalisations give their vectors, and the count wandered from 24 to 33)
# Reference energy (units): psi4 1.3.2, as in scfmi_water_far.expect: E = -151.983696670099.
set -uo pipefail
root=$1 build=$2 checker=$3
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch scfmi
export KORVID_SCRATCH=$work/scr
mkdir -p scr
failed=0
for case in units near same empty p1 p2 p3 p4; do
  python3 - "$case" scr/scfmi_guess_file.F31 <<'PY'
import struct, sys
case, path = sys.argv[1], sys.argv[2]
n = 38
v = [[0.0] * n for _ in range(n)]      # v[column][row]
for k in (0, 19):
    for i in range(5):
        v[k + i][k + i] = 1.0
if case == 'near':
    v[1] = [v[0][r] + (1e-10 if r == 1 else 0.0) for r in range(n)]
if case == 'same':
    v[1] = list(v[0])
if case.startswith('p'):
    for k in (0, 19):
        for i in range(5):
            v[k + i][k + i + 1] = 1e-12 * int(case[1]) * (i + 1)
with open(path, 'wb') as f:
    if case != 'empty':
        data = struct.pack('<%dd' % (n * n), *[x for col in v for x in col])
        f.write(struct.pack('<q', len(data)) + data + struct.pack('<q', len(data)))
PY
  {
    case $case in
      units|p?)
        echo "status 0"
        echo "line  START SCF-MI CALCULATION..."
        echo "value energy|FINAL SCF-MI ENERGY=|-151.983696670099|1e-9"
        echo "absent A PROPER GUESS"
        echo "absent LOCALIZATION" ;;
      near|same)
        echo "status 143"
        echo "line  START SCF-MI CALCULATION..."
        echo "line   SINGULAR MATRIX IN MIMXINV"
        echo "absent FINAL SCF-MI ENERGY" ;;
      empty)
        echo "status 143"
        echo "prefix  ERROR READING FILE  31"
        echo "absent START SCF-MI CALCULATION" ;;
    esac
  } >"$case.expect"
  "$root/korvid-run" "$decks/scfmi_guess_file.inp" 1 >"$case.out" 2>"$case.err"
  status=$?
  if ! "$checker" "$case.expect" "$case.out" "$case.dat" "$status"; then
    echo "case $case failed"; cat "$case.out" "$case.err"; failed=1
  fi
done
# The iteration of the final energy: the last numbered line of the iteration table.
iters() { awk '/START SCF-MI CALCULATION/ {on = 1} on && $1 ~ /^[0-9]+$/ {n = $1} /FINAL SCF-MI ENERGY/ {print n; exit}' "$1"; }
want=$(iters units.out)
for case in p1 p2 p3 p4; do
  got=$(iters $case.out)
  if [ -z "$want" ] || [ "$got" != "$want" ]; then
    echo "case $case: converged in '${got}' iterations, the unit-vector start in '${want}'"; failed=1
  fi
done
exit $failed
