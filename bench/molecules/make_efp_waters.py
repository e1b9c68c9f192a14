# N separate H2ORHF fragments around a molecule (an .xyz of bench/molecules, bohr), for
# bench/efp_scf.sh: their oxygens on shells from 9 bohr of the molecule's atoms outwards, at least
# 5.2 bohr from each other, each water turned at random; prints the $EFRAG fragment cards (bohr).
#   make_efp_waters.py MOL N
# The positions come from a fixed linear congruential sequence, so every run draws the same ones.
import math
import sys

OWN = {'O1': (0.0, 0.0, -0.119151), 'H2': (-1.431042, 0.0, 0.94551), 'H3': (1.431042, 0.0, 0.94551)}
state = [2718281]


def rnd():
    state[0] = (1103515245 * state[0] + 12345) % 2147483648
    return state[0] / 2147483648.0


def rotation():
    # A random unit quaternion.
    u1, u2, u3 = rnd(), rnd(), rnd()
    a, b = math.sqrt(1 - u1), math.sqrt(u1)
    w, x, y, z = a * math.sin(2 * math.pi * u2), a * math.cos(2 * math.pi * u2), b * math.sin(2 * math.pi * u3), \
        b * math.cos(2 * math.pi * u3)
    return [[1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
            [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
            [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)]]


def main():
    mol = [[float(x) for x in l.split()[2:5]] for l in open(sys.argv[1]) if l.strip() and not l.startswith('#')]
    n = int(sys.argv[2])
    oxygens = []
    rmin, rmax = 9.0, 14.0
    tries = 0
    while len(oxygens) < n:
        a = mol[int(rnd() * len(mol))]
        u, v = 2 * rnd() - 1, 2 * math.pi * rnd()
        d = [math.sqrt(1 - u * u) * math.cos(v), math.sqrt(1 - u * u) * math.sin(v), u]
        r = rmin + (rmax - rmin) * rnd()
        p = [a[k] + r * d[k] for k in range(3)]
        tries += 1
        if min(math.dist(p, b) for b in mol) >= rmin and all(math.dist(p, q) > 5.2 for q in oxygens):
            oxygens.append(p)
            tries = 0
        elif tries > 2000:
            rmax += 2.0  # the shell is full: widen it
            tries = 0
    for o in oxygens:
        r = rotation()
        print('FRAGNAME=H2ORHF')
        for name in ('O1', 'H2', 'H3'):
            q = [sum(r[i][j] * OWN[name][j] for j in range(3)) for i in range(3)]
            print(' %s %.10f %.10f %.10f' % (name, *(o[k] + q[k] - 0.0 for k in range(3))))


main()
