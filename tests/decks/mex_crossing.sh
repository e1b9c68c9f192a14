#!/usr/bin/env bash
# mex_crossing.sh ROOT BUILD CHECKER DECK NPROC RCH RHH E: runs the methylene crossing-point deck
# DECK.inp on NPROC processes, checks it against DECK.expect, and compares the converged crossing
# point with psi4's (mex_ch2_psi4.in: SLSQP minimum of the singlet energy subject to equal singlet
# and triplet energies): the C-H and H-H distances of the converged geometry within 1e-4 bohr of
# RCH and RHH, and both energies of the last cycle within 3e-5 hartree of E.
set -uo pipefail
root=$1 build=$2 checker=$3 deck=$4 nproc=$5
export MEX_RCH=$6 MEX_RHH=$7 MEX_E=$8
. "$root/tests/decks/lib/deck.sh"
deck_scratch mex
name=$(basename "$deck")
"$root/korvid-run" "$deck.inp" "$nproc" >output.txt 2>stderr.txt
status=$?
"$checker" "$deck.expect" output.txt "$name.dat" "$status" || { cat output.txt stderr.txt; exit 1; }
python3 - output.txt <<'PY'
import math, sys
lines = open(sys.argv[1]).read().split('\n')
k = max(i for i, l in enumerate(lines) if l.startswith(' CONVERGED GEOMETRY IN ANGS.'))
xyz = []
for l in lines[k + 1:]:
    f = l.split()
    if len(f) == 5 and f[0] in ('C', 'H'):
        xyz.append([float(v) / 0.52917724924 for v in f[2:]])
    if len(xyz) == 3:
        break
e1 = [float(l.split('=')[1]) for l in lines if l.startswith(' ENERGY OF FIRST STATE  =')][-1]
e2 = [float(l.split('=')[1]) for l in lines if l.startswith(' ENERGY OF SECOND STATE =')][-1]
d = lambda a, b: math.dist(xyz[a], xyz[b])
got = [d(0, 1), d(0, 2), d(1, 2)]
import os
want = [float(os.environ['MEX_RCH'])] * 2 + [float(os.environ['MEX_RHH'])]
eref = float(os.environ['MEX_E'])
dr = max(abs(a - b) for a, b in zip(got, want))
de = max(abs(e1 - eref), abs(e2 - eref))
print('crossing point: distances within %.1e bohr, energies within %.1e hartree of psi4' % (dr, de))
sys.exit(0 if dr <= 1e-4 and de <= 3e-5 else 1)
PY
