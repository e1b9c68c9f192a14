# The surroundings of bench/efp_qm.sh for a molecule (an .xyz of bench/molecules, bohr):
#   make_efp_env.py charges MOL N    N point charges (+-0.4 in turn, so that they add up to zero for
#                                    even N) on a shell 10 to 18 bohr from the molecule's atoms,
#                                    one "q x y z" line each (bohr);
#   make_efp_env.py waters MOL N     N H2ORHF waters (the built-in potential's points, charges,
#                                    moments and damping, tests/decks/efp_far.py) on the same shell,
#                                    each turned about its own axis, as one potential group named
#                                    WATERS (every point renamed) and its $EFRAG cards;
#   make_efp_env.py group FILE       the charges of FILE as one potential group named CHARGES and
#                                    its $EFRAG cards.
# The positions come from a fixed linear congruential sequence, so every run draws the same ones.
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tests', 'decks'))
from efp_far import WATER, QIDX, OIDX  # noqa: E402

state = [12345]


def rnd():
    state[0] = (1103515245 * state[0] + 12345) % 2147483648
    return state[0] / 2147483648.0


def atoms(path):
    return [[float(x) for x in l.split()[2:5]] for l in open(path) if l.strip() and not l.startswith('#')]


def shell_points(mol, n, rmin=10.0, rmax=18.0):
    out = []
    while len(out) < n:
        a = mol[int(rnd() * len(mol))]
        u, v = 2 * rnd() - 1, 2 * math.pi * rnd()
        d = [math.sqrt(1 - u * u) * math.cos(v), math.sqrt(1 - u * u) * math.sin(v), u]
        r = rmin + (rmax - rmin) * rnd()
        p = [a[k] + r * d[k] for k in range(3)]
        if min(math.dist(p, b) for b in mol) >= rmin - 1e-9 and all(math.dist(p, q) > 2.5 for q in out):
            out.append(p)
    return out


def efrag_cards(names, pts):
    return ['FRAGNAME=%s' % names[0]] + [' %s %.10f %.10f %.10f' % (nm, *p) for nm, p in zip(names[1:], pts)]


def charges(mol, n):
    for k, p in enumerate(shell_points(mol, n)):
        print('%.1f %.10f %.10f %.10f' % (0.4 if k % 2 == 0 else -0.4, *p))


def charge_group(path):
    rows = [[float(x) for x in l.split()] for l in open(path)]
    lines = [' $CHARGES', 'POINT CHARGES', 'COORDINATES']
    lines += [' Q%d %.10f %.10f %.10f 0.0 0.0' % (k + 1, *r[1:]) for k, r in enumerate(rows)]
    lines += ['STOP', 'MONOPOLES'] + [' Q%d %.1f 0.0' % (k + 1, r[0]) for k, r in enumerate(rows)] + ['STOP', ' $END']
    print('\n'.join(efrag_cards(['CHARGES', 'Q1', 'Q2', 'Q3'], [r[1:] for r in rows[:3]])))
    print('\n'.join(lines))


def turn(angle):
    c, s = math.cos(angle), math.sin(angle)
    return [[c, -s, 0.0], [s, c, 0.0], [0.0, 0.0, 1.0]]


def waters(mol, n):
    coords, mono, dip, quad, octs, scr = [], [], [], [], [], []
    # The damping of the built-in water (AMULT, BMULT) by point.
    damping = [(3.171069, 0.307981), (-0.743555, 0.220351), (-0.743555, 0.220351), (3.063892, 0.308167),
               (-1.501489, 0.233582), (-1.501489, 0.233582), (1.990144, 0.440029), (1.990144, 0.440029)]
    first = []
    for w, centre in enumerate(shell_points(mol, n)):
        r = turn(2 * math.pi * rnd())
        for k, (name, pos, q, mu, q2, o3) in enumerate(WATER):
            nm = '%s%d' % (name[:3], w + 1)
            p = [centre[a] + sum(r[a][b] * pos[b] for b in range(3)) for a in range(3)]
            coords.append(' %s %.10f %.10f %.10f 0.0 0.0' % (nm, *p))
            mono.append(' %s %.7f 0.0' % (nm, q))
            scr.append(' %s %.6f %.6f' % (nm, *damping[k]))
            if k >= 3:
                m = [sum(r[a][b] * mu[b] for b in range(3)) for a in range(3)]
                full = {}
                for v, (a, b) in zip(q2, QIDX):
                    full[(a, b)] = full[(b, a)] = v
                qq = [sum(r[a][i] * r[b][j] * full[(i, j)] for i in range(3) for j in range(3)) for a, b in QIDX]
                f3 = {}
                for v, t in zip(o3, OIDX):
                    for perm in set(__import__('itertools').permutations(t)):
                        f3[perm] = v
                oo = [sum(r[a][i] * r[b][j] * r[c][l] * f3[(i, j, l)] for i in range(3) for j in range(3)
                          for l in range(3)) for a, b, c in OIDX]
                dip.append(' %s %.8f %.8f %.8f' % (nm, *m))
                quad.append(' %s %.8f %.8f %.8f >\n   %.8f %.8f %.8f' % (nm, *qq))
                octs.append(' %s %.8f %.8f %.8f %.8f >\n   %.8f %.8f %.8f %.8f >\n   %.8f %.8f' % (nm, *oo))
            if w == 0 and k in (3, 4, 5):
                first.append((nm, p))
    print('\n'.join(efrag_cards(['WATERS'] + [f[0] for f in first], [f[1] for f in first])))
    lines = [' $WATERS', 'H2ORHF WATERS', 'COORDINATES'] + coords + ['STOP', 'MONOPOLES'] + mono + ['STOP', 'DIPOLES']
    lines += dip + ['STOP', 'QUADRUPOLES'] + quad + ['STOP', 'OCTUPOLES'] + octs + ['STOP', 'SCREEN'] + scr
    print('\n'.join(lines + ['STOP', ' $END']))


if sys.argv[1] == 'charges':
    charges(atoms(sys.argv[2]), int(sys.argv[3]))
elif sys.argv[1] == 'waters':
    waters(atoms(sys.argv[2]), int(sys.argv[3]))
else:
    charge_group(sys.argv[2])
