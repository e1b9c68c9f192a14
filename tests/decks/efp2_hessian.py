# Decks and checks of efp2_hessian.sh: the semi-numerical Hessian (RUNTYP=HESSIAN, METHOD=SEMINUM,
# NVIB=2) of two second-model waters alone with exchange repulsion, charge transfer and multipoles
# (the 'ct' pair of efp2_gradient.py) against second differences of the FINAL EFP ENERGY.
#   python3 efp2_hessian.py decks        writes NAME.inp for every run, prints the names
#   python3 efp2_hessian.py restart DIR  writes the restart decks from DIR/scr_hess/hess.irc
#   python3 efp2_hessian.py check DIR    compares DIR/*.out and DIR/*.dat
# The 12 coordinates are each fragment's translation x, y, z and its rotation about laboratory
# axes through its centre of mass. A displaced energy turns the fragment by the rotation vector of
# its rotation components (the exponential map): its second differences are the symmetric Hessian
# the gradient differences give once symmetrised. The differences at h and 2h are extrapolated
# (Richardson), which leaves the rounding of the printed energies (1e-10).
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import efp2_gradient as G  # noqa: E402
from efp_hessian import hessian, rodrigues  # noqa: E402

CASE = 'ct'
NFRG = len(G.CASES[CASE][0])
N = 6 * NFRG
H = 1.0e-2        # bohr and rad, the energy second differences (and 2H)
VIBSIZ = 2.0e-3   # the Hessian's own step
TOL = 1.0e-5      # Eh/bohr^2 (Eh/rad^2, Eh/(bohr rad))
FORCE = ' $FORCE METHOD=SEMINUM NVIB=2 VIBSIZ=%.4f $END\n' % VIBSIZ
# Couplings checked beside the diagonal: across the fragments (translation-translation,
# translation-rotation, rotation-rotation) and translation with rotation of one fragment.
PAIRS = [(0, 6), (1, 7), (2, 10), (5, 7), (4, 9), (3, 11), (0, 4), (2, 3), (7, 11), (8, 9), (3, 5)]


def frags0():
    return [G.placed(*e[1:]) for e in G.CASES[CASE][0]]


def displaced(disp):
    """The fragments' points with displacement disp (coordinate -> value)."""
    out = []
    for f, atoms in enumerate(frags0()):
        c = G.com(atoms)
        r = rodrigues([disp.get(6 * f + 3 + a, 0.0) for a in range(3)])
        t = [disp.get(6 * f + a, 0.0) for a in range(3)]
        moved = []
        for n, x in atoms:
            d = [x[a] - c[a] for a in range(3)]
            moved.append((n, tuple(c[a] + sum(r[a][b] * d[b] for b in range(3)) + t[a] for a in range(3))))
        out.append(moved)
    return out


def energy_points():
    pts = {'e0': {}}
    for pre, h in (('e', H), ('w', 2 * H)):
        for k in range(N):
            for s, tag in ((1, 'p'), (-1, 'm')):
                pts['%s_%02d%s' % (pre, k, tag)] = {k: s * h}
        for k, l in PAIRS:
            for sk, tk in ((1, 'p'), (-1, 'm')):
                for sl, tl in ((1, 'p'), (-1, 'm')):
                    pts['%s_%02d_%02d%s%s' % (pre, k, l, tk, tl)] = {k: sk * h, l: sl * h}
    return pts


def decks():
    out = {}
    hess = G.deck(CASE, frags0(), 'HESSIAN').replace(' $EFRAG', FORCE + ' $EFRAG', 1)
    out['hess'] = hess
    out['hess_np2'] = hess
    for name, disp in energy_points().items():
        out[name] = G.deck(CASE, displaced(disp), 'ENERGY')
    return out


def vib_entries(path):
    """The $VIB entries of an IRCDATA file, in order: ((ivib, iatom, icoord), energy, gradient, lines)."""
    lines = open(path).read().splitlines()
    rows = (N + 4) // 5 + 1
    out, i = [], 0
    while i < len(lines):
        m = re.match(r'^\s+IVIB=\s*(\d+) IATOM=\s*(\d+) ICOORD=\s*(\d+) E=\s*(\S+)', lines[i])
        if not m:
            i += 1
            continue
        vals = [float(v) for row in lines[i + 1:i + 1 + rows] for v in re.findall(r'-?\d\.\d+E[-+]\d+', row)]
        if len(vals) != N + 3:
            raise ValueError('short $VIB entry at line %d of %s' % (i + 1, path))
        out.append((tuple(int(m.group(g)) for g in (1, 2, 3)), float(m.group(4)), vals[:N], lines[i:i + 1 + rows]))
        i += 1 + rows
    return out


def restart(d):
    ents = vib_entries(os.path.join(d, 'scr_hess', 'hess.irc'))
    base = open(os.path.join(d, 'hess.inp')).read()

    def write(name, count, zero=None):
        body = [' $VIB']
        for k, (_, _, _, rows) in enumerate(ents[:count]):
            rows = list(rows)
            if k == zero:
                rows[0] = re.sub(r'E=\s*\S+', 'E=%20.10f' % 0.0, rows[0])
            body += rows
        body.append(' $END')
        open(os.path.join(d, name + '.inp'), 'w').write(base + '\n'.join(body) + '\n')

    # Stopped after five of the 24 points; every point given but one stored with energy 0 (a
    # failed run); every point given.
    write('restart_part', 6)
    write('restart_zero', len(ents), zero=7)
    write('restart_all', len(ents))
    print('restart_part restart_zero restart_all')


def efp_energy(path):
    found = re.findall(r'FINAL EFP ENERGY\s*=\s*(-?\d+\.\d+)', open(path).read())
    if not found:
        raise ValueError('no FINAL EFP ENERGY in ' + path)
    return float(found[-1])


def differences(e, pre, h):
    """The second differences of step h: {(k, l): value} for the diagonal and PAIRS."""
    fd = {}
    for k in range(N):
        fd[k, k] = (e['%s_%02dp' % (pre, k)] - 2 * e['e0'] + e['%s_%02dm' % (pre, k)]) / (h * h)
    for k, l in PAIRS:
        f = lambda a, b: e['%s_%02d_%02d%s%s' % (pre, k, l, a, b)]
        fd[k, l] = (f('p', 'p') - f('p', 'm') - f('m', 'p') + f('m', 'm')) / (4 * h * h)
    return fd


def worst(h, fd):
    return max((abs(h[k][l] - v), (k + 1, l + 1)) for (k, l), v in fd.items())


def planted(h):
    """Hessians each with one fault: a column put in a neighbour's place, a column's sign turned,
    a column doubled, and the rotation rows and columns given a factor of 2."""
    out = []
    for k in range(N):
        j = 6 * (k // 6) + (k + 1) % 6
        a = [row[:] for row in h]
        for r in range(N):
            a[r][k] = h[r][j]
        out.append(('column %d holds column %d' % (k + 1, j + 1), a))
        for name, s in (('negated', -1.0), ('doubled', 2.0)):
            a = [row[:] for row in h]
            for r in range(N):
                a[r][k] = s * h[r][k]
            out.append(('column %d %s' % (k + 1, name), a))
    a = [[h[r][c] * (2.0 if r % 6 >= 3 else 1.0) * (2.0 if c % 6 >= 3 else 1.0) for c in range(N)]
         for r in range(N)]
    out.append(('rotations scaled by 2', a))
    return out


def check(d):
    fail = 0
    p = lambda name: os.path.join(d, name)

    def report(ok, msg):
        nonlocal fail
        print(('ok   ' if ok else 'FAIL: ') + msg)
        if not ok:
            fail = 1

    try:
        h = hessian(p('hess.dat'), N)
        e = {name: efp_energy(p(name + '.out')) for name in energy_points()}
        near, wide = differences(e, 'e', H), differences(e, 'w', 2 * H)
        fd = {k: (4 * near[k] - wide[k]) / 3 for k in near}
    except (OSError, ValueError) as err:
        print('FAIL: %s' % err)
        return 1
    gap, at = worst(h, fd)
    big = max(abs(v) for v in fd.values())
    report(gap <= TOL and big > 1e-3,
           'NVIB=2 Hessian against second differences of the FINAL EFP ENERGY: the diagonal and %d couplings '
           'within %.1e (at %s; largest element %.1e; h alone %.1e)' % (len(PAIRS), gap, at, big, worst(h, near)[0]))
    asym = max(abs(h[i][j] - h[j][i]) for i in range(N) for j in range(i))
    report(asym <= 1e-10, 'the punched Hessian is symmetric (%.1e)' % asym)
    # The tolerance sees every fault of one column or of the rotation factor.
    seen = [(worst(a, fd)[0], what) for what, a in planted(h)]
    missed = [what for g, what in seen if g <= TOL]
    least = min(seen)
    report(not missed, '%d planted faults each fail the comparison (the least by %.1e: %s)%s' %
           (len(seen), least[0], least[1], '; missed: ' + ', '.join(missed) if missed else ''))
    # Every point in IRCDATA: the undisplaced one first, then 2 steps x 2 fragments x (T, R) x 3.
    try:
        ents = vib_entries(p('scr_hess/hess.irc'))
        keys = [k for k, _, _, _ in ents]
        want = [(0, 0, 0)] + [(v, 2 * f + r + 1, c) for v in (1, 2) for f in range(NFRG) for r in (0, 1)
                              for c in (1, 2, 3)]
        report(sorted(keys) == sorted(want) and keys[0] == (0, 0, 0),
               'IRCDATA holds the %d points of the Hessian (%d expected)' % (len(keys), len(want)))
        # The undisplaced gradient with 10 digits: the printed table (9 decimals), no net force,
        # and sum (R x F + tau) = 0 about the centres of mass.
        g = ents[0][2]
        out = open(p('hess.out')).read()
        tot, tor = G.table(out)
        printed = [v for f in range(NFRG) for v in tot[f] + tor[f]]
        gap_t = max(abs(a - b) for a, b in zip(g, printed))
        c = [G.com(a) for a in frags0()]
        fsum = max(abs(sum(g[6 * f + k] for f in range(NFRG))) for k in range(3))
        rsum = max(abs(sum(c[f][(k + 1) % 3] * g[6 * f + (k + 2) % 3] - c[f][(k + 2) % 3] * g[6 * f + (k + 1) % 3] +
                           g[6 * f + 3 + k] for f in range(NFRG))) for k in range(3))
        report(gap_t <= 5.1e-10 and fsum <= 1e-9 and rsum <= 1e-9 and max(abs(v) for v in g) > 1e-4,
               'the VIB 0 gradient: the printed table to %.1e, net force %.1e, sum (R x F + tau) %.1e' %
               (gap_t, fsum, rsum))
    except (OSError, ValueError) as err:
        report(False, 'IRCDATA: %s' % err)
    # Restarts: the same Hessian; the zero-energy point computed again, the others read back.
    for name, recalc, computed in (('restart_part', 0, 19), ('restart_zero', 1, 1), ('restart_all', 0, 0)):
        try:
            hr = hessian(p(name + '.dat'), N)
            out = open(p(name + '.out')).read()
        except (OSError, ValueError) as err:
            report(False, '%s: %s' % (name, err))
            continue
        gap_r = max(abs(a - b) for ra, rb in zip(h, hr) for a, b in zip(ra, rb))
        msgs = out.count('MUST RECALCULATE GRADIENT FOR THIS POINT')
        headers = len(re.findall(r'^1 FRAGMENT +\d+ ', out, re.M))
        report(gap_r <= 1e-8 and msgs == recalc and headers == computed,
               '%s: Hessian within %.1e of the uninterrupted one, %d recalculation notices, %d points computed '
               '(%d expected)' % (name, gap_r, msgs, headers, computed))
    try:
        gap4 = max(abs(a - b) for ra, rb in zip(h, hessian(p('hess_np2.dat'), N)) for a, b in zip(ra, rb))
        report(gap4 <= 1e-10, 'hess_np2: Hessian within %.1e of one process' % gap4)
    except (OSError, ValueError) as err:
        report(False, 'hess_np2: %s' % err)
    return fail


if __name__ == '__main__':
    if sys.argv[1] == 'decks':
        ds = decks()
        for n, t in ds.items():
            open(n + '.inp', 'w').write(t)
        print(' '.join(ds))
    elif sys.argv[1] == 'restart':
        restart(sys.argv[2])
    else:
        sys.exit(check(sys.argv[2]))
