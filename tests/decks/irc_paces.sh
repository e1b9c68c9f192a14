#!/usr/bin/env bash
# irc_paces.sh ROOT BUILD DECK: runs the IRC deck DECK.inp (SADDLE=.TRUE., its $IRC line replaced)
# with the paces LINEAR (no stabilisation), QUAD, RK4, AMPC4 and GS2 at STRIDE 0.02 and 0.01 up
# to a path length of about 0.32, and reads the path points from IRCDATA. At a common path length
# the spread of the five energies (interpolated linearly between points) must shrink when the
# stride is halved: the paces follow one path and approach it as their steps get shorter.
set -uo pipefail
root=$1 build=$2 deck=$3
. "$root/tests/decks/lib/deck.sh"
deck_scratch ircpaces
for stride in 0.02 0.01; do
  npoint=$(python3 -c "print(int(0.32 / $stride) + 2)")
  for pace in LINEAR QUAD RK4 AMPC4 GS2; do
    extra=""
    [ $pace = LINEAR ] && extra="STABLZ=.FALSE."
    name=p_${pace}_$stride
    sed "s/^ \$IRC .*/ \$IRC SADDLE=.TRUE. PACE=$pace STRIDE=$stride NPOINT=$npoint $extra \$END/" "$deck.inp" >$name.inp
    KORVID_SCRATCH=$work/scr_$name "$root/korvid-run" $name.inp 1 >$name.out 2>&1 || { echo "$name failed"; tail -20 $name.out; exit 1; }
    cp scr_$name/$name.irc $name.irc
  done
done
python3 - <<'PY'
import sys
def path(name):
    pts = []
    for l in open(name + '.irc'):
        if l.startswith('POINT='):
            w = l.replace('=', ' ').split()
            pts.append((float(w[3]), float(w[5])))
    return pts
def at(pts, s):
    for (sa, ea), (sb, eb) in zip(pts, pts[1:]):
        if sa <= s <= sb:
            return ea + (eb - ea) * (s - sa) / (sb - sa)
    return None
ok = True
spread = {}
for stride in ('0.02', '0.01'):
    es = {}
    for pace in ('LINEAR', 'QUAD', 'RK4', 'AMPC4', 'GS2'):
        es[pace] = at(path('p_%s_%s' % (pace, stride)), 0.25)
    print(stride, ' '.join('%s %.8f' % (p, e if e is not None else 0.0) for p, e in es.items()))
    if any(e is None for e in es.values()):
        print('a path does not reach S = 0.25')
        sys.exit(1)
    spread[stride] = max(es.values()) - min(es.values())
print('spread at S=0.25: stride 0.02 %.3e, stride 0.01 %.3e' % (spread['0.02'], spread['0.01']))
sys.exit(0 if spread['0.01'] < spread['0.02'] else 1)
PY
