#!/usr/bin/env bash
# irc_mirror.sh ROOT BUILD DECK: runs the IRC deck DECK.inp (a planar saddle point in the xy
# plane, SADDLE=.TRUE.) once as given and once with the opposite FORWRD. The two paths are mirror
# images in the molecular plane: every energy evaluated agrees within 1e-9 hartree, and the
# restart coordinates agree with z reversed within 1e-8 angstrom.
set -uo pipefail
root=$1 build=$2 deck=$3
. "$root/tests/decks/lib/deck.sh"
deck_scratch ircmir
sed 's/SADDLE=.TRUE./SADDLE=.TRUE. FORWRD=.TRUE./' "$deck.inp" >fwd.inp
sed 's/SADDLE=.TRUE./SADDLE=.TRUE. FORWRD=.FALSE./' "$deck.inp" >bwd.inp
"$root/korvid-run" fwd.inp 1 >fwd.out 2>&1 || { echo "forward run failed"; tail -30 fwd.out; exit 1; }
"$root/korvid-run" bwd.inp 1 >bwd.out 2>&1 || { echo "backward run failed"; tail -30 bwd.out; exit 1; }
python3 - fwd.out bwd.out fwd.dat bwd.dat <<'PY'
import sys
def energies(p):
    return [float(l.split()[4]) for l in open(p) if l.startswith(' FINAL RHF ENERGY IS')]
def coords(p):
    lines = open(p).read().split('\n')
    at = max(i for i, l in enumerate(lines) if 'IRC RESTART INFORMATION' in l)
    out = []
    for l in lines[at + 5:]:
        if l.startswith(' $IRC'):
            break
        w = l.split()
        if len(w) == 5 and not w[0].startswith('-'):
            out.append([float(x) for x in w[2:]])
    return out
ef, eb = energies(sys.argv[1]), energies(sys.argv[2])
ok = len(ef) == len(eb) and len(ef) > 2
for a, b in zip(ef, eb):
    good = abs(a - b) <= 1e-9
    print('E %.10f %.10f %s' % (a, b, 'ok' if good else 'DIFFERS'))
    ok = ok and good
cf, cb = coords(sys.argv[3]), coords(sys.argv[4])
ok = ok and len(cf) == len(cb) and len(cf) > 0
for a, b in zip(cf, cb):
    good = abs(a[0] - b[0]) <= 1e-8 and abs(a[1] - b[1]) <= 1e-8 and abs(a[2] + b[2]) <= 1e-8 and abs(a[2]) > 1e-3
    print('X', a, b, 'ok' if good else 'NOT MIRRORED')
    ok = ok and good
sys.exit(0 if ok else 1)
PY
