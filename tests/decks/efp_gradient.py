# Decks and checks of efp_gradient.sh: the analytic gradient of a QM water beside effective
# fragments against central differences of korvid's own energies.
#   python3 efp_gradient.py decks            writes CASE.inp (RUNTYP=GRADIENT) and the displaced
#                                            energy decks CASE__*.inp, prints every name
#   python3 efp_gradient.py check DIR        compares each CASE.out with its differences
#   python3 efp_gradient.py located DIR      writes the energy decks about the geometry the
#                                            fragments-alone search located, prints their names
#   python3 efp_gradient.py located_check DIR  their central differences are all small
# A QM-atom component is the difference of energies with that atom moved by +-h; a fragment's
# TOTALS that of energies with its three $EFRAG points translated together; its TORQUE that of
# energies with the three points turned by +-h rad about a laboratory axis through its centre of
# mass. The fragment is placed by translation, so its centre of mass is that of the potential's
# own points moved.
import math
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from efp_cluster import (A_DIP, A_MONO, A_OCT, A_PTS, A_QUAD, BOHR, MP2_P1, MP2_SHIFTS, MP2_T1, Potential, add,  # noqa: E402
                         efrag_cards, matvec, mp2_deck, sub)

H = 1.0e-3  # bohr, and rad
TOL = 1.0e-6  # Eh/bohr, Eh/rad
WATER = [('O', 8.0, (0.0, 0.0, -0.1294)), ('H', 1.0, (0.0, -1.4941, 1.0274)), ('H', 1.0, (0.0, 1.4941, 1.0274))]
SHIFT = (0.9, 0.7, 4.8)
SCR = {'A1': (0.7, 1.3), 'A2': (0.5, 0.9)}


def axis_turn(axis, angle):
    c, s = math.cos(angle), math.sin(angle)
    i, j = (axis + 1) % 3, (axis + 2) % 3
    r = [[1.0 if a == b else 0.0 for b in range(3)] for a in range(3)]
    r[i][i], r[i][j], r[j][i], r[j][j] = c, -s, s, c
    return r


def deck(pot, water, points, runtyp, options):
    qm = '\n'.join('%s %.1f %s' % (n, z, ' '.join('%.13f' % (v / BOHR) for v in x)) for n, z, x in water)
    cards = '\n'.join(' %s %s' % (n, ' '.join('%.13f' % (v / BOHR) for v in x)) for n, x in points)
    return (' $CONTRL SCFTYP=RHF RUNTYP=%s $END\n $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 $END\n'
            ' $SCF CONV=1.0E-10 $END\n $DATA\nWATER AND ONE FRAGMENT\nC1\n%s\n $END\n'
            ' $EFRAG\nCOORD=CART NOEXREP %s\nFRAGNAME=AA\n%s\n $END\n%s\n') % (runtyp, qm, options, cards,
                                                                             pot.group('AA'))


# Each term alone, so that a fault points at one routine, and all of them with damping.
CASES = {
    'all': Potential(A_PTS, A_MONO, A_DIP, A_QUAD, A_OCT, screen=('SCREEN', SCR)),
    'charges': Potential(A_PTS, A_MONO),
    'dipoles': Potential(A_PTS, dip=A_DIP),
    'quadrupoles': Potential(A_PTS, quad=A_QUAD),
    'octupoles': Potential(A_PTS, oct_=A_OCT),
}
# Components differenced per case: every one for the full potential, a few for each term alone.
FULL = [('atom', a, c) for a in range(3) for c in range(3)] + [('move', 0, c) for c in range(3)] + \
       [('turn', 0, c) for c in range(3)]
FEW = [('atom', 0, 2), ('atom', 1, 1), ('move', 0, 0), ('move', 0, 2), ('turn', 0, 0), ('turn', 0, 1)]


def displaced(pot, kind, index, comp, sign):
    water = [list(w) for w in WATER]
    points = [(n, add(x, SHIFT)) for n, x, _, _ in pot.pts[:3]]
    if kind == 'atom':
        x = list(water[index][2])
        x[comp] += sign * H
        water[index][2] = tuple(x)
    elif kind == 'move':
        d = [0.0, 0.0, 0.0]
        d[comp] = sign * H
        points = [(n, add(x, tuple(d))) for n, x in points]
    else:
        r = axis_turn(comp, sign * H)
        com = pot.com(SHIFT)
        points = [(n, add(com, matvec(r, sub(x, com)))) for n, x in points]
    return [tuple(w) for w in water], points


def components(case):
    return FULL if case == 'all' else FEW


# Fragments alone (COORD=FRAGONLY): the multipole potential twice and a polarisable fragment; the
# TOTALS and TORQUE of every fragment against differences of the FINAL EFP ENERGY.
T1 = (1.3, 0.9, 1.6, 0.1, -0.2, 0.05, 0.15, -0.1, 0.08)
CLUSTER = [(Potential(A_PTS, A_MONO, A_DIP, A_QUAD, A_OCT), (0.0, 0.0, 0.0), 'AA'),
           (Potential(A_PTS, A_MONO, A_DIP, A_QUAD, A_OCT), (2.1, -1.3, 5.6), 'AA'),
           (Potential(A_PTS, A_MONO, pol=[('P1', (0.3, 0.2, 0.4), T1)]), (5.5, 1.0, 0.5), 'PA')]
CLUSTER_COMPONENTS = [(kind, f, c) for f in range(3) for kind in ('move', 'turn') for c in range(3)]


def cluster_deck(moved, runtyp):
    cards, groups = [], {}
    for f, (pot, shift, name) in enumerate(CLUSTER):
        points = [(n, add(x, shift)) for n, x, _, _ in pot.pts[:3]]
        if moved and moved[1] == f:
            kind, _, comp, sign = moved
            if kind == 'move':
                d = [0.0, 0.0, 0.0]
                d[comp] = sign * H
                points = [(n, add(x, tuple(d))) for n, x in points]
            else:
                r, com = axis_turn(comp, sign * H), pot.com(shift)
                points = [(n, add(com, matvec(r, sub(x, com)))) for n, x in points]
        cards.append('FRAGNAME=' + name + '\n' + '\n'.join(
            ' %s %s' % (n, ' '.join('%.13f' % (v / BOHR) for v in x)) for n, x in points))
        groups[name] = pot.group(name)
    return ' $CONTRL COORD=FRAGONLY RUNTYP=%s $END\n $EFRAG\nCOORD=CART NOEXREP\n%s\n $END\n%s\n' % (
        runtyp, '\n'.join(cards), '\n'.join(groups.values()))


# FRAGTYP=MP2 fragments alone (the three of efp_cluster.py's mp2 deck): both polarisation passes,
# the fitted C6 and C8 dispersion, in the TOTALS and TORQUE of the gradient.
MP2_POT = Potential(A_PTS, A_MONO, pol=[('P1', MP2_P1, MP2_T1)])


def mp2_cluster_deck(moved, runtyp):
    text = mp2_deck().replace('RUNTYP=ENERGY', 'RUNTYP=' + runtyp)
    if moved:
        kind, f, comp, sign = moved
        shift = MP2_SHIFTS[f]
        points = [(n, add(x, shift)) for n, x, _, _ in MP2_POT.pts[:3]]
        if kind == 'move':
            d = [0.0, 0.0, 0.0]
            d[comp] = sign * H
            points = [(n, add(x, tuple(d))) for n, x in points]
        else:
            r, com = axis_turn(comp, sign * H), MP2_POT.com(shift)
            points = [(n, add(com, matvec(r, sub(x, com)))) for n, x in points]
        old = efrag_cards(MP2_POT, shift, 'MM')
        assert text.count(old) == 1
        text = text.replace(old, 'FRAGNAME=MM\n' + '\n'.join(
            ' %s %s' % (n, ' '.join('%.13f' % (v / BOHR) for v in x)) for n, x in points))
    return text


def cluster_check(d, case='cluster'):
    text = open(os.path.join(d, case + '.out')).read()
    tot = [tuple(map(float, m.groups())) for m in re.finditer(r'TOTALS\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)', text)]
    tor = [tuple(map(float, m.groups())) for m in re.finditer(r'TORQUE\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)', text)]
    if len(tot) != 3 or len(tor) != 3:
        print('FAIL: %s: no table of three fragments' % case)
        return 1
    if case == 'mp2' and not re.search(r'MP2 POLARIZATION ENGY =\s+-?0\.\d*[1-9]', text):
        print('FAIL: mp2: no second polarisation pass in the energy')
        return 1
    bad, worst = 0, 0.0
    for kind, f, comp in CLUSTER_COMPONENTS:
        name = '%s__%s%d%d' % (case, kind, f, comp)
        e = []
        for tag in 'pm':
            found = re.findall(r'FINAL EFP ENERGY\s+=\s+(-?\d+\.\d+)', open(os.path.join(d, name + tag + '.out')).read())
            if not found:
                print('FAIL: %s%s: no energy' % (name, tag))
                return 1
            e.append(float(found[-1]))
        fd = (e[0] - e[1]) / (2 * H)
        got = (tot if kind == 'move' else tor)[f][comp]
        worst = max(worst, abs(got - fd))
        if abs(got - fd) > TOL:
            print('FAIL: %s: analytic %.9f, central difference %.9f' % (name, got, fd))
            bad = 1
    # Nothing outside the fragments: their translations add to zero.
    drift = max(abs(sum(t[c] for t in tot)) for c in range(3))
    if drift > 1e-8:
        print('FAIL: %s: the fragments add to %.2e, not zero' % (case, drift))
        bad = 1
    if not bad:
        print('ok   %s: %d components within %.1e of the differences (largest %.1e), sum %.1e' % (
            case, len(CLUSTER_COMPONENTS), TOL, worst, drift))
    return bad


# Minimum searches: a QM water beside a built-in water fragment (without the QM-fragment
# repulsion, which is not there yet, the fragment's bare nuclear charges keep the two apart), and
# two built-in water fragments alone.
OPT_DECKS = {
    'opt_qm': """ $CONTRL SCFTYP=RHF RUNTYP=OPTIMIZE $END
 $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 $END
 $STATPT NSTEP=80 OPTTOL=1.0E-4 $END
 $DATA
WATER AND ONE FRAGMENT
C1
O 8.0 0.3 -0.4 2.9
H 1.0 -0.3 -0.5 3.6
H 1.0 1.0 -0.2 3.5
 $END
 $EFRAG
COORD=CART NOPOL NOEXREP
FRAGNAME=H2ORHF
 ZO1 0.0 0.0 -0.063
 ZH2 -0.757 0.0 0.500
 ZH3 0.757 0.0 0.500
 $END
""",
    'opt_cluster': """ $CONTRL COORD=FRAGONLY RUNTYP=OPTIMIZE $END
 $STATPT NSTEP=60 OPTTOL=1.0E-5 $END
 $EFRAG
COORD=CART
FRAGNAME=H2ORHF
 ZO1 0.0 0.0 -0.063
 ZH2 -0.757 0.0 0.500
 ZH3 0.757 0.0 0.500
FRAGNAME=H2ORHF
 ZO1 0.3 -0.4 2.9
 ZH2 -0.3 -0.5 3.6
 ZH3 1.0 -0.2 3.5
 $END
"""}


# One step of a search of fragments alone with NPRT=-2: the punch holds each fragment's centre,
# force and torque (those of the last point computed, whose step report prints them to seven
# decimals) and the gradient group with its energy, and no Hessian.
PUNCH_DECK = OPT_DECKS['opt_cluster'].replace('NSTEP=60', 'NSTEP=1 NPRT=-2')


def punch_check(d):
    out = open(os.path.join(d, 'punch_cluster.out')).read()
    dat = open(os.path.join(d, 'punch_cluster.dat')).read()
    num = r'\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)'
    last = out.split('EFP               TOTAL GRADIENT')[-1]
    table = [tuple(map(float, m.groups())) for m in re.finditer(r'^\s+\d+' + num + num + r'\s*$', last, re.M)][:2]
    energy = re.findall(r'NSERCH=\s*\d+\s+ENERGY=\s+(-?\d+\.\d+)', out)
    names = re.findall(r'^FRAGMENT #\s+(\d+)\s+(\S+)\s*$', dat, re.M)
    force = [tuple(map(float, m.groups())) for m in re.finditer(r'^     FORCE' + num, dat, re.M)]
    torq = [tuple(map(float, m.groups())) for m in re.finditer(r'^      TORQ' + num, dat, re.M)]
    cent = re.findall(r'^    EFCENT' + num, dat, re.M)
    grad = re.search(r'^ \$GRAD\s*\nE=\s*(-?\d+\.\d+)', dat, re.M)
    if names != [('1', 'H2ORHF'), ('2', 'H2ORHF')] or len(force) != 2 or len(torq) != 2 or len(cent) != 2:
        print('FAIL: punch_cluster: the punch has no report of the two fragments')
        return 1
    if len(table) != 2 or not energy or not grad:
        print('FAIL: punch_cluster: no step report, or no $GRAD group with its energy')
        return 1
    worst = max(abs(a - b) for f, t, row in zip(force, torq, table) for a, b in zip(f + t, row))
    bad = 0
    if worst > 5.1e-8 or max(abs(v) for row in table for v in row) < 1e-5:
        print('FAIL: punch_cluster: punched forces and torques differ from the last step report by %.1e' % worst)
        bad = 1
    if abs(float(grad.group(1)) - float(energy[-1])) > 5.1e-8 or ' $HESS' in dat:
        print('FAIL: punch_cluster: the $GRAD energy is not the last point\'s, or a Hessian is punched')
        bad = 1
    if not bad:
        print('ok   punch_cluster: centres, forces and torques punched (within %.1e of the step report), '
              '$GRAD of the last point, no $HESS' % worst)
    return bad


def opt_check(d):
    """The search ends at a point where the atoms' gradient and every fragment's force and torque
    are below OPTTOL, lower in energy than where it began; the fragment table is printed once."""
    bad = 0
    for name, text in OPT_DECKS.items():
        tol = float(re.search(r'OPTTOL=(\S+)', text).group(1))
        out = open(os.path.join(d, name + '.out')).read()
        energies = [float(x) for x in re.findall(r'NSERCH=\s*\d+\s+ENERGY=\s+(-?\d+\.\d+)', out)]
        last = out.split('EQUILIBRIUM GEOMETRY LOCATED')[0].split('NSERCH=')[-1] if 'EQUILIBRIUM' in out else ''
        rows = re.findall(r'^\s+\d+\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s+'
                          r'(-?\d+\.\d+)\s+(-?\d+\.\d+)\s*$', last, re.M)
        atoms = re.findall(r'^\s*\d+\s+[A-Z]+\s+\d+\.\d\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s*$',
                           last, re.M)
        worst = max([abs(float(v)) for r in rows + atoms for v in r] or [1.0])
        why = []
        if not last:
            why.append('no EQUILIBRIUM GEOMETRY LOCATED')
        if len(rows) != text.count('FRAGNAME='):
            why.append('no force and torque of every fragment at the last point')
        if worst >= tol:
            why.append('a component of %.2e at the last point' % worst)
        if len(energies) < 3 or not energies[-1] < energies[0]:
            why.append('no descent')
        if out.count('FRAGMENT GRADIENT INFORMATION') != 1:
            why.append('the fragment table is not printed once')
        if why:
            print('FAIL: %s: %s' % (name, '; '.join(why)))
            bad = 1
        else:
            print('ok   %s: located in %d points, %.7f -> %.7f, largest component %.1e' % (
                name, len(energies), energies[0], energies[-1], worst))
    return bad


# The two fragments alone where their search stopped: the final fragment positions the search
# prints, each fragment translated and turned (about its centre of mass, water masses) by +-H.
LOCATED_MASS = {'ZO1': 15.99491, 'ZH2': 1.007825, 'ZH3': 1.007825}
LOCATED_TOL = 2.0e-5


def located_points(out):
    """The fragments' points printed after EQUILIBRIUM GEOMETRY LOCATED, in bohr."""
    tail = out.split('EQUILIBRIUM GEOMETRY LOCATED')[-1]
    block = tail.split('COORDINATES OF FRAGMENT MULTIPOLE CENTERS (BOHR)')[1].split('COORDINATES OF ALL')[0]
    frags = []
    for line in block.splitlines():
        m = re.match(r'^\s*FRAGNAME=(\S+)\s*$', line)
        if m:
            frags.append((m.group(1), []))
            continue
        m = re.match(r'^\s*(Z\S+)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s*$', line)
        if m and frags:
            frags[-1][1].append((m.group(1), tuple(float(v) for v in m.groups()[1:])))
    return frags


def located_decks(d):
    out = open(os.path.join(d, 'opt_cluster.out')).read()
    if 'EQUILIBRIUM GEOMETRY LOCATED' not in out:
        return []
    frags = located_points(out)
    names = []
    for f in range(len(frags)):
        for kind in ('move', 'turn'):
            for comp in range(3):
                for sign, tag in ((1, 'p'), (-1, 'm')):
                    cards = []
                    for g, (pot, pts) in enumerate(frags):
                        if g == f:
                            if kind == 'move':
                                dv = [0.0, 0.0, 0.0]
                                dv[comp] = sign * H
                                pts = [(n, add(x, tuple(dv))) for n, x in pts]
                            else:
                                m = sum(LOCATED_MASS[n] for n, _ in pts)
                                com = tuple(sum(LOCATED_MASS[n] * x[c] for n, x in pts) / m for c in range(3))
                                r = axis_turn(comp, sign * H)
                                pts = [(n, add(com, matvec(r, sub(x, com)))) for n, x in pts]
                        cards.append('FRAGNAME=' + pot + '\n' + '\n'.join(
                            ' %s %s' % (n, ' '.join('%.13f' % (v / BOHR) for v in x)) for n, x in pts))
                    name = 'located__%s%d%d%s' % (kind, f, comp, tag)
                    open(os.path.join(d, name + '.inp'), 'w').write(
                        ' $CONTRL COORD=FRAGONLY RUNTYP=ENERGY $END\n $EFRAG\nCOORD=CART\n%s\n $END\n' % '\n'.join(cards))
                    names.append(name)
    return names


def located_check(d):
    """Every central difference of the energy at the located point is below LOCATED_TOL."""
    out = open(os.path.join(d, 'opt_cluster.out')).read()
    if 'EQUILIBRIUM GEOMETRY LOCATED' not in out:
        print('FAIL: opt_cluster: no located geometry')
        return 1
    frags = located_points(out)
    if len(frags) != 2 or any(len(p) != 3 for _, p in frags):
        print('FAIL: opt_cluster: the final fragment positions are not printed')
        return 1
    worst, where = 0.0, ''
    for f in range(len(frags)):
        for kind in ('move', 'turn'):
            for comp in range(3):
                name = 'located__%s%d%d' % (kind, f, comp)
                e = []
                for tag in 'pm':
                    found = re.findall(r'FINAL EFP ENERGY\s+=\s+(-?\d+\.\d+)', open(os.path.join(d, name + tag + '.out')).read())
                    if not found:
                        print('FAIL: %s%s: no energy' % (name, tag))
                        return 1
                    e.append(float(found[-1]))
                fd = (e[0] - e[1]) / (2 * H)
                if abs(fd) > worst:
                    worst, where = abs(fd), name
    if worst >= LOCATED_TOL:
        print('FAIL: opt_cluster: central difference %.2e at %s of the located geometry' % (worst, where))
        return 1
    print('ok   opt_cluster: every central difference at the located geometry below %.0e (largest %.1e at %s)' % (
        LOCATED_TOL, worst, where))
    return 0


def decks():
    names = list(OPT_DECKS) + ['cluster', 'mp2', 'punch_cluster']
    for name, text in OPT_DECKS.items():
        open(name + '.inp', 'w').write(text)
    open('punch_cluster.inp', 'w').write(PUNCH_DECK)
    for case, make in (('cluster', cluster_deck), ('mp2', mp2_cluster_deck)):
        open(case + '.inp', 'w').write(make(None, 'GRADIENT'))
        for kind, f, comp in CLUSTER_COMPONENTS:
            for sign, tag in ((1, 'p'), (-1, 'm')):
                name = '%s__%s%d%d%s' % (case, kind, f, comp, tag)
                open(name + '.inp', 'w').write(make((kind, f, comp, sign), 'ENERGY'))
                names.append(name)
    for case, pot in CASES.items():
        water, points = displaced(pot, 'move', 0, 0, 0.0)
        open(case + '.inp', 'w').write(deck(pot, water, points, 'GRADIENT', 'POSITION=OPTIMIZE'))
        names.append(case)
        for kind, index, comp in components(case):
            for sign, tag in ((1, 'p'), (-1, 'm')):
                name = '%s__%s%d%d%s' % (case, kind, index, comp, tag)
                water, points = displaced(pot, kind, index, comp, sign)
                open(name + '.inp', 'w').write(deck(pot, water, points, 'ENERGY', 'POSITION=OPTIMIZE'))
                names.append(name)
    print(' '.join(names))


def energy(path):
    found = re.findall(r'FINAL RHF ENERGY IS\s+(-?\d+\.\d+)', open(path).read())
    if not found:
        raise ValueError('no energy in ' + path)
    return float(found[-1])


def gradient(path):
    text = open(path).read()
    block = text.split('GRADIENT OF THE ENERGY')[-1]
    atoms = [tuple(map(float, m.groups())) for m in
             re.finditer(r'^\s+\d+\s+[A-Z]+\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s*$', block, re.M)][:3]
    tot = re.search(r'TOTALS\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)', text)
    tor = re.search(r'TORQUE\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)', text)
    if len(atoms) != 3 or not tot or not tor:
        raise ValueError('no gradient or fragment table in ' + path)
    return atoms, tuple(map(float, tot.groups())), tuple(map(float, tor.groups())), text


def check(d):
    fail = cluster_check(d) | cluster_check(d, 'mp2') | punch_check(d) | opt_check(d)
    for case in CASES:
        bad = 0
        try:
            atoms, tot, tor, text = gradient(os.path.join(d, case + '.out'))
        except (OSError, ValueError) as e:
            print('FAIL: %s: %s' % (case, e))
            fail = 1
            continue
        worst, where = 0.0, ''
        for kind, index, comp in components(case):
            name = '%s__%s%d%d' % (case, kind, index, comp)
            try:
                ep, em = energy(os.path.join(d, name + 'p.out')), energy(os.path.join(d, name + 'm.out'))
            except (OSError, ValueError) as e:
                print('FAIL: %s: %s' % (name, e))
                fail = 1
                continue
            fd = (ep - em) / (2 * H)
            got = atoms[index][comp] if kind == 'atom' else tot[comp] if kind == 'move' else tor[comp]
            if abs(got - fd) > TOL:
                print('FAIL: %s: analytic %.9f, central difference %.9f' % (name, got, fd))
                bad = 1
            if abs(got - fd) > worst:
                worst, where = abs(got - fd), name
        # Moving everything together changes nothing.
        drift = max(abs(sum(a[c] for a in atoms) + tot[c]) for c in range(3))
        if drift > 1e-8:
            print('FAIL: %s: QM atoms and fragment add to %.2e, not zero' % (case, drift))
            bad = 1
        if text.count('FRAGMENT GRADIENT INFORMATION') != 1:
            print('FAIL: %s: the fragment table is not printed once' % case)
            bad = 1
        fail |= bad
        if not bad:
            print('ok   %s: %d components within %.1e of the differences (largest %.1e at %s), sum %.1e' % (
            case, len(components(case)), TOL, worst, where, drift))
    return fail


if __name__ == '__main__':
    if sys.argv[1] == 'decks':
        decks()
    elif sys.argv[1] == 'located':
        print(' '.join(located_decks(sys.argv[2])))
    elif sys.argv[1] == 'located_check':
        sys.exit(located_check(sys.argv[2]))
    else:
        sys.exit(check(sys.argv[2]))
