#!/usr/bin/env bash
# irc_restart.sh ROOT BUILD DECK N: runs the IRC deck DECK.inp for 2N points, then for N points,
# builds the continuation deck from the second run's punch (the last restart $DATA coordinates,
# the whole $IRC group with NPOINT=N and, for GS2, the last $HESS group) and runs it. The
# continued points must repeat points N+1..2N of the long run: energies within 1e-7 hartree and
# path lengths within 1e-5; the continuation computes no energy at its restart point.
set -uo pipefail
root=$1 build=$2 deck=$3 n=$4
. "$root/tests/decks/lib/deck.sh"
deck_scratch ircrst
sed -E "s/NPOINT=[0-9]+/NPOINT=$((2 * n))/" "$deck.inp" >long.inp
sed -E "s/NPOINT=[0-9]+/NPOINT=$n/" "$deck.inp" >half.inp
"$root/korvid-run" long.inp 1 >long.out 2>&1 || { echo "long run failed"; tail -30 long.out; exit 1; }
"$root/korvid-run" half.inp 1 >half.out 2>&1 || { echo "half run failed"; tail -30 half.out; exit 1; }
python3 - half.inp half.dat "$n" >cont.inp <<'PY' || exit 1
import sys
deck, punch, n = open(sys.argv[1]).read().split('\n'), open(sys.argv[2]).read().split('\n'), int(sys.argv[3])
head = [l for l in deck[:deck.index(' $DATA')] if not l.startswith(' $IRC')]
head = [l.replace('UNITS=BOHR', 'UNITS=ANGS') for l in head]
title, group = deck[deck.index(' $DATA') + 1], deck[deck.index(' $DATA') + 2]
at = max(i for i, l in enumerate(punch) if 'IRC RESTART INFORMATION' in l)
i = at + 5
atoms = []
while not punch[i].startswith(' $IRC'):
    w = punch[i].split()
    if len(w) == 5 and not w[0].startswith('-') and w[1].replace('.', '', 1).isdigit():
        atoms.append(punch[i])
    i += 1
irc = []
while True:
    irc.append(punch[i].replace('NPOINT=??', 'NPOINT=%d' % n))
    if punch[i].startswith(' $END'):
        break
    i += 1
hess = []
if any(l.startswith(' $HESS') for l in punch[i:]):
    j = max(k for k, l in enumerate(punch) if l.startswith(' $HESS'))
    while True:
        hess.append(punch[j])
        if punch[j].startswith(' $END'):
            break
        j += 1
print('\n'.join(head + irc + [' $DATA', title, group] + atoms + [' $END'] + hess))
PY
"$root/korvid-run" cont.inp 1 >cont.out 2>&1 || { echo "continuation failed"; cat cont.inp; tail -40 cont.out; exit 1; }
python3 - long.out cont.out "$n" long.dat cont.dat <<'PY'
import sys
def points(path):
    out = open(path).read().split('\n')
    pts = []
    for i, l in enumerate(out):
        if 'AT PATH DISTANCE STOTAL =' in l:
            pts.append((float(l.split('=')[1].split()[0]), float(out[i + 1].split('=')[1].split()[0])))
    return pts, out
lp, _ = points(sys.argv[1])
cp, cout = points(sys.argv[2])
n = int(sys.argv[3])
ok = len(lp) == 2 * n and len(cp) == n
for (s1, e1), (s2, e2) in zip(lp[n:], cp):
    # Printed to seven decimals: the 1e-7 test is made on the punched energies below.
    good = abs(e1 - e2) <= 2e-7 and abs(s1 - s2) <= 1e-5
    print('S %.5f %.5f  E %.10f %.10f  %s' % (s1, s2, e1, e2, 'ok' if good else 'DIFFERS'))
    ok = ok and good
# The punched Hessian of every GS2 point carries the energy to ten decimals.
def punched(path):
    return [float(l.split()[2]) for l in open(path).read().split('\n') if l.startswith('ENERGY IS')]
le, ce = punched(sys.argv[4]), punched(sys.argv[5])
if ce:
    for e1, e2 in zip(le[n:], ce):
        good = abs(e1 - e2) <= 1e-7
        print('punched E %.10f %.10f  %s' % (e1, e2, 'ok' if good else 'DIFFERS'))
        ok = ok and good
    ok = ok and len(le) == 2 * n and len(ce) == n
if any('GENERATING NEW GRADIENTS' in l for l in cout):
    print('the continuation computed the restart point again')
    ok = False
sys.exit(0 if ok else 1)
PY
