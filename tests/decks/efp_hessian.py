# Decks and checks of efp_hessian.sh: the semi-numerical Hessian of a QM water beside one
# effective fragment (RHF/6-31G(d), POSITION=OPTIMIZE, multipoles to octupoles with damping)
# against central differences of korvid's own energies.
#   python3 efp_hessian.py decks          writes the Hessian, gradient and energy decks, prints every name
#   python3 efp_hessian.py restart DIR    writes the restart decks from DIR/scr_hess2/hess2.irc
#   python3 efp_hessian.py check DIR      compares the outputs
# The 15 coordinates are the atoms' x, y, z, then the fragment's translation x, y, z and its
# rotation about laboratory axes through its centre of mass. An energy second difference moves the
# fragment by the rotation vector of its two rotation components (the exponential map), whose
# Hessian is the symmetric one that the gradient differences give once symmetrised.
import math
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from efp_cluster import BOHR, add, matvec, sub  # noqa: E402
from efp_gradient import CASES, CLUSTER, SHIFT, WATER, deck, energy, gradient  # noqa: E402

POT = CASES['all']
NAT = 3
N = 3 * NAT + 6
H = 5.0e-3       # bohr and rad, energy second differences of one coordinate
H2 = 3.0e-3      # those of two coordinates
VIBSIZ = 2.0e-3  # the Hessian's own step
TOL = 1.0e-5     # Eh/bohr^2
FORCE = ' $FORCE METHOD=SEMINUM NVIB=%d VIBSIZ=%.4f $END\n'


def rodrigues(w):
    t = math.sqrt(sum(x * x for x in w))
    if t == 0:
        return [[1.0 if a == b else 0.0 for b in range(3)] for a in range(3)]
    k = [x / t for x in w]
    c, s = math.cos(t), math.sin(t)
    kx = [[0, -k[2], k[1]], [k[2], 0, -k[0]], [-k[1], k[0], 0]]
    return [[(1.0 if a == b else 0.0) * c + s * kx[a][b] + (1 - c) * k[a] * k[b] for b in range(3)]
            for a in range(3)]


def geometry(disp):
    """The water and the fragment's three points with displacement disp (coordinate -> value)."""
    water = [[n, z, list(x)] for n, z, x in WATER]
    for k, v in disp.items():
        if k < 3 * NAT:
            water[k // 3][2][k % 3] += v
    com = POT.com(SHIFT)
    r = rodrigues([disp.get(12 + a, 0.0) for a in range(3)])
    t = tuple(disp.get(9 + a, 0.0) for a in range(3))
    points = [(n, add(add(com, matvec(r, sub(add(x, SHIFT), com))), t)) for n, x, _, _ in POT.pts[:3]]
    return [(n, z, tuple(x)) for n, z, x in water], points


def text(runtyp, disp, extra=''):
    water, points = geometry(disp)
    t = deck(POT, water, points, runtyp, 'POSITION=OPTIMIZE')
    return t.replace(' $SCF CONV=1.0E-10 $END\n', ' $SCF CONV=1.0E-10 $END\n' + extra, 1)


def energy_points():
    pts = {'e0': {}}
    for k in range(N):
        for s, tag in ((1, 'p'), (-1, 'm')):
            pts['e_%02d%s' % (k, tag)] = {k: s * H}
        for l in range(k):
            for sk, tk in ((1, 'p'), (-1, 'm')):
                for sl, tl in ((1, 'p'), (-1, 'm')):
                    pts['e_%02d_%02d%s%s' % (k, l, tk, tl)] = {k: sk * H2, l: sl * H2}
    return pts


# Gradient runs at two displaced fragment points of the NVIB=2 Hessian: their $VIB entries, made on
# the one-pass two-electron route, must be these complete gradients.
GRAD_POINTS = {'g_trans1p': ((1, 4, 1), {9: VIBSIZ}), 'g_rot2m': ((2, 5, 2), {13: -VIBSIZ})}


# Fragments alone (COORD=FRAGONLY): the three fragments of the gradient checks, a polarisable one
# among them; their 18 x 18 Hessian from their own energy and gradient at each point. Its diagonal
# and a few couplings (across fragments, within one, translation with rotation) against second
# differences of the FINAL EFP ENERGY.
HC = 1.0e-2
NC = 6 * len(CLUSTER)
CLUSTER_PAIRS = [(0, 6), (4, 5), (3, 14), (8, 16), (1, 2), (15, 17)]


def cluster_text(runtyp, disp, extra=''):
    cards, groups = [], {}
    for f, (pot, shift, name) in enumerate(CLUSTER):
        com = pot.com(shift)
        r = rodrigues([disp.get(6 * f + 3 + a, 0.0) for a in range(3)])
        t = tuple(disp.get(6 * f + a, 0.0) for a in range(3))
        points = [(n, add(add(com, matvec(r, sub(add(x, shift), com))), t)) for n, x, _, _ in pot.pts[:3]]
        cards.append('FRAGNAME=' + name + '\n' + '\n'.join(
            ' %s %s' % (n, ' '.join('%.13f' % (v / BOHR) for v in x)) for n, x in points))
        groups[name] = pot.group(name)
    return ' $CONTRL COORD=FRAGONLY RUNTYP=%s $END\n%s $EFRAG\nCOORD=CART NOEXREP\n%s\n $END\n%s\n' % (
        runtyp, extra, '\n'.join(cards), '\n'.join(groups.values()))


def cluster_points():
    pts = {'c0': {}}
    for k in range(NC):
        for s, tag in ((1, 'p'), (-1, 'm')):
            pts['c_%02d%s' % (k, tag)] = {k: s * HC}
    for k, l in CLUSTER_PAIRS:
        for sk, tk in ((1, 'p'), (-1, 'm')):
            for sl, tl in ((1, 'p'), (-1, 'm')):
                pts['c_%02d_%02d%s%s' % (k, l, tk, tl)] = {k: sk * HC, l: sl * HC}
    return pts


def efp_energy(path):
    found = re.findall(r'FINAL EFP ENERGY\s+=\s+(-?\d+\.\d+)', open(path).read())
    if not found:
        raise ValueError('no fragment energy in ' + path)
    return float(found[-1])


def decks():
    names = []
    for nvib in (1, 2):
        open('hess%d.inp' % nvib, 'w').write(text('HESSIAN', {}, FORCE % (nvib, VIBSIZ)))
    h2 = open('hess2.inp').read()
    open('hess2_np2.inp', 'w').write(h2)
    open('hess2_nxt_np2.inp', 'w').write(h2.replace(' $CONTRL', ' $SYSTEM BALTYP=NXTVAL $END\n $CONTRL', 1))
    names += ['hess2_np2', 'hess2_nxt_np2']
    open('cluster_hess.inp', 'w').write(cluster_text('HESSIAN', {}, FORCE % (2, VIBSIZ)))
    names.append('cluster_hess')
    for name, disp in cluster_points().items():
        open(name + '.inp', 'w').write(cluster_text('ENERGY', disp))
        names.append(name)
    for name, (_, disp) in GRAD_POINTS.items():
        open(name + '.inp', 'w').write(text('GRADIENT', disp))
        names.append(name)
    for name, disp in energy_points().items():
        open(name + '.inp', 'w').write(text('ENERGY', disp))
        names.append(name)
    print(' '.join(names))


def vib_entries(path):
    """The $VIB entries of an IRCDATA file: (ivib, iatom, icoord) -> (card, energy, gradient, lines)."""
    lines = open(path).read().splitlines()
    out, i = {}, 0
    while i < len(lines):
        m = re.match(r'^\s{0,8}\s*IVIB=\s*(\d+) IATOM=\s*(\d+) ICOORD=\s*(\d+) E=\s*(\S+)', lines[i])
        if not m:
            i += 1
            continue
        nvals = N + 3
        rows = (N + 4) // 5 + 1
        block = lines[i + 1:i + 1 + rows]
        vals = [float(v) for row in block for v in re.findall(r'-?\d\.\d+E[-+]\d+', row)]
        if len(vals) != nvals:
            raise ValueError('short $VIB entry at line %d of %s' % (i + 1, path))
        key = tuple(int(m.group(g)) for g in (1, 2, 3))
        out[key] = (lines[i], float(m.group(4)), vals[:N], lines[i:i + 1 + rows])
        i += 1 + rows
    return out


def restart(d):
    ents = vib_entries(os.path.join(d, 'scr_hess2', 'hess2.irc'))
    order = list(ents)
    frag = [k for k in order if k[1] > NAT]
    base = open(os.path.join(d, 'hess2.inp')).read()

    def write(name, keys, zero=None):
        body = [' $VIB']
        for k in keys:
            rows = list(ents[k][3])
            if k == zero:
                rows[0] = re.sub(r'E=\s*\S+', 'E=%20.10f' % 0.0, rows[0])
            body += rows
        body.append(' $END')
        open(os.path.join(d, name + '.inp'), 'w').write(base + '\n'.join(body) + '\n')

    # Stopped after five of the twelve fragment points; every point given but one stored with
    # energy 0 (a failed SCF); and every point given.
    write('restart_part', order[:order.index(frag[4]) + 1])
    write('restart_zero', order, zero=frag[6])
    write('restart_all', order)
    print('restart_part restart_zero restart_all')


def hessian(path, n=N):
    t = open(path).read()
    if '$HESS' not in t:
        raise ValueError('no $HESS group in ' + path)
    block = t.split('$HESS')[-1].split('$END')[0].splitlines()[2:]
    h = [[None] * n for _ in range(n)]
    for row in block:
        if not row.strip():
            continue
        i, j = int(row[0:2]), int(row[2:5])
        vals = [float(row[5 + 15 * c:5 + 15 * (c + 1)]) for c in range((len(row) - 5) // 15)]
        for c, v in enumerate(vals):
            h[i - 1][5 * (j - 1) + c] = v
    if any(v is None for r in h for v in r):
        raise ValueError('incomplete $HESS group in ' + path)
    return h


def largest_difference(a, b):
    worst, at = 0.0, None
    for i in range(N):
        for j in range(N):
            d = abs(a[i][j] - b[i][j])
            if d > worst:
                worst, at = d, (i + 1, j + 1)
    return worst, at


def check(d):
    fail = 0
    p = lambda name: os.path.join(d, name)

    def report(ok, msg):
        nonlocal fail
        print(('ok   ' if ok else 'FAIL: ') + msg)
        if not ok:
            fail = 1

    try:
        h2 = hessian(p('hess2.dat'))
        e = {name: energy(p(name + '.out')) for name in energy_points()}
    except (OSError, ValueError) as err:
        print('FAIL: %s' % err)
        return 1
    fd = [[0.0] * N for _ in range(N)]
    for k in range(N):
        fd[k][k] = (e['e_%02dp' % k] - 2 * e['e0'] + e['e_%02dm' % k]) / (H * H)
        for l in range(k):
            f = lambda a, b: e['e_%02d_%02d%s%s' % (k, l, a, b)]
            fd[k][l] = fd[l][k] = (f('p', 'p') - f('p', 'm') - f('m', 'p') + f('m', 'm')) / (4 * H2 * H2)
    worst, at = largest_difference(h2, fd)
    frag = max(abs(h2[i][j] - fd[i][j]) for i in range(N) for j in range(N) if max(i, j) >= 3 * NAT)
    big = max(abs(h2[i][j]) for i in range(N) for j in range(N) if max(i, j) >= 3 * NAT)
    report(worst <= TOL and big > 1e-3,
           'NVIB=2 Hessian against central differences of the energies: largest difference %.1e at %s, '
           '%.1e in the fragment rows and columns (their largest element %.1e)' % (worst, at, frag, big))

    # The displaced points: 12 per fragment with NVIB=2, 6 with NVIB=1.
    for nvib, want in ((2, 12), (1, 6)):
        try:
            ents = vib_entries(p('scr_hess%d/hess%d.irc' % (nvib, nvib)))
            out = open(p('hess%d.out' % nvib)).read()
        except (OSError, ValueError) as err:
            report(False, 'NVIB=%d: %s' % (nvib, err))
            continue
        got = sorted(k for k in ents if k[1] > NAT)
        expect = sorted((v, NAT + 1 + r, c) for v in range(1, nvib + 1) for r in (0, 1) for c in (1, 2, 3))
        headers = len(re.findall(r'^1 FRAGMENT  1 ', out, re.M))
        report(got == expect and headers == want,
               'NVIB=%d: %d fragment points punched, %d displaced-fragment headers (%d expected)' %
               (nvib, len(got), headers, want))
    # NVIB=1: one-sided columns from the +VIBSIZ points, which are those of NVIB=2, symmetrised.
    try:
        h1 = hessian(p('hess1.dat'))
        ents = vib_entries(p('scr_hess2/hess2.irc'))
        g0 = ents[(0, 0, 0)][2]
        keys = [(1, k // 3 + 1, k % 3 + 1) for k in range(3 * NAT)] + \
               [(1, NAT + 1 + f // 3, f % 3 + 1) for f in range(6)]
        c = [[(ents[keys[k]][2][r] - g0[r]) / VIBSIZ for r in range(N)] for k in range(N)]
        one = [[0.5 * (c[k][r] + c[r][k]) for k in range(N)] for r in range(N)]
        worst, at = largest_difference(h1, one)
        report(worst < 1e-7, 'NVIB=1 Hessian within %.1e of the one-sided differences of the +VIBSIZ points '
               '(at %s)' % (worst, at))
    except (OSError, ValueError, KeyError) as err:
        report(False, 'NVIB=1: %s' % err)

    # The one-pass route: its columns are the complete gradients of the displaced points.
    out2 = open(p('hess2.out')).read()
    report('SPECIAL CODE WILL BE USED FOR RHF + FRAGMENT' in out2 and
           len(re.findall('SCHWARZ SCREENING SKIPPED', out2)) == 1,
           'the RHF Hessian takes the one-pass two-electron route once')
    ents = vib_entries(p('scr_hess2/hess2.irc'))
    for name, (key, _) in GRAD_POINTS.items():
        try:
            atoms, tot, tor, _ = gradient(p(name + '.out'))
        except (OSError, ValueError) as err:
            report(False, '%s: %s' % (name, err))
            continue
        full = [v for a in atoms for v in a] + list(tot) + list(tor)
        col = ents[key][2]
        worst = max(abs(a - b) for a, b in zip(full, col))
        report(worst <= 1e-8, '$VIB entry %s equals the complete gradient at that point (%.1e)' % (key, worst))

    # Restarts: the same Hessian; the zero-energy point recomputed, the others read back.
    for name, recalc, computed in (('restart_part', 0, 7), ('restart_zero', 1, 1), ('restart_all', 0, 0)):
        try:
            h = hessian(p(name + '.dat'))
            out = open(p(name + '.out')).read()
        except (OSError, ValueError) as err:
            report(False, '%s: %s' % (name, err))
            continue
        worst, at = largest_difference(h, h2)
        msgs = out.count('MUST RECALCULATE GRADIENT FOR THIS POINT SINCE THE\n ENERGY WAS NOT CONVERGED IN THE '
                         'PREVIOUS RUN.')
        headers = len(re.findall(r'^1 FRAGMENT  1 ', out, re.M))
        report(worst <= 1e-8 and msgs == recalc and headers == computed,
               '%s: Hessian within %.1e of the uninterrupted one, %d recalculation notices, %d fragment points '
               'computed (%d expected)' % (name, worst, msgs, headers, computed))

    # Fragments alone.
    try:
        hc = hessian(p('cluster_hess.dat'), NC)
        ec = {name: efp_energy(p(name + '.out')) for name in cluster_points()}
        worst, big = 0.0, 0.0
        for k in range(NC):
            fdk = (ec['c_%02dp' % k] - 2 * ec['c0'] + ec['c_%02dm' % k]) / (HC * HC)
            worst, big = max(worst, abs(hc[k][k] - fdk)), max(big, abs(hc[k][k]))
        for k, l in CLUSTER_PAIRS:
            f = lambda a, b: ec['c_%02d_%02d%s%s' % (k, l, a, b)]
            fdkl = (f('p', 'p') - f('p', 'm') - f('m', 'p') + f('m', 'm')) / (4 * HC * HC)
            worst, big = max(worst, abs(hc[k][l] - fdkl)), max(big, abs(hc[k][l]))
        report(worst <= TOL and big > 1e-3,
               'fragments alone: the diagonal and %d couplings within %.1e of the energy differences '
               '(largest element %.1e)' % (len(CLUSTER_PAIRS), worst, big))
    except (OSError, ValueError) as err:
        report(False, 'fragments alone: %s' % err)

    # 1 and 2 processes, with the shared task counter too.
    for name in ('hess2_np2', 'hess2_nxt_np2'):
        try:
            worst, at = largest_difference(hessian(p(name + '.dat')), h2)
            report(worst <= 1e-10, '%s: Hessian within %.1e of one process' % (name, worst))
        except (OSError, ValueError) as err:
            report(False, '%s: %s' % (name, err))
    return fail


if __name__ == '__main__':
    if sys.argv[1] == 'decks':
        decks()
    elif sys.argv[1] == 'restart':
        restart(sys.argv[2])
    else:
        sys.exit(check(sys.argv[2]))
