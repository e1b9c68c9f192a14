#!/usr/bin/env python3
"""Reference energies of the geometric restraints on n-butane.

An evaluation written from the restraint formulas alone: harmonic atomic positions, flat-bottomed
distances and dihedral angles (a range may pass through 180 degrees; outside it the nearer limit
is the target, a tie taking the upper one), the Gaussian basin D exp(-W r^2) - D over all pairs
with a positive depth taken negative, and the spherical wall 2048/s^12 - 64/s^6 with
s = R + 2.5 - |r|. Force constants of 0 become 100 (positions, distances) or 1 (dihedrals); an
upper target of 0 is the lower one; a missing lower target is the current value. A position
restraint counts only on an active atom, a distance or dihedral when any of its atoms is active;
the basin and wall take every atom. Atoms 1 2 5 6 7 are inactive (the QM methyl and its link).
One line per case of restraint_cases.txt: name, energy (kcal/mol) and interaction count.

usage: restraint_reference.py DATA_DIR > restraint_reference.txt
"""
import math
import os
import sys

INACTIVE = {1, 2, 5, 6, 7}


def read_xyz(path):
    with open(path) as f:
        lines = f.read().splitlines()
    n = int(lines[0].split()[0])
    xyz = {}
    for line in lines[1:1 + n]:
        w = line.split()
        xyz[int(w[0])] = tuple(float(v) for v in w[2:5])
    return xyz


def sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def dihedral(p, q, r, s):
    b1, b2, b3 = sub(q, p), sub(r, q), sub(s, r)
    x = dot(cross(b1, b2), cross(b2, b3))
    y = math.sqrt(dot(b2, b2)) * dot(b1, cross(b2, b3))
    return math.degrees(math.atan2(y, x))


def wrap(x):
    while x > 180:
        x -= 360
    while x < -180:
        x += 360
    return x


def evaluate(xyz, lines):
    e = 0.0
    count = 0
    active = lambda i: i not in INACTIVE
    for line in lines:
        w = line.replace(",", " ").split()
        key, vals = w[0].upper(), w[1:]
        if key == "RESTRAIN-POSITION":
            a = int(vals[0])
            x, y, z, f = (list(map(float, vals[1:])) + [0, 0, 0, 0])[:4]
            f = f or 100.0
            if active(a):
                e += f * dot(sub(xyz[a], (x, y, z)), sub(xyz[a], (x, y, z)))
                count += 1
        elif key == "RESTRAIN-DISTANCE":
            a, b = int(vals[0]), int(vals[1])
            r = math.dist(xyz[a], xyz[b])
            v = list(map(float, vals[2:])) + [0, 0, 0]
            lo = v[0] if len(vals) > 2 else r
            hi = v[1] or lo
            f = v[2] or 100.0
            if active(a) or active(b):
                d = r - hi if r > hi else (r - lo if r < lo else 0.0)
                e += f * d * d
                count += 1
        elif key == "RESTRAIN-DIHEDRAL":
            at = [int(v) for v in vals[:4]]
            phi = dihedral(*(xyz[i] for i in at))
            v = list(map(float, vals[4:])) + [0, 0, 0]
            lo = v[0] if len(vals) > 4 else phi
            hi = v[1] or lo
            f = v[2] or 1.0
            lo, hi = wrap(lo), wrap(hi)
            if any(active(i) for i in at):
                inside = (lo <= phi <= hi) if lo <= hi else (phi >= lo or phi <= hi)
                if inside:
                    d = 0.0
                else:
                    d1, d2 = wrap(phi - lo), wrap(phi - hi)
                    d = d1 if abs(d1) < abs(d2) else d2
                e += f * d * d
                count += 1
        elif key == "BASIN":
            depth, width = -abs(float(vals[0])), float(vals[1])
            ids = sorted(xyz)
            for i in ids:
                for k in ids:
                    if i < k:
                        r2 = dot(sub(xyz[i], xyz[k]), sub(xyz[i], xyz[k]))
                        e += depth * math.exp(-width * r2) - depth
                        count += 1
        elif key == "WALL":
            radius = float(vals[0])
            for i in sorted(xyz):
                s = radius + 2.5 - math.sqrt(dot(xyz[i], xyz[i]))
                e += 2048.0 / s**12 - 64.0 / s**6
                count += 1
    return e, count


def main():
    data = sys.argv[1]
    xyz = read_xyz(os.path.join(data, "butane.xyz"))
    with open(os.path.join(data, "restraint_cases.txt")) as f:
        for line in f:
            if not line.strip() or line.startswith("#"):
                continue
            name, rest = (s.strip() for s in line.split("|"))
            e, count = evaluate(xyz, [s.strip() for s in rest.split(";")])
            print(f"{name} {e:.12e} {count}")


main()
