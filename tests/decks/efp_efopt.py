# efp_efopt.py: RUNTYP=OPTIMIZE of an RHF/STO-3G water beside the built-in H2ORHF water with the
# fragment sub-iterations (POSITION=EFOPT), against the same search with POSITION=OPTIMIZE.
#   python3 efp_efopt.py deck POSITION   the deck: the water at the minimum of the pair, the
#                                        fragment moved by 0.45 bohr and turned by 0.25 rad from it
#   python3 efp_efopt.py pair POSITION   the deck of the water beside two fragments, both moved
#                                        and turned from a minimum of the three
#   python3 efp_efopt.py check DIR       compares efopt.out with opt.out (and efopt_np4.out), the
#                                        same for the pair_ decks
import math
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fmo_efp_search import BOHR, FRAG, MASS, WATER, deck, rot  # noqa: E402

MOVE = (0.3, -0.2, 0.25)
TURN = 0.25
NUM = r'(-?\d+\.\d+)'


def make(position):
    c = [sum(m * p[i] for m, (_, p) in zip(MASS, FRAG)) / sum(MASS) for i in range(3)]
    r = rot([0.6, 0.0, 0.8], TURN)
    frag = [' %s %.10f %.10f %.10f' % (n, *[c[i] + MOVE[i] + sum(r[i][j] * (p[j] - c[j]) for j in range(3))
                                             for i in range(3)]) for n, p in FRAG]
    atoms = ['%s %d %.10f %.10f %.10f' % (n, z, *[p[i] / BOHR for i in range(3)]) for n, z, p in WATER]
    return deck('plain1', 'OPTIMIZE', 80, atoms, frag).replace('POSITION=OPTIMIZE', 'POSITION=' + position)


# A minimum of the water beside two H2ORHF fragments (bohr; a POSITION=OPTIMIZE search): the
# start of the pair decks moves and turns both fragments away from it.
PAIR_ATOMS = [('O', 8, (0.2058303135, -0.8360873683, 5.7821629382)),
              ('H', 1, (1.7338135984, -1.6834047920, 6.4373932970)),
              ('H', 1, (0.5436155657, 0.9086897887, 6.3512143166))]
PAIR_FRAGS = [[('ZO1', (1.8250159188, -0.3880759382, 0.4874874103)),
               ('ZH2', (0.8237407491, 0.4832163297, -0.7040167102)),
               ('ZH3', (0.7369973593, -0.8717761164, 1.8155062364))],
              [('ZO1', (5.3789606836, 1.5272160002, 4.2897890507)),
               ('ZH2', (7.1384488362, 1.3880022910, 4.0324852717)),
               ('ZH3', (4.5984720906, 1.0749395266, 2.7510662692))]]
PAIR_MOVES = [((0.3, -0.2, 0.25), [0.6, 0.0, 0.8], 0.25), ((-0.2, 0.3, -0.2), [0.0, 0.8, 0.6], 0.2)]


def make_pair(position):
    atoms = ['%s %d %.10f %.10f %.10f' % (n, z, *p) for n, z, p in PAIR_ATOMS]
    frag = []
    for k, (pts, (move, axis, turn)) in enumerate(zip(PAIR_FRAGS, PAIR_MOVES)):
        c = [sum(m * p[i] for m, (_, p) in zip(MASS, pts)) / sum(MASS) for i in range(3)]
        r = rot(axis, turn)
        if k:
            frag.append('FRAGNAME=H2ORHF')
        frag += [' %s %.10f %.10f %.10f' % (n, *[c[i] + move[i] + sum(r[i][j] * (p[j] - c[j]) for j in range(3))
                                                for i in range(3)]) for n, p in pts]
    return deck('plain1', 'OPTIMIZE', 80, atoms, frag).replace('POSITION=OPTIMIZE', 'POSITION=' + position)


def blocks(text):
    """The output cut at each point header: (header line, the text up to the next header)."""
    parts = re.split(r'^( BEGINNING GEOMETRY SEARCH POINT NSERCH=.*)$', text, flags=re.M)
    return list(zip(parts[1::2], parts[2::2]))


def atoms_of(body):
    k = body.index('COORDINATES OF ALL ATOMS ARE (ANGS)')
    rows = body[k:].split('\n')[3:6]
    return [tuple(float(v) for v in row.split()[2:5]) for row in rows]


def step_report(body):
    """The step report of displc: energy, the atom gradient rows, the fragment row, the maximum."""
    e = float(re.search(r'NSERCH=\s*\d+\s+ENERGY=\s+' + NUM, body).group(1))
    grad = [tuple(float(v) for v in m.groups()) for m in
            re.finditer(r'^\s+\d+\s+[A-Z]+\s+\d+\.\d\s+' + NUM + r'\s+' + NUM + r'\s+' + NUM + r'\s*$', body, re.M)]
    row = body.split('TOTAL GRADIENT')[1].split('\n')[1].split()[1:7]
    gmax = float(re.search(r'MAXIMUM GRADIENT =\s+' + NUM, body).group(1))
    return e, grad, tuple(float(v) for v in row), gmax


def final_energy(text):
    m = re.findall(r'TOTAL ENERGY      =\s+' + NUM, text)
    return float(m[-1]) if m else None


def pair_check(d):
    """Two fragments beside the water: the sub-iterations must make the fragment pair's terms at
    the moved fragments. The same minimum as POSITION=OPTIMIZE: energy within 2e-8 (found 1.6e-9),
    the three O-O distances within 2e-3 bohr (found 4.4e-4); 4 processes the same steps."""
    bad = []
    text = {n: open(os.path.join(d, n + '.out')).read() for n in ('pair_opt', 'pair_efopt', 'pair_efopt_np4')}
    for n, t in text.items():
        if t.count('EQUILIBRIUM GEOMETRY LOCATED') != 1:
            bad.append('%s: the search did not end at a located minimum' % n)
    if bad:
        return bad
    if 'RUNNING OPTIMIZATION WITHIN EFFECTIVE FRAGMENT AB INITIO PART IS FROZEN.' not in text['pair_efopt']:
        bad.append('pair_efopt: no fragment sub-iterations')

    def oxygens(t):
        tail = t.split('EQUILIBRIUM GEOMETRY LOCATED')[-1]
        frags = tail.split('COORDINATES OF FRAGMENT MULTIPOLE CENTERS (BOHR)')[1].split('COORDINATES OF ALL')[0]
        o = [tuple(float(v) for v in m) for m in re.findall(r'^\s*ZO1\s+' + r'\s+'.join([NUM] * 3), frags, re.M)]
        return [tuple(v / BOHR for v in atoms_of(tail)[0])] + o

    dist = []
    for n in ('pair_efopt', 'pair_opt'):
        o = oxygens(text[n])
        dist.append([math.dist(o[i], o[j]) for i in range(len(o)) for j in range(i + 1, len(o))])
    ee, eo = final_energy(text['pair_efopt']), final_energy(text['pair_opt'])
    dd = max(abs(a - b) for a, b in zip(*dist)) if len(dist[0]) == len(dist[1]) == 3 else 1.0
    if abs(ee - eo) > 2e-8 or dd > 2e-3:
        bad.append('pair: EFOPT minimum %.10f, OPTIMIZE %.10f, O-O distances apart by %.1e bohr' % (ee, eo, dd))
    if abs(final_energy(text['pair_efopt_np4']) - ee) > 1e-9:
        bad.append('pair: 4 processes end elsewhere than 1')
    return bad


def check(d):
    bad = pair_check(d)
    text = {n: open(os.path.join(d, n + '.out')).read() for n in ('opt', 'efopt', 'efopt_np4')}
    for n, t in text.items():
        if t.count('EQUILIBRIUM GEOMETRY LOCATED') != 1:
            bad.append('%s: the search did not end at a located minimum' % n)
    # The fragment table belongs to the gradients made while one energy has been computed (the
    # first point's and those of the sub-iterations before the second energy), never later.
    later = re.split(r'BEGINNING GEOMETRY SEARCH POINT NSERCH=\s*[1-9]\d* \.\.\.', text['efopt'], maxsplit=1)
    if len(later) != 2 or 'FRAGMENT GRADIENT INFORMATION' in later[1] or 'FRAGMENT GRADIENT INFORMATION' not in later[0]:
        bad.append('efopt: a fragment table printed after the second energy, or none before it')
    eo, ee = final_energy(text['opt']), final_energy(text['efopt'])
    # OPTTOL=1e-5: the two minima's energies agree to the square of the gradient left (found 9e-10).
    if eo is None or ee is None or abs(eo - ee) > 2e-8:
        bad.append('energy at the minimum: EFOPT %s, OPTIMIZE %s' % (ee, eo))

    # Sub-iterations: a header without the trailing dots, the frozen banner, no SCF.
    pts = blocks(text['efopt'])
    runs = []  # each: (NSERCH, [(NSUBC, atoms, report)], atoms of the next full point, energy before)
    last_full = None
    for i, (head, body) in enumerate(pts):
        if head.rstrip().endswith('...'):
            if runs and runs[-1][2] is None:
                runs[-1][2] = atoms_of(body)
            last_full = body
            continue
        nserch = int(head.split('=')[1])
        subs = []
        for sub in body.split('RUNNING OPTIMIZATION WITHIN EFFECTIVE FRAGMENT AB INITIO PART IS FROZEN.')[1:]:
            m = re.search(r'NSERCH =\s*(\d+)\s+NSUBC =\s*(\d+)', sub)
            if 'FINAL RHF ENERGY IS' in sub or not m or int(m.group(1)) != nserch:
                bad.append('sub-iteration at NSERCH=%d: an SCF or a wrong counter' % nserch)
                continue
            subs.append((int(m.group(2)), step_report(sub)))
        runs.append([nserch, subs, None, step_report(last_full)[0], atoms_of(body)])
    if not runs:
        bad.append('EFOPT ran no fragment sub-iterations')
    lengths = []
    for nserch, subs, after, e_before, held in runs:
        counts = [s[0] for s in subs]
        lengths.append(len(counts))
        if counts != list(range(len(counts))) or not 1 <= len(counts) <= 5:
            bad.append('NSERCH=%d: NSUBC ran %s, not 0, 1, ... up to 4' % (nserch, counts))
        # The molecule and its energy are held: the atoms are those of the next full point.
        if after is None or max(abs(a - b) for p, q in zip(held, after) for a, b in zip(p, q)) > 0:
            bad.append('NSERCH=%d: the atoms moved during the sub-iterations' % nserch)
        for k, (e, grad, row, gmax) in subs:
            if abs(e - e_before) > 1e-7 or len(grad) != 3 or any(v != 0 for g in grad for v in g):
                bad.append('NSERCH=%d NSUBC=%d: a new energy or a molecular gradient' % (nserch, k))
        # The fragment forces are recomputed at every sub-step.
        for (k, (_, _, r1, _)), (_, (_, _, r2, _)) in zip(subs, subs[1:]):
            if r1 == r2:
                bad.append('NSERCH=%d NSUBC=%d: the fragment gradient was not recomputed' % (nserch, k + 1))
    # Both ends of a sub-iteration: the five-step cap, and an end by the fragments' convergence.
    if 5 not in lengths or not any(n < 5 for n in lengths):
        bad.append('sub-iteration lengths %s: the cap of five or the convergence end never met' % lengths)
    # Downhill on the frozen surface: from the first sub-step to the last of the first sub-iteration
    # the largest fragment component falls (found 1.1e-3 to 1.0e-4).
    if runs and runs[0][1]:
        first, last = runs[0][1][0][1][3], runs[0][1][-1][1][3]
        if not last < first / 3:
            bad.append('first sub-iteration: largest fragment component %.2e -> %.2e' % (first, last))

    # Four processes take the one-process steps, to the printed digit (the SCFs' convergence moves
    # the last digit of a few printed values by one).
    def path(t):
        lines = re.findall(r'NSERCH=\s*\d+\s+ENERGY=.*$|MAXIMUM GRADIENT =.*$|^ +1 +-?0\.\d+ .*$', t, re.M)
        return [float(v) for line in lines for v in re.findall(r'-?\d+\.\d+', line)]

    p1, p4 = path(text['efopt']), path(text['efopt_np4'])
    if len(p1) != len(p4) or not p1 or max(abs(a - b) for a, b in zip(p1, p4)) > 1.5e-7:
        bad.append('4 processes take other steps than 1')
    for b in bad:
        print('FAIL: ' + b)
    if not bad:
        print('ok   EFOPT: %d sub-iterations of %s steps, minimum %.10f (OPTIMIZE %.10f), 4 processes the same'
              % (len(runs), lengths, ee, eo))
    return 1 if bad else 0


if __name__ == '__main__':
    if sys.argv[1] == 'deck':
        sys.stdout.write(make(sys.argv[2]))
    elif sys.argv[1] == 'pair':
        sys.stdout.write(make_pair(sys.argv[2]))
    else:
        sys.exit(check(sys.argv[2]))
