# efp_efopt_alone.py: RUNTYP=OPTIMIZE of three built-in H2ORHF waters alone (COORD=FRAGONLY)
# with the fragment sub-iterations (POSITION=EFOPT), against the same search with
# POSITION=OPTIMIZE.
#   python3 efp_efopt_alone.py deck POSITION   the search deck
#   python3 efp_efopt_alone.py located DIR     single points at the located fragments of
#                                              DIR/efopt.out and at each fragment moved and turned
#                                              by +-H; prints their names
#   python3 efp_efopt_alone.py check DIR       the checks of efp_efopt_alone.sh
import math
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from efp_cluster import BOHR, add, matvec, sub  # noqa: E402
from efp_gradient import H, LOCATED_MASS, axis_turn, located_points  # noqa: E402

NUM = r'(-?\d+\.\d+)'
TOL = 2.0e-5
START = [[('ZO1', (0.0, 0.0, -0.063)), ('ZH2', (-0.757, 0.0, 0.500)), ('ZH3', (0.757, 0.0, 0.500))],
         [('ZO1', (0.3, -0.4, 2.9)), ('ZH2', (-0.3, -0.5, 3.6)), ('ZH3', (1.0, -0.2, 3.5))],
         [('ZO1', (2.6, 0.3, 1.2)), ('ZH2', (3.2, -0.4, 1.0)), ('ZH3', (3.0, 1.0, 1.7))]]


def deck(position):
    cards = '\n'.join('FRAGNAME=H2ORHF\n' + '\n'.join(' %s %.3f %.3f %.3f' % (n, *x) for n, x in f) for f in START)
    return (' $CONTRL COORD=FRAGONLY RUNTYP=OPTIMIZE $END\n $STATPT NSTEP=60 OPTTOL=1.0E-5 $END\n'
            ' $EFRAG\nCOORD=CART POSITION=%s\n%s\n $END\n' % (position, cards))


def energy_deck(frags):
    """A single point of fragments given in bohr."""
    cards = '\n'.join('FRAGNAME=' + pot + '\n' + '\n'.join(
        ' %s %s' % (n, ' '.join('%.13f' % (v / BOHR) for v in x)) for n, x in pts) for pot, pts in frags)
    return ' $CONTRL COORD=FRAGONLY RUNTYP=ENERGY $END\n $EFRAG\nCOORD=CART\n%s\n $END\n' % cards


def displaced(frags, f, kind, comp, step):
    out = []
    for g, (pot, pts) in enumerate(frags):
        if g == f:
            if kind == 'move':
                dv = [0.0, 0.0, 0.0]
                dv[comp] = step
                pts = [(n, add(x, tuple(dv))) for n, x in pts]
            else:
                m = sum(LOCATED_MASS[n] for n, _ in pts)
                com = tuple(sum(LOCATED_MASS[n] * x[c] for n, x in pts) / m for c in range(3))
                r = axis_turn(comp, step)
                pts = [(n, add(com, matvec(r, sub(x, com)))) for n, x in pts]
        out.append((pot, pts))
    return out


def differences():
    return [(f, kind, comp) for f in range(len(START)) for kind in ('move', 'turn') for comp in range(3)]


def located(d):
    out = open(os.path.join(d, 'efopt.out')).read()
    if 'EQUILIBRIUM GEOMETRY LOCATED' not in out:
        return []
    frags = located_points(out)
    names = ['at_min', 'hess_min']
    open(os.path.join(d, 'at_min.inp'), 'w').write(energy_deck(frags))
    open(os.path.join(d, 'hess_min.inp'), 'w').write(
        energy_deck(frags).replace('RUNTYP=ENERGY $END', 'RUNTYP=HESSIAN $END\n $FORCE METHOD=SEMINUM $END')
        .replace('COORD=CART\n', 'COORD=CART POSITION=OPTIMIZE\n'))
    for f, kind, comp in differences():
        for sign, tag in ((1, 'p'), (-1, 'm')):
            name = 'at_min__%s%d%d%s' % (kind, f, comp, tag)
            open(os.path.join(d, name + '.inp'), 'w').write(energy_deck(displaced(frags, f, kind, comp, sign * H)))
            names.append(name)
    return names


def efp_energy(d, name):
    found = re.findall(r'FINAL EFP ENERGY\s+=\s+' + NUM, open(os.path.join(d, name + '.out')).read())
    return float(found[-1]) if found else None


def oo_distances(frags):
    o = [dict(p)['ZO1'] for _, p in frags]
    return [math.dist(o[i], o[j]) for i in range(len(o)) for j in range(i + 1, len(o))]


def check(d):
    bad = []
    text = {n: open(os.path.join(d, n + '.out')).read() for n in ('opt', 'efopt', 'efopt_np4')}
    for n, t in text.items():
        if t.count('EQUILIBRIUM GEOMETRY LOCATED') != 1:
            bad.append('%s: the search did not end at a located minimum' % n)
    if bad:
        for b in bad:
            print('FAIL: ' + b)
        return 1
    final = {n: float(re.search(r"EFFECTIVE FRAGMENT CALCULATION'S TOTAL ENERGY=\s*" + NUM, t).group(1))
             for n, t in text.items()}

    # The sub-iterations ran, each step on the energy of the full point before it: every step
    # report inside one prints that energy, and the full points alone compute energies.
    t = text['efopt']
    parts = re.split(r'^ BEGINNING GEOMETRY SEARCH POINT NSERCH=.*$', t, flags=re.M)
    subs, held = 0, None
    for body in parts[1:]:
        reports = [float(e) for e in re.findall(r'NSERCH=\s*\d+\s+ENERGY=\s+' + NUM, body)]
        frozen = body.count('RUNNING OPTIMIZATION WITHIN EFFECTIVE FRAGMENT AB INITIO PART IS FROZEN.')
        if frozen:
            subs += 1
            if held is None or any(abs(e - held) > 1e-7 for e in reports) or len(reports) != frozen:
                bad.append('a sub-iteration computed an energy (reports %s, full point %s)' % (reports, held))
        elif reports:
            held = reports[0]
    if subs == 0:
        bad.append('EFOPT ran no fragment sub-iterations')

    # The located point: its energy lies below the start's, equals a single point there, and no
    # central difference of single points about it reaches TOL (that of the fragment searches).
    start = float(re.search(r'NSERCH=\s*0\s+ENERGY=\s+' + NUM, t).group(1))
    e0 = efp_energy(d, 'at_min')
    if e0 is None or not final['efopt'] < start - 1e-3 or abs(e0 - final['efopt']) > 2e-10:
        bad.append('located energy %.10f, start %.7f, single point there %s' % (final['efopt'], start, e0))
    worst, where = 0.0, ''
    for f, kind, comp in differences():
        name = 'at_min__%s%d%d' % (kind, f, comp)
        ep, em = efp_energy(d, name + 'p'), efp_energy(d, name + 'm')
        if ep is None or em is None:
            bad.append('%s: no energy' % name)
            continue
        fd = (ep - em) / (2 * H)
        if abs(fd) > worst:
            worst, where = abs(fd), name
    if worst >= TOL:
        bad.append('central difference %.2e at %s of the located point' % (worst, where))

    # The normal modes there, the fragments weighted by their masses and inertia tensors: six
    # rigid motions of the cluster near zero (found below 3 cm-1), twelve real vibrations between
    # the fragments (found from 87 cm-1).
    h = open(os.path.join(d, 'hess_min.out')).read()
    freq = [v for line in re.findall(r'FREQUENCY:(.*)$', h, re.M) for v in re.findall(r'\d+\.\d+(?: I)?', line)]
    nu = [float(v.split()[0]) for v in freq]
    if (len(nu) != 18 or any(v.endswith('I') for v in freq[6:]) or max(nu[:6]) > 10 or min(nu[6:]) < 50
            or 'MODES 1 TO 6 ARE TAKEN AS ROTATIONS AND TRANSLATIONS.' not in h):
        bad.append('normal modes at the located point: %s' % freq)
    # Sayvetz conditions: the vibrations neither move the cluster's centre nor turn it (the turns
    # count the fragments' own; found below 0.1), and the six rigid modes carry the three unit
    # translations of the whole mass, sum of |T|^2 = 3 M (three waters).
    trans, rot = [], []
    lines = re.findall(r'^\s+TOTAL((?:\s*-?\d+\.\d+)+)\s*$', h.split('REFERENCE ON SAYVETZ')[0], re.M)
    for i, line in enumerate(lines):
        (trans if i % 2 == 0 else rot).extend(float(v) for v in re.findall(r'-?\d+\.\d+', line))
    mass = 3 * sum(LOCATED_MASS.values())
    if (len(trans) != 18 or len(rot) != 18 or max(trans[6:] + rot[6:]) > 0.2
            or abs(sum(t * t for t in trans[:6]) - 3 * mass) > 0.01 * mass):
        bad.append('Sayvetz totals at the located point: translations %s, rotations %s' % (trans, rot))

    # The minimum RUNTYP=OPTIMIZE finds with the fragments moved at every step: the same energy to
    # the square of the gradient left (found 2.6e-9) and the same O-O distances within what a
    # gradient of OPTTOL leaves on the soft modes (found 9.6e-4 bohr).
    dist = [oo_distances(located_points(text[n])) for n in ('efopt', 'opt')]
    dd = max(abs(a - b) for a, b in zip(*dist))
    if abs(final['efopt'] - final['opt']) > 2e-8 or dd > 2e-3:
        bad.append('EFOPT minimum %.10f, OPTIMIZE %.10f, O-O distances apart by %.1e bohr' % (
            final['efopt'], final['opt'], dd))

    # Four processes take the one-process path to the printed digit.
    def path(s):
        return [float(v) for line in re.findall(r'NSERCH=\s*\d+\s+ENERGY=.*$|MAXIMUM GRADIENT =.*$', s, re.M)
                for v in re.findall(r'-?\d+\.\d+', line)]

    p1, p4 = path(text['efopt']), path(text['efopt_np4'])
    if len(p1) != len(p4) or max(abs(a - b) for a, b in zip(p1, p4)) > 1.5e-7:
        bad.append('4 processes take other steps than 1')
    for b in bad:
        print('FAIL: ' + b)
    if not bad:
        print('ok   EFOPT of fragments alone: %d sub-iterations, minimum %.10f (OPTIMIZE %.10f, O-O %.1e), '
              'largest central difference %.1e, 4 processes the same' % (subs, final['efopt'], final['opt'], dd, worst))
    return 1 if bad else 0


if __name__ == '__main__':
    if sys.argv[1] == 'deck':
        sys.stdout.write(deck(sys.argv[2]))
    elif sys.argv[1] == 'located':
        print(' '.join(located(sys.argv[2])))
    else:
        sys.exit(check(sys.argv[2]))
