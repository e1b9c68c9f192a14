# efp_irc.py: reaction paths (GS2) of two built-in H2ORHF waters alone, from the saddle point that
# tests/decks/efp_sadpoint.py locates.
#   python3 efp_irc.py irc HESSINP HESSDAT [IRC]  the RUNTYP=IRC deck at the saddle of HESSINP with
#                                     the $HESS of HESSDAT and the $IRC options IRC
#   python3 efp_irc.py restart IRCDATA PUNCH K  the deck that continues the path after its point K
#                                     from the restart groups punched there
#   python3 efp_irc.py qrestart HESSINP K PUNCH  the deck that continues the water's path after
#                                     its point K from the groups punched there
#   python3 efp_irc.py qlast HESSINP IRCDATA  the energy deck of the water of HESSINP at the last
#                                     point of the trajectory file, the fragment unmoved
#   python3 efp_irc.py points IRCDATA PREFIX  a RUNTYP=GRADIENT deck PREFIX_K.inp at each path
#                                     point K of the trajectory file
#   python3 efp_irc.py qirc HESSINP HESSDAT  the RUNTYP=IRC deck of the water beside a fragment
#                                     of HESSINP (tests/decks/fmo_efp_search.py) from its point
#   python3 efp_irc.py check DIR      the checks of efp_irc.sh
#   python3 efp_irc.py qcheck DIR     those of the water beside a fragment
import math
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import efp_sadpoint  # noqa: E402

# The masses of the H2ORHF atoms (amu), as the built-in potential gives them.
MASS = {'ZO1': 15.99491, 'ZH2': 1.007825, 'ZH3': 1.007825}
NUM = r'(-?\d+\.\d+)'
STRIDE = 0.3


def packets(path, with_atoms=False):
    """Each IRCDATA packet: (point, STOTAL, E, [[(name, xyz)] per fragment]), and with_atoms the
    quantum atoms [(name, charge, xyz)] and their unit mass-weighted gradient [xyz]."""
    out = []
    for block in open(path).read().split('***** BEGIN IRC INFORMATION PACKET *****')[1:]:
        head = re.search(r'POINT=\s*(\d+) STOTAL=\s*' + NUM + r'\s+E=\s*' + NUM, block)
        frags, atoms = [], []
        body, grad = block.split('CARTESIAN COORDINATES (BOHR)')[1].split('MASS-WEIGHTED GRADIENT')
        for line in body.strip().split('\n'):
            t = line.split()
            if t[0] in MASS:
                if t[0] == 'ZO1':
                    frags.append([])
                frags[-1].append((t[0], tuple(float(v) for v in t[2:5])))
            else:
                atoms.append((t[0], float(t[1]), tuple(float(v) for v in t[2:5])))
        units = [tuple(float(v) for v in l.split()[2:5]) for l in grad.strip().split('\n')[1:] if l.strip()]
        p = (int(head.group(1)), float(head.group(2)), float(head.group(3)), frags)
        out.append(p + (atoms, units) if with_atoms else p)
    return out


def saddle_fragments(inp):
    frags = []
    for line in inp.split('$EFRAG')[1].split('$END')[0].split('\n'):
        t = line.split()
        if len(t) == 4:
            if t[0] == 'ZO1':
                frags.append([])
            frags[-1].append((t[0], tuple(float(v) for v in t[1:4])))
    return frags


def sub(a, b):
    return [x - y for x, y in zip(a, b)]


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def unit(a):
    n = math.sqrt(dot(a, a))
    return [x / n for x in a]


def centre(frag):
    m = sum(MASS[n] for n, _ in frag)
    return [sum(MASS[n] * p[k] for n, p in frag) / m for k in range(3)], m


def inertia(frag):
    c, _ = centre(frag)
    t = [[0.0] * 3 for _ in range(3)]
    for n, p in frag:
        d = sub(p, c)
        for i in range(3):
            for j in range(3):
                t[i][j] += MASS[n] * ((dot(d, d) if i == j else 0.0) - d[i] * d[j])
    return t


def triad(frag):
    """An orthonormal frame fixed in the rigid water: columns e1, e2, e3."""
    o, h1, h2 = (p for _, p in frag)
    e1 = unit(sub(h1, o))
    v = sub(h2, o)
    e2 = unit(sub(v, [dot(v, e1) * x for x in e1]))
    return [e1, e2, cross(e1, e2)]


def turn(fa, fc):
    """The rotation vector of the rigid turn from placement fa to fc."""
    a, c = triad(fa), triad(fc)
    r = [[sum(c[k][i] * a[k][j] for k in range(3)) for j in range(3)] for i in range(3)]
    cos = max(-1.0, min(1.0, (r[0][0] + r[1][1] + r[2][2] - 1) / 2))
    ang = math.acos(cos)
    f = 0.5 if ang < 1e-8 else ang / (2 * math.sin(ang))
    return [f * (r[2][1] - r[1][2]), f * (r[0][2] - r[2][0]), f * (r[1][0] - r[0][1])]


def inverse3(m):
    c = [[m[(j + 1) % 3][(i + 1) % 3] * m[(j + 2) % 3][(i + 2) % 3] -
          m[(j + 1) % 3][(i + 2) % 3] * m[(j + 2) % 3][(i + 1) % 3] for j in range(3)] for i in range(3)]
    det = sum(m[0][k] * c[k][0] for k in range(3))
    return [[c[i][j] / det for j in range(3)] for i in range(3)]


def mv(m, v):
    return [dot(r, v) for r in m]


def atom_distance(fa, fc):
    """sqrt(sum m |dr|^2) over the fragments' atoms: the path metric of the atoms themselves."""
    return math.sqrt(sum(MASS[n] * dot(sub(pc, pa), sub(pc, pa))
                         for a, c in zip(fa, fc) for (n, pa), (_, pc) in zip(a, c)))


def gradients(text):
    tot = [[float(v) for v in m.groups()] for m in re.finditer(r'TOTALS\s+' + r'\s+'.join([NUM] * 3), text)]
    tor = [[float(v) for v in m.groups()] for m in re.finditer(r'TORQUE\s+' + r'\s+'.join([NUM] * 3), text)]
    return tot, tor


def check(d):
    bad = []
    out = open(os.path.join(d, 'irc.out')).read()
    back = open(os.path.join(d, 'back.out')).read()
    path = packets(os.path.join(d, 'irc.irc'))
    saddle = saddle_fragments(open(os.path.join(d, 'hess.inp')).read())
    e0 = float(re.findall(r'FINAL EFP ENERGY\s+=\s+' + NUM, open(os.path.join(d, 'hess.out')).read())[0])
    if len(path) != 6:
        bad.append('irc: %d path points, 6 asked for' % len(path))
    # Downhill from the saddle at every point.
    es = [e0] + [p[2] for p in path]
    if any(b >= a for a, b in zip(es, es[1:])):
        bad.append('irc: the energies do not fall from the saddle: %s' % es)
    # Each step's length, measured by the mass-weighted motion of the fragments' atoms, is the
    # printed STEP DISTANCE and about STRIDE: the rigid-body mass factors (1/sqrt(M) for the
    # centre, I^-1/2 for the turn) measure the same metric (found within 2.7e-4 of the printed
    # length, 1.8e-3 of the stride).
    steps = [float(v) for v in re.findall(r'STEP DISTANCE IS\s+' + NUM, out)]
    frames = [saddle] + [p[3] for p in path]
    lengths = []
    for k, (fa, fc) in enumerate(zip(frames, frames[1:])):
        s = atom_distance(fa, fc)
        lengths.append((s, steps[k] if k < len(steps) else 0))
        if k >= len(steps) or abs(s - steps[k]) > 1e-3 or abs(s - STRIDE) > 3e-3:
            bad.append('irc step %d: atoms moved %.5f (mass-weighted), printed %s' % (k + 1, s, steps[k:k + 1]))
    # The geometry of a GS2 step: the pivot lies half a stride down the gradient of the last point
    # and the next point half a stride down its own gradient from the pivot, so the step is
    # -STRIDE/2 (g_A + g_C) in mass-weighted coordinates, g the unit mass-weighted gradients. The
    # gradients are those of separate single-point runs at the printed points; the step is taken
    # from the printed atoms: the centre's shift and the turn of each water (found within 7.1e-4,
    # the second-order terms of the turns; weighting the second half's turns by the inertia at A
    # instead of at the pivot already misses by 2.4e-3).
    grads = []
    for k in range(1, len(path) + 1):
        text = open(os.path.join(d, 'pt_%d.out' % k)).read()
        e = re.findall(r'FINAL EFP ENERGY\s+=\s+' + NUM, text)
        # A point placed by interpolation between the last two constrained points keeps the
        # energy computed last (found within 1.2e-8).
        if not e or abs(float(e[-1]) - path[k - 1][2]) > 5e-8:
            bad.append('point %d: the energy there is %s, the path printed %.10f' % (k, e[-1:], path[k - 1][2]))
        grads.append(gradients(text))
    misses = []
    for k in range(len(path) - 1):
        fa, fc = path[k][3], path[k + 1][3]
        # The turns are weighted by each fragment's inertia tensor where it stands: at A for the
        # half step to the pivot, at the pivot (halfway to C) for the half step from it.
        ends = []
        for (tot, tor), frags in ((grads[k], fa), (grads[k + 1], None)):
            inv = []
            n2 = 0.0
            for f in range(len(fa)):
                i = inertia(fa[f]) if frags else [[(x + y) / 2 for x, y in zip(ra, rc)]
                                                  for ra, rc in zip(inertia(fa[f]), inertia(fc[f]))]
                inv.append(inverse3(i))
                m = centre(fa[f])[1]
                n2 += dot(tot[f], tot[f]) / m + dot(tor[f], mv(inv[-1], tor[f]))
            ends.append((tot, tor, inv, math.sqrt(n2)))
        miss2 = 0.0
        for f in range(len(fa)):
            (ca, m), (cc, _) = centre(fa[f]), centre(fc[f])
            want_t = [-STRIDE / 2 * sum(e[0][f][i] / e[3] for e in ends) / m for i in range(3)]
            want_r = [-STRIDE / 2 * sum(mv(e[2][f], e[1][f])[i] / e[3] for e in ends) for i in range(3)]
            wt, wr = sub(sub(cc, ca), want_t), sub(turn(fa[f], fc[f]), want_r)
            miss2 += m * dot(wt, wt) + dot(wr, mv(inertia(fa[f]), wr))
        misses.append(math.sqrt(miss2))
        if math.sqrt(miss2) > 1.5e-3:
            bad.append('step %d -> %d is %.2e off -STRIDE/2 (g_A + g_C)' % (k + 1, k + 2, math.sqrt(miss2)))
    # Fragments alone print their gradient table at the first gradient only.
    if out.count('FRAGMENT GRADIENT INFORMATION') != 1:
        bad.append('irc: the fragment table is not printed once')
    # Backwards (FORWRD=.FALSE.) the first point leaves the saddle the other way: its step
    # points against the forward one.
    bpath = packets(os.path.join(d, 'back.irc'))
    if not bpath or bpath[0][2] >= e0:
        bad.append('back: no path point below the saddle')
    else:
        fwd, bwd = path[0][3], bpath[0][3]
        df = [x for a, c in zip(saddle, fwd) for (n, pa), (_, pc) in zip(a, c) for x in sub(pc, pa)]
        db = [x for a, c in zip(saddle, bwd) for (n, pa), (_, pc) in zip(a, c) for x in sub(pc, pa)]
        cosang = dot(df, db) / math.sqrt(dot(df, df) * dot(db, db))
        if cosang > -0.9:
            bad.append('back: the first step is at cos %.3f to the forward one' % cosang)
    if 'NEXT POINT ON IRC FOUND' not in back:
        bad.append('back: no path point found')
    # The restart after point 3 (its punched $IRC with the fragments' gradient rows and $HESS,
    # the fragments where the trajectory put them) takes points 4 and 5 of the whole path (found
    # 3e-10 apart, the punched Hessian's nine digits).
    again = packets(os.path.join(d, 'again.irc'))
    if [p[0] for p in again] != [4, 5] or any(abs(a[2] - p[2]) > 1e-8 or abs(a[1] - p[1]) > 2e-5
                                               for a, p in zip(again, path[3:5])):
        bad.append('again: the restart after point 3 gives %s, the path %s' % (
            [(p[0], p[1], p[2]) for p in again], [(p[0], p[1], p[2]) for p in path[3:5]]))
    energies = re.compile(r'TOTAL ENERGY\s+=\s+' + NUM)
    if energies.findall(out) != energies.findall(open(os.path.join(d, 'irc_np4.out')).read()):
        bad.append('irc_np4: 4 processes take another path')
    for b in bad:
        print('FAIL: ' + b)
    if not bad:
        print('ok   path of two fragments: %d points, E %.8f -> %.8f' % (len(path), es[0], es[-1]))
    print('     steps (atoms, printed): %s' % ' '.join('%.5f/%.5f' % l for l in lengths))
    print('     misses of -STRIDE/2 (g_A + g_C): %s' % ' '.join('%.1e' % m for m in misses))
    return 1 if bad else 0


# The masses of the quantum atoms by nuclear charge (amu).
ATOM_MASS = {8.0: 15.99491, 1.0: 1.007825}


def qcheck(d):
    """The water beside one fragment: a path from a point off the minimum."""
    bad = []
    out = open(os.path.join(d, 'qirc.out')).read()
    path = packets(os.path.join(d, 'qirc.irc'), with_atoms=True)
    if len(path) != 3:
        return print('FAIL: qirc: %d path points, 3 asked for' % len(path)) or 1
    es = [p[2] for p in path]
    if any(b >= a for a, b in zip(es, es[1:])):
        bad.append('qirc: the energies do not fall: %s' % es)
    steps = [float(v) for v in re.findall(r'STEP DISTANCE IS\s+' + NUM, out)]
    misses = []
    for k in range(len(path) - 1):
        a, c = path[k], path[k + 1]
        # The mass-weighted length of the step over the atoms of both, the fragment's as rigid.
        s2 = atom_distance(a[3], c[3]) ** 2
        dq = []
        for (_, z, pa), (_, _, pc) in zip(a[4], c[4]):
            dq += [math.sqrt(ATOM_MASS[z]) * x for x in sub(pc, pa)]
        s = math.sqrt(s2 + dot(dq, dq))
        # (found within 1.4e-5; the fragment carries most of it).
        if abs(s - steps[k + 1]) > 1e-4:
            bad.append('qirc step %d: atoms moved %.5f (mass-weighted), printed %.5f' % (k + 2, s, steps[k + 1]))
        # The atoms' part of the step is -STRIDE/2 (g_A + g_C) with the unit gradients of the
        # packets, unit over atoms and fragment together: the fragment's share of the gradient's
        # length shortens the atoms' steps (found within 3.6e-4, 0.7 % of the step).
        want = [-QSTRIDE / 2 * (x + y) for ua, uc in zip(a[5], c[5]) for x, y in zip(ua, uc)]
        misses.append(math.sqrt(dot(sub(dq, want), sub(dq, want))))
        if misses[-1] > 0.02 * s:
            bad.append('qirc step %d: the atoms\' step is %.2e off -STRIDE/2 (g_A + g_C)' % (k + 2, misses[-1]))
    # PACE=LINEAR moves the atoms alone: downhill, and the energy of its last point is that of
    # its atoms beside the fragment where the input put it.
    lin = packets(os.path.join(d, 'qlin.irc'), with_atoms=True)
    last = re.findall(r'FINAL RHF ENERGY IS\s+' + NUM, open(os.path.join(d, 'qlast.out')).read())
    if len(lin) < 3 or any(b[2] >= a[2] for a, b in zip(lin, lin[1:])) or any(p[3] for p in lin):
        bad.append('qlin: %d points, the energy rose or fragment lines were written' % len(lin))
    elif not last or abs(float(last[0]) - lin[-1][2]) > 1e-9:
        bad.append('qlin: the last point\'s energy %.10f, its atoms beside the unmoved fragment %s' % (
            lin[-1][2], last[:1]))
    # The restart after point 2 from its punched groups ($DATA, fragment cards, $IRC, $HESS)
    # takes point 3 of the whole path.
    again = packets(os.path.join(d, 'qagain.irc'))
    if [p[0] for p in again] != [3] or abs(again[0][2] - path[2][2]) > 1e-8 or abs(again[0][1] - path[2][1]) > 2e-5:
        bad.append('qagain: the restart after point 2 gives %s, the path %s' % (
            [(p[0], p[1], p[2]) for p in again], (path[2][0], path[2][1], path[2][2])))
    for b in bad:
        print('FAIL: ' + b)
    if not bad:
        print('ok   path of a water beside a fragment: E %.8f -> %.8f, steps %s, misses %s' % (
            es[0], es[-1], ' '.join('%.5f' % v for v in steps), ' '.join('%.1e' % m for m in misses)))
    return 1 if bad else 0


QSTRIDE = 0.1
BOHR = 1.8897259877218677


def punched_cards(punch):
    """The fragment cards punched after a GS2 restart $IRC group."""
    lines = punch.split('FRAGMENT CARDS FOR $EFRAG (COORD=CART) FOLLOW\n')[1].split('\n')
    cards = []
    for line in lines:
        t = line.split()
        if not (line.startswith('FRAGNAME=') or len(t) == 4):
            break
        cards.append(line)
    return cards


def fragment_blocks(cards):
    out = []
    for c in cards:
        if c.startswith('FRAGNAME='):
            out.append([])
        else:
            t = c.split()
            out[-1].append((t[0], tuple(float(v) for v in t[1:4])))
    return out

if __name__ == '__main__':
    if sys.argv[1] == 'irc':
        deck = open(sys.argv[2]).read().replace('RUNTYP=HESSIAN', 'RUNTYP=IRC')
        opts = ' '.join(sys.argv[4:])
        hess = open(sys.argv[3]).read()
        hess = hess[hess.index(' $HESS'):]
        hess = hess[:hess.index(' $END') + 5]
        lines = deck.split('\n')
        lines.insert(1, ' $IRC SADDLE=.TRUE. PACE=GS2 STRIDE=%.2f\n      %s $END' % (STRIDE, opts))
        sys.stdout.write('\n'.join(lines).rstrip('\n') + '\n' + hess + '\n')
    elif sys.argv[1] == 'qirc':
        deck = open(sys.argv[2]).read().replace('RUNTYP=HESSIAN', 'RUNTYP=IRC')
        hess = open(sys.argv[3]).read()
        hess = hess[hess.index(' $HESS'):]
        hess = hess[:hess.index(' $END') + 5]
        lines = deck.split('\n')
        lines.insert(1, ' $IRC PACE=GS2 STRIDE=%.2f NPOINT=4\n      GCUT=1.0E-6 RCUT=1.0E-4 MXOPT=40 $END' % QSTRIDE)
        sys.stdout.write('\n'.join(lines).rstrip('\n') + '\n' + hess + '\n')
    elif sys.argv[1] == 'restart':
        # The restart of the path after point K: the $IRC and $HESS groups punched there, the
        # fragments where the trajectory file put them, NPOINT=2 and the tightened thresholds.
        k = int(sys.argv[4])
        punch = open(sys.argv[3]).read().split('----- DATA FOR IRC POINT')[k]
        irc = punch[punch.index(' $IRC   PACE'):]
        irc = irc[:irc.index(' $END') + 5].replace('NPOINT=??', 'NPOINT=2\n        GCUT=1.0E-6 RCUT=1.0E-4 MXOPT=40')
        hess = punch[punch.index(' $HESS'):]
        hess = hess[:hess.index(' $END') + 5]
        # The fragment cards punched with them (angstrom), which must place the fragments where
        # the trajectory file has them.
        cards = punched_cards(punch)
        for frag, card in zip(packets(sys.argv[2])[k - 1][3], fragment_blocks(cards)):
            for (n, x), (m, y) in zip(frag, card):
                if n != m or max(abs(a - b * BOHR) for a, b in zip(x, y)) > 1e-8:
                    sys.exit('restart: the punched card of %s is at %s A, the trajectory has %s bohr' % (m, y, x))
        deck = efp_sadpoint.deck('IRC', cards)
        lines = deck.split('\n')
        sys.stdout.write('\n'.join(lines[:1] + [irc] + lines[1:]).rstrip('\n') + '\n' + hess + '\n')
    elif sys.argv[1] == 'qrestart':
        # The water's path continued after its point K from the groups punched there: the $DATA
        # cards (angstrom), the fragment cards, $IRC with NPOINT=1 and $HESS.
        k = int(sys.argv[3])
        punch = open(sys.argv[4]).read().split('----- DATA FOR IRC POINT')[k]
        atoms = punch.split('COORDINATES OF SYMMETRY UNIQUE ATOMS (ANGS)')[1].split(' $IRC')[0]
        atoms = [l for l in atoms.split('\n') if len(l.split()) == 5 and l.split()[0] != 'ATOM']
        irc = punch[punch.index(' $IRC   PACE'):]
        irc = irc[:irc.index(' $END') + 5].replace('NPOINT=??', 'NPOINT=1\n        GCUT=1.0E-6 RCUT=1.0E-4 MXOPT=40')
        hess = punch[punch.index(' $HESS'):]
        hess = hess[:hess.index(' $END') + 5]
        deck = open(sys.argv[2]).read().replace('RUNTYP=HESSIAN UNITS=BOHR', 'RUNTYP=IRC')
        head, rest = deck.split('C1\n', 1)
        rest = rest[rest.index(' $END'):]
        efrag = rest[rest.index(' $EFRAG'):]
        efrag = efrag[:efrag.index(' $END')]
        opts = efrag.split('\n')[1]
        rest = rest.replace(efrag, ' $EFRAG\n%s\n%s\n' % (opts, '\n'.join(punched_cards(punch))))
        lines = (head + 'C1\n' + '\n'.join(atoms) + '\n' + rest).split('\n')
        sys.stdout.write('\n'.join(lines[:1] + [irc] + lines[1:]).rstrip('\n') + '\n' + hess + '\n')
    elif sys.argv[1] == 'qlast':
        # The energy of the last point of a path of the water: its atoms, the input's fragment.
        deck = open(sys.argv[2]).read().replace('RUNTYP=HESSIAN', 'RUNTYP=ENERGY')
        atoms = packets(sys.argv[3], with_atoms=True)[-1][4]
        head, rest = deck.split('C1\n', 1)
        rest = rest[rest.index(' $END'):]
        sys.stdout.write(head + 'C1\n' + ''.join('%s %d %.10f %.10f %.10f\n' % (n, int(z), *x) for n, z, x in atoms)
                         + rest)
    elif sys.argv[1] == 'points':
        for p in packets(sys.argv[2]):
            cards = []
            for frag in p[3]:
                cards += ['FRAGNAME=H2ORHF'] + [' %s %.10f %.10f %.10f' % (n, *x) for n, x in frag]
            with open('%s_%d.inp' % (sys.argv[3], p[0]), 'w') as f:
                f.write(efp_sadpoint.deck('GRADIENT', cards, contrl='UNITS=BOHR'))
    elif sys.argv[1] == 'qcheck':
        sys.exit(qcheck(sys.argv[2]))
    else:
        sys.exit(check(sys.argv[2]))
