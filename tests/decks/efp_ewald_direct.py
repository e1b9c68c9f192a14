#!/usr/bin/env python3
"""A direct Ewald sum of point charges in a cubic box, written apart from the program, for the
energies of the efp_ewald_* lattice decks: all real-space images to +-n cells (own images too),
the full reciprocal cube, the self term. Prints the four lattices' energies (hartree).

usage: efp_ewald_direct.py   (a few seconds)
"""
import math


def ewald(pos, q, L, beta, kmax, nreal):
    e = 0.0
    n = len(pos)
    cells = range(-nreal, nreal + 1)
    for i in range(n):
        for j in range(n):
            for a in cells:
                for b in cells:
                    for c in cells:
                        if i == j and a == b == c == 0:
                            continue
                        d = [pos[i][0] - pos[j][0] + a * L, pos[i][1] - pos[j][1] + b * L,
                             pos[i][2] - pos[j][2] + c * L]
                        r = math.sqrt(sum(x * x for x in d))
                        e += 0.5 * q[i] * q[j] * math.erfc(beta * r) / r
    v = L ** 3
    for a in range(-kmax, kmax + 1):
        for b in range(-kmax, kmax + 1):
            for c in range(-kmax, kmax + 1):
                if a == b == c == 0:
                    continue
                k = [2 * math.pi * a / L, 2 * math.pi * b / L, 2 * math.pi * c / L]
                k2 = sum(x * x for x in k)
                s = sum(qi * complex(math.cos(sum(k[t] * p[t] for t in range(3))),
                                     math.sin(sum(k[t] * p[t] for t in range(3)))) for qi, p in zip(q, pos))
                e += 2 * math.pi / v * math.exp(-k2 / (4 * beta * beta)) / k2 * abs(s) ** 2
    return e - beta / math.sqrt(math.pi) * sum(x * x for x in q)


def main():
    fcc = [(0, 0, 0), (0, .5, .5), (.5, 0, .5), (.5, .5, 0)]
    zns = [tuple(8.0 * x for x in p) for p in fcc] + [tuple(8.0 * (x + .25) for x in p) for p in fcc]
    print("zinc blende      %.12f" % ewald(zns, [1] * 4 + [-1] * 4, 8.0, 0.9, 10, 2))
    cs = []
    for k in range(2):
        for j in range(2):
            for i in range(2):
                cs += [(i * 4., j * 4., k * 4.), ((i + .5) * 4, (j + .5) * 4, (k + .5) * 4)]
    print("caesium chloride %.12f" % ewald(cs, [1, -1] * 8, 8.0, 0.9, 10, 2))
    for m, beta, kmax, nreal in ((2, 0.9, 10, 2), (4, 0.45, 12, 1)):
        idx = [(i, j, k) for k in range(m) for j in range(m) for i in range(m)]
        print("rock salt %dx%dx%d  %.12f" % (m // 2, m // 2, m // 2,
              ewald([(4.0 * i, 4.0 * j, 4.0 * k) for i, j, k in idx],
                    [1 if (i + j + k) % 2 == 0 else -1 for i, j, k in idx], 4.0 * m, beta, kmax, nreal)))


if __name__ == "__main__":
    main()
