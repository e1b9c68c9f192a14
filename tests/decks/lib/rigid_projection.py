#!/usr/bin/env python3
"""rigid_projection.py XYZ GRADIENT: a Cartesian gradient with the rigid translations and rotations
of the whole system taken out, mass weighted, as the FMO-DFT gradient projects its own.

XYZ has one atom a line: name, nuclear charge, x, y, z (bohr); GRADIENT the 3 N components, any
number a line. Prints one atom a line, 9 decimals."""
import math
import sys

MASS = {1: 1.007825, 6: 12.0, 8: 15.99491, 10: 19.99244}

atoms = [l.split() for l in open(sys.argv[1]) if l.strip()]
m = [MASS[int(float(a[1]))] for a in atoms]
r = [[float(v) for v in a[2:5]] for a in atoms]
g = [float(v) for l in open(sys.argv[2]) if l.strip() for v in l.split()]
n = len(m)
if len(g) != 3 * n:
    sys.exit(f"{len(g)} gradient components for {n} atoms")
com = [sum(m[a] * r[a][k] for a in range(n)) / sum(m) for k in range(3)]
modes = [[math.sqrt(m[a]) * (1.0 if i == k else 0.0) for a in range(n) for i in range(3)] for k in range(3)]
for k in range(3):
    v = []
    for a in range(n):
        d = [r[a][i] - com[i] for i in range(3)]
        e = [1.0 if i == k else 0.0 for i in range(3)]
        c = [e[1] * d[2] - e[2] * d[1], e[2] * d[0] - e[0] * d[2], e[0] * d[1] - e[1] * d[0]]
        v += [math.sqrt(m[a]) * c[i] for i in range(3)]
    modes.append(v)
basis = []
for v in modes:
    for b in basis:
        p = sum(x * y for x, y in zip(v, b))
        v = [x - p * y for x, y in zip(v, b)]
    s = math.sqrt(sum(x * x for x in v))
    if s > 1e-8:
        basis.append([x / s for x in v])
w = [g[q] / math.sqrt(m[q // 3]) for q in range(3 * n)]
for b in basis:
    p = sum(x * y for x, y in zip(w, b))
    w = [x - p * y for x, y in zip(w, b)]
for a in range(n):
    print(" ".join("%.9f" % (w[3 * a + i] * math.sqrt(m[a])) for i in range(3)))
