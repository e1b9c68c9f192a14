# make_water_cluster.py N: a fragment-only deck (COORD=FRAGONLY, RUNTYP=ENERGY) of N built-in
# H2ORHF waters on a cubic lattice of 3.1 angstrom, each turned by its own rotation (a fixed
# linear congruential sequence, so every run draws the same cluster); polarisation on, the
# fitted repulsion of the built-in pair fit.
import math
import sys

state = [12345]


def rnd():
    state[0] = (1103515245 * state[0] + 12345) % 2147483648
    return state[0] / 2147483648.0


# The water of the H2ORHF potential (bohr): oxygen and hydrogens.
ATOMS = [('ZO1', (0.0, 0.0, -0.119151)), ('ZH2', (-1.431042, 0.0, 0.94551)), ('ZH3', (1.431042, 0.0, 0.94551))]
BOHR = 1.8897259877218677


def rotation():
    a, b, c = 2 * math.pi * rnd(), math.acos(2 * rnd() - 1), 2 * math.pi * rnd()
    ca, sa, cb, sb, cc, sc = math.cos(a), math.sin(a), math.cos(b), math.sin(b), math.cos(c), math.sin(c)
    return [[ca * cc - sa * cb * sc, -ca * sc - sa * cb * cc, sa * sb],
            [sa * cc + ca * cb * sc, -sa * sc + ca * cb * cc, -ca * sb],
            [sb * sc, sb * cc, cb]]


def main():
    n = int(sys.argv[1])
    side = math.ceil(n ** (1 / 3))
    print(' $CONTRL COORD=FRAGONLY RUNTYP=ENERGY $END')
    print(' $EFRAG')
    print('COORD=CART')
    k = 0
    for i in range(side):
        for j in range(side):
            for l in range(side):
                if k == n:
                    break
                k += 1
                r = rotation()
                print('FRAGNAME=H2ORHF')
                for name, x in ATOMS:
                    y = [sum(r[a][b] * x[b] for b in range(3)) / BOHR for a in range(3)]
                    print(' %s %.8f %.8f %.8f' % (name, 3.1 * i + y[0], 3.1 * j + y[1], 3.1 * l + y[2]))
    print(' $END')


main()
