#!/usr/bin/env python3
"""Writes the all-trans n-alkanes of the SCF run benchmarks as NAME.xyz (symbol, nuclear charge,
x, y, z in bohr; one atom a line) from ideal tetrahedral geometry: C-C 1.53 A, C-H 1.09 A.

    python3 make_alkanes.py        # rewrites the files beside this script
"""
import math
import os

BOHR = 0.52917724924  # angstrom per bohr, the program's own conversion
CC, CH = 1.53, 1.09
TET = math.acos(-1.0 / 3.0)  # tetrahedral angle
NAMES = {3: "propane", 8: "octane", 16: "hexadecane", 20: "icosane", 32: "dotriacontane", 40: "tetracontane"}


def sub(a, b):
    return [a[i] - b[i] for i in range(3)]


def unit(a):
    n = math.sqrt(sum(x * x for x in a))
    return [x / n for x in a]


def carbon(i):
    # Zigzag in the xy plane.
    return [i * CC * math.sin(TET / 2), (i % 2) * CC * math.cos(TET / 2), 0.0]


def hydrogens_between(c, left, right):
    # The two hydrogens of a CH2 group at c with carbon neighbours left and right.
    u = unit([-(x + y) for x, y in zip(unit(sub(left, c)), unit(sub(right, c)))])
    half = TET / 2
    return [[c[k] + CH * (math.cos(half) * u[k] + s * math.sin(half) * (1.0 if k == 2 else 0.0)) for k in range(3)]
            for s in (1.0, -1.0)]


def alkane(n):
    cs = [carbon(i) for i in range(n)]
    atoms = [("C", 6, c) for c in cs]
    for i, c in enumerate(cs):
        left = cs[i - 1] if i > 0 else carbon(-1)
        right = cs[i + 1] if i < n - 1 else carbon(n)
        for h in hydrogens_between(c, left, right):
            atoms.append(("H", 1, h))
        # A chain end carries a third hydrogen where the next carbon would be.
        for end, virtual in ((0, carbon(-1)), (n - 1, carbon(n))):
            if i == end:
                d = unit(sub(virtual, c))
                atoms.append(("H", 1, [c[k] + CH * d[k] for k in range(3)]))
    return atoms


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for n, name in NAMES.items():
        atoms = alkane(n)
        with open(os.path.join(here, name + ".xyz"), "w") as f:
            f.write("# C%dH%d, all-trans, C-C 1.53 A, C-H 1.09 A, tetrahedral angles; bohr\n" % (n, 2 * n + 2))
            for sym, z, r in atoms:
                f.write("%-2s %2d %18.10f %18.10f %18.10f\n" % (sym, z, r[0] / BOHR, r[1] / BOHR, r[2] / BOHR))


if __name__ == "__main__":
    main()
