# The far-field limit of a QM molecule beside an effective fragment.
#   efp_far.py deck BASE_DECK R > DECK    the molecule of BASE_DECK with an H2ORHF water (NOPOL
#                                         NOEXREP) shifted so that its oxygen lies R bohr from the
#                                         molecule's centre of mass along a skew direction, not
#                                         turned (its multipoles are those of its own frame);
#   efp_far.py alone BASE_DECK > DECK     the molecule alone, its multipoles printed to octupoles;
#   efp_far.py check ALONE.out R1 OUT1 R2 OUT2 ...
#                                         compares E(molecule + water) - E(molecule) with the
#                                         classical energy of the water's points (charges, dipoles,
#                                         second and third moments as the built-in potential holds
#                                         them) in the potential of the molecule's printed moments
#                                         up to order k = 1, 2, 3, and checks that every moment
#                                         added takes the remainder down by a factor 5 or more,
#                                         that the remainder falls as the first term it leaves out
#                                         (R^-4 after the dipole, R^-5 after the quadrupole), and
#                                         that after the octupole it is below 1e-8 at the nearest
#                                         distance (what is left: the hexadecapole terms and the
#                                         molecule's polarisation, both R^-6).
import math
import sys

DIRECTION = (0.48, -0.6, 0.64)
# H2ORHF in its own frame (the benchmark bench/efp_qm.sh takes it from here too): name, position, charge (electronic slot), dipole, raw second moments
# (XX YY ZZ XY XZ YZ), raw third moments (XXX YYY ZZZ XXY XXZ XYY YYZ XZZ YZZ XYZ).
Z6, Z10 = [0.0] * 6, [0.0] * 10
WATER = [
    ('ZO1', (0.0, 0.0, -0.119151), 8.0, (0, 0, 0), Z6, Z10),
    ('ZH2', (-1.431042, 0.0, 0.94551), 1.0, (0, 0, 0), Z6, Z10),
    ('ZH3', (1.431042, 0.0, 0.94551), 1.0, (0, 0, 0), Z6, Z10),
    ('O1', (0.0, 0.0, -0.119151), -8.2108272, (0, 0, 0.435528), [-3.600378, -4.554786, -4.072824, 0, 0, 0],
     [0, 0, 1.001522, 0, 0.28943, 0, 0.336875, 0, 0, 0]),
    ('H2', (-1.431042, 0.0, 0.94551), -0.5566522, (-0.053498, 0, 0.026668),
     [-0.273844, -0.284801, -0.273119, 0, -0.008071, 0],
     [-0.050127, 0, 0.018626, 0, -0.000173, -0.020918, 0.008664, -0.013564, 0, 0]),
    ('H3', (1.431042, 0.0, 0.94551), -0.5566522, (0.053498, 0, 0.026668),
     [-0.273844, -0.284801, -0.273119, 0, 0.008071, 0],
     [0.050127, 0, 0.018626, 0, -0.000173, 0.020918, 0.008664, 0.013564, 0, 0]),
    ('B12', (-0.715521, 0.0, 0.413179), -0.3379342, (0.145227, 0, -0.106534),
     [-0.123332, -0.156586, -0.135104, 0, -0.01271, 0],
     [0.442205, 0, -0.296631, 0, -0.097197, 0.145673, -0.100224, 0.147545, 0, 0]),
    ('B13', (0.715521, 0.0, 0.413179), -0.3379342, (-0.145227, 0, -0.106534),
     [-0.123332, -0.156586, -0.135104, 0, 0.01271, 0],
     [-0.442205, 0, -0.296631, 0, -0.097197, -0.145673, -0.100224, -0.147545, 0, 0]),
]
QIDX = [(0, 0), (1, 1), (2, 2), (0, 1), (0, 2), (1, 2)]
OIDX = [(0, 0, 0), (1, 1, 1), (2, 2, 2), (0, 0, 1), (0, 0, 2), (0, 1, 1), (1, 1, 2), (0, 2, 2), (1, 2, 2), (0, 1, 2)]
# The printed order of the molecule's octupole.
OPRINT = [(0, 0, 0), (0, 0, 1), (0, 0, 2), (0, 1, 1), (1, 1, 1), (1, 1, 2), (0, 2, 2), (1, 2, 2), (2, 2, 2), (0, 1, 2)]
DEBYE, BUCK, OCT = 2.541766, 1.345044, 0.7117668


def com(atoms):
    mass = {'O': 15.99491, 'H': 1.007825}
    m = sum(mass[a[0]] for a in atoms)
    return [sum(mass[a[0]] * a[k + 1] for a in atoms) / m for k in range(3)]


def molecule(lines):
    d = lines.index(' $DATA')
    e = lines.index(' $END', d)
    return [(f[0], float(f[2]), float(f[3]), float(f[4])) for f in (l.split() for l in lines[d + 3:e])
            if len(f) == 5 and f[0].isalpha()]


def make(kind, base, r=0.0):
    lines = open(base).read().split('\n')
    e0 = lines.index(' $EFRAG')
    out = lines[:e0]
    if kind == 'alone':
        out = [l.replace(' $SCF NCONV=10 $END', ' $SCF NCONV=10 $END\n $ELMOM IEMOM=3 $END') for l in out]
        print('\n'.join(out))
        return
    c = com(molecule(lines))
    n = math.sqrt(sum(x * x for x in DIRECTION))
    target = [c[k] + r * DIRECTION[k] / n for k in range(3)]
    o1 = WATER[3][1]
    shift = [target[k] - o1[k] for k in range(3)]
    cards = [' %s %.12f %.12f %.12f' % (w[0], *[w[1][k] + shift[k] for k in range(3)]) for w in WATER[3:6]]
    out += [' $EFRAG', 'COORD=CART NOPOL NOEXREP', 'FRAGNAME=H2ORHF'] + cards + [' $END']
    print('\n'.join(out))
    return shift


# Derivatives of 1/R as sums of terms c x^i y^j z^k R^-p, by index tuples.
_cache = {(): {((0, 0, 0), 1): 1.0}}


def dterms(idx):
    idx = tuple(sorted(idx))
    if idx in _cache:
        return _cache[idx]
    prev = dterms(idx[:-1])
    d = idx[-1]
    out = {}
    for (pw, p), c in prev.items():
        if pw[d] > 0:
            q = list(pw)
            q[d] -= 1
            key = (tuple(q), p)
            out[key] = out.get(key, 0.0) + c * pw[d]
        q = list(pw)
        q[d] += 1
        key = (tuple(q), p + 2)
        out[key] = out.get(key, 0.0) - c * p
    _cache[idx] = out
    return out


def tval(idx, r):
    rr = math.sqrt(sum(x * x for x in r))
    return sum(c * r[0] ** pw[0] * r[1] ** pw[1] * r[2] ** pw[2] / rr ** p for (pw, p), c in dterms(idx).items())


def parse_alone(path):
    lines = open(path).read().split('\n')
    i = max(k for k, l in enumerate(lines) if 'X           Y           Z (BOHR)    CHARGE' in l)
    f = lines[i + 1].split()
    point, q = [float(x) for x in f[:3]], float(f[3])
    dip = [float(x) / DEBYE for x in lines[i + 3].split()[:3]]
    quad = [float(x) / BUCK for x in lines[i + 5].split()]
    oct_ = [float(x) / OCT for x in lines[i + 7].split() + lines[i + 9].split()]
    return point, q, dip, quad, oct_


def energy(path):
    for l in open(path):
        if ' FINAL ' in l and ' ENERGY IS' in l:
            return float(l.split()[-4])
    raise SystemExit('no energy in ' + path)


def classical(mol, shift, kmax):
    """The water's points in the potential of the molecule's moments up to order kmax."""
    point, q, dip, quad, oct_ = mol
    th = {}
    for v, (a, b) in zip(quad, QIDX):
        th[(a, b)] = th[(b, a)] = v
    om = {}
    for v, t in zip(oct_, OPRINT):
        for perm in set(__import__('itertools').permutations(t)):
            om[perm] = v

    def dphi(r, bidx):
        # Derivatives of the molecule's potential: q T - mu.T1 + Theta:T2/3 - Omega:T3/15.
        v = q * tval(bidx, r) if kmax >= 0 else 0.0
        if kmax >= 1:
            v -= sum(dip[a] * tval((a,) + bidx, r) for a in range(3))
        if kmax >= 2:
            v += sum(th[(a, b)] * tval((a, b) + bidx, r) for a in range(3) for b in range(3)) / 3
        if kmax >= 3:
            v -= sum(om[(a, b, c)] * tval((a, b, c) + bidx, r) for a in range(3) for b in range(3)
                     for c in range(3)) / 15
        return v

    total = 0.0
    for name, pos, charge, mu, q2, o3 in WATER:
        r = [pos[k] + shift[k] - point[k] for k in range(3)]
        e = charge * dphi(r, ())
        e += sum(mu[a] * dphi(r, (a,)) for a in range(3))
        e += sum(0.5 * v * (1 if a == b else 2) * dphi(r, (a, b)) for v, (a, b) in zip(q2, QIDX))
        mult = [1, 1, 1, 3, 3, 3, 3, 3, 3, 6]
        e += sum(v * m / 6 * dphi(r, t) for v, m, t in zip(o3, mult, OIDX))
        total += e
    return total


def check(args):
    alone = args[0]
    mol = parse_alone(alone)
    e0 = energy(alone)
    base = args[1]
    pairs = [(float(args[i]), args[i + 1]) for i in range(2, len(args), 2)]
    res = {}
    ok = True
    for r, out in pairs:
        shift = make_shift(base, r)
        eint = energy(out) - e0
        res[r] = [eint - classical(mol, shift, k) for k in (1, 2, 3)]
        print('R=%5.1f  E(int)=% .10e  remainder after dipole % .3e  quadrupole % .3e  octupole % .3e'
              % (r, eint, *res[r]))
    rs = sorted(res)
    lo, hi = rs[0], rs[-1]
    # Each remainder falls as the first term it leaves out: R^-4 after the dipole (the quadrupole
    # terms), R^-5 after the quadrupole (the octupole terms).
    for k, (want, name) in enumerate([(4, 'dipole'), (5, 'quadrupole')]):
        slope = math.log(abs(res[lo][k] / res[hi][k])) / math.log(hi / lo)
        print('remainder after the %s falls as R^-%.2f' % (name, slope))
        if abs(slope - want) > 0.5:
            print('FAIL: the remainder after the %s does not fall as R^-%d' % (name, want))
            ok = False
    for r in rs:
        if not (abs(res[r][2]) * 5 < abs(res[r][1]) and abs(res[r][1]) * 5 < abs(res[r][0])):
            print('FAIL: at R=%g a moment added does not take the remainder down by a factor 5' % r)
            ok = False
    if abs(res[lo][2]) > 1e-8:
        print('FAIL: with the octupole the remainder at R=%g is above 1e-8' % lo)
        ok = False
    sys.exit(0 if ok else 1)


def make_shift(base, r):
    lines = open(base).read().split('\n')
    c = com(molecule(lines))
    n = math.sqrt(sum(x * x for x in DIRECTION))
    o1 = WATER[3][1]
    return [c[k] + r * DIRECTION[k] / n - o1[k] for k in range(3)]


if __name__ == '__main__':
    if sys.argv[1] == 'deck':
        make('deck', sys.argv[2], float(sys.argv[3]))
    elif sys.argv[1] == 'alone':
        make('alone', sys.argv[2])
    else:
        check(sys.argv[2:])
