#!/usr/bin/env bash
# irc_path.sh ROOT BUILD CHECKER DECK NPROC: runs the IRC deck DECK.inp on NPROC processes, checks
# it against DECK.expect, and compares its path with DECK.ref (psi4 1.3.2 optking IRC, see
# irc_path_compare.py): every korvid point's energy against the psi4 energy interpolated at the
# same path length, a monotonic descent, and the imaginary frequency of the jump-off. The
# trajectory file IRCDATA holds one information packet per point: its header with the point
# number, path length and energy, the coordinates and the unit mass-weighted gradient of every
# atom; the packets' path lengths and energies are those of the printed points.
set -uo pipefail
root=$1 build=$2 checker=$3 deck=$4 nproc=$5
decks=$(dirname "$deck")
. "$root/tests/decks/lib/deck.sh"
deck_scratch irc
name=$(basename "$deck")
export KORVID_SCRATCH=$work/scr
"$root/korvid-run" "$deck.inp" "$nproc" >output.txt 2>stderr.txt
status=$?
"$checker" "$deck.expect" output.txt "$name.dat" "$status" || { cat output.txt stderr.txt; exit 1; }
python3 "$decks/irc_path_compare.py" "$deck.ref" output.txt || exit 1
python3 - output.txt "scr/$name.irc" <<'PY' || exit 1
import math
import sys
out = open(sys.argv[1]).read().split('\n')
irc = open(sys.argv[2]).read().split('\n')
pts = []
for i, l in enumerate(out):
    if 'AT PATH DISTANCE STOTAL =' in l:
        pts.append((float(l.split('=')[1].split()[0]), float(out[i + 1].split('=')[1].split()[0])))
heads = [i for i, l in enumerate(irc) if l == '***** BEGIN IRC INFORMATION PACKET *****']
ok = len(heads) == len(pts) and len(heads) > 0
for k, i in enumerate(heads):
    w = irc[i + 1].replace('=', ' ').split()
    point, s, e = int(w[1]), float(w[3]), float(w[5])
    j = irc.index('CARTESIAN COORDINATES (BOHR)', i)
    g = next(m for m in range(j, len(irc)) if irc[m].startswith('MASS-WEIGHTED GRADIENT - ORIG.NORM='))
    atoms = irc[j + 1:g]
    grad = [[float(x) for x in l[15:].split()] for l in irc[g + 1:g + 1 + len(atoms)]]
    norm = math.sqrt(sum(x * x for r in grad for x in r))
    good = (point == k + 1 and abs(s - pts[k][0]) < 1e-5 and abs(e - pts[k][1]) < 1e-7 and len(atoms) == 3
            and all(len(r) == 3 for r in grad) and abs(norm - 1) < 1e-8)
    if not good:
        print('IRCDATA packet', k + 1, 'does not match the point', point, s, e, pts[k], norm)
    ok = ok and good
print('IRCDATA packets:', len(heads), 'points:', len(pts))
sys.exit(0 if ok else 1)
PY
