#!/usr/bin/env python3
"""Reference energies of the bonded molecular-mechanics terms of the test fixtures.

An evaluation written from the force-field formulas alone: bonds as a Taylor series in the
stretch, angles as a polynomial in the bend in degrees with the ideal angle chosen by the number
of further hydrogens on the centre, torsions and improper torsions as Fourier series, improper
dihedrals harmonic in the dihedral. It reads the same fixture files as the unit tests (NAME.xyz
with the $FELXYZ cards, NAME.key with the keyword lines, the parameter file the key names) and
prints one line per fixture and term: name, term, energy (kcal/mol), interaction count.

usage: mm_reference.py DATA_DIR [NAME ...]  > reference.txt
"""
import math
import os
import sys

FIXTURES = ["ethane", "butane", "nma", "butane_qm", "butane_simomm"]


def words(line):
    return line.replace(",", " ").split()


def read_xyz(path):
    with open(path) as f:
        lines = f.read().splitlines()
    n = int(lines[0].split()[0])
    xyz, typ, conn = {}, {}, {}
    for line in lines[1:1 + n]:
        w = line.split()
        i = int(w[0])
        xyz[i] = tuple(float(v) for v in w[2:5])
        typ[i] = int(w[5])
        conn[i] = sorted(int(v) for v in w[6:])
    return n, xyz, typ, conn


def read_lines(path):
    with open(path) as f:
        return [l for l in f.read().splitlines() if l.strip()]


def key_pair(a, b):
    return (min(a, b), max(a, b))


def key_triple(a, b, c):
    return (a, b, c) if a <= c else (c, b, a)


def key_quad(a, b, c, d):
    if b < c or (b == c and a <= d):
        return (a, b, c, d)
    return (d, c, b, a)


def fourier(fields, nmax):
    """(amplitude, phase, fold) groups filed by fold."""
    terms = {}
    for k in range(0, len(fields) - 2, 3):
        amp, ph, fold = float(fields[k]), float(fields[k + 1]), int(fields[k + 2])
        if fold == 0:
            break
        while ph < -180:
            ph += 360
        while ph > 180:
            ph -= 360
        if 1 <= fold <= nmax:
            terms[fold] = (amp, ph)
    return terms


class Model:
    def __init__(self):
        self.opt = {"BONDUNIT": 1.0, "BOND-CUBIC": 0.0, "BOND-QUARTIC": 0.0,
                    "ANGLEUNIT": (math.pi / 180) ** 2, "ANGLE-CUBIC": 0.0, "ANGLE-QUARTIC": 0.0,
                    "ANGLE-PENTIC": 0.0, "ANGLE-SEXTIC": 0.0, "TORSIONUNIT": 1.0}
        self.atoms = {}
        self.bond, self.angle, self.tors, self.improper, self.imptors = {}, {}, {}, [], []
        self.active, self.inactive = [], []

    def record(self, w, from_keys):
        k = w[0].upper()
        if k in self.opt and len(w) > 1:
            self.opt[k] = float(w[1])
        elif k == "ATOM":
            t, c = int(w[1]), int(w[2])
            rest = " ".join(w[3:])
            tail = rest[rest.rindex('"') + 1:].split()
            self.atoms[t] = (c if c else t, int(tail[0]))
        elif k == "BOND":
            self.bond[key_pair(int(w[1]), int(w[2]))] = (float(w[3]), float(w[4]))
        elif k == "ANGLE":
            v = [float(x) for x in w[5:8]] + [0.0] * (3 - len(w[5:8]))
            if v[1] == 0 and v[2] == 0:
                v[1] = v[2] = v[0]
            key = key_triple(int(w[1]), int(w[2]), int(w[3]))
            self.angle[key] = (float(w[4]), v)
        elif k == "TORSION":
            key = key_quad(*[int(x) for x in w[1:5]])
            self.tors[key] = fourier(w[5:], 6)
        elif k == "IMPROPER":
            self.improper.append((tuple(int(x) for x in w[1:5]), float(w[5]), float(w[6])))
        elif k == "IMPTORS":
            self.imptors.append((tuple(int(x) for x in w[1:5]), fourier(w[5:], 3)))
        elif k == "ACTIVE" and from_keys:
            self.active += [int(x) for x in w[1:]]
        elif k == "INACTIVE" and from_keys:
            self.inactive += [int(x) for x in w[1:]]


def atom_list(items, n):
    out, i = set(), 0
    while i < len(items):
        if items[i] == 0:
            break
        if items[i] > 0:
            out.add(items[i])
            i += 1
        else:
            out.update(range(-items[i], abs(items[i + 1]) + 1))
            i += 2
    return {a for a in out if 1 <= a <= n}


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def dotp(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def crossp(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def dihedral(p, a, b, c, d):
    """Signed dihedral a-b-c-d in radians, from the normals of the two planes."""
    b1, b2, b3 = sub(p[b], p[a]), sub(p[c], p[b]), sub(p[d], p[c])
    n1, n2 = crossp(b1, b2), crossp(b2, b3)
    m = crossp(n1, n2)
    y = dotp(m, b2) / math.sqrt(dotp(b2, b2))
    x = dotp(n1, n2)
    return math.atan2(y, x)


def evaluate(data, name):
    base = name.split("_")[0]
    n, p, typ, conn = read_xyz(os.path.join(data, base + ".xyz"))
    keys = read_lines(os.path.join(data, name + ".key"))
    model = Model()
    prm = None
    for line in keys:
        w = words(line)
        if w[0].upper() == "PARAMETERS":
            prm = w[1]
    if prm and prm.upper()[:4] != "NONE":
        if "." not in prm:
            prm += ".prm"
        for line in read_lines(os.path.join(data, prm)):
            model.record(words(line), False)
    for line in keys:
        model.record(words(line), True)
    cls = {i: model.atoms[typ[i]][0] for i in p}
    z = {i: model.atoms[typ[i]][1] for i in p}
    act = set(p)
    if model.active:
        act = atom_list(model.active, n)
    act -= atom_list(model.inactive, n)
    o = model.opt
    out = {}

    # Bonds.
    e, cnt = 0.0, 0
    for i in p:
        for j in conn[i]:
            if j < i or not ({i, j} & act):
                continue
            k, r0 = model.bond[key_pair(cls[i], cls[j])]
            dr = math.dist(p[i], p[j]) - r0
            e += o["BONDUNIT"] * k * dr * dr * (1 + o["BOND-CUBIC"] * dr + o["BOND-QUARTIC"] * dr * dr)
            cnt += 1
    out["bond"] = (e, cnt)

    # Angles.
    e, cnt = 0.0, 0
    for b in p:
        nb = conn[b]
        for x in range(len(nb)):
            for y in range(x + 1, len(nb)):
                a, c = nb[x], nb[y]
                if not ({a, b, c} & act):
                    continue
                h = sum(1 for q in nb if q not in (a, c) and z[q] == 1)
                k, ideal = model.angle[key_triple(cls[a], cls[b], cls[c])]
                u, v = sub(p[a], p[b]), sub(p[c], p[b])
                th = math.degrees(math.acos(dotp(u, v) / math.sqrt(dotp(u, u) * dotp(v, v))))
                d = th - ideal[h]
                e += o["ANGLEUNIT"] * k * d * d * (1 + o["ANGLE-CUBIC"] * d + o["ANGLE-QUARTIC"] * d ** 2 +
                                                    o["ANGLE-PENTIC"] * d ** 3 + o["ANGLE-SEXTIC"] * d ** 4)
                cnt += 1
    out["angle"] = (e, cnt)

    # Torsions about every bond b-c.
    e, cnt = 0.0, 0
    for b in p:
        for c in conn[b]:
            if c < b:
                continue
            for a in conn[b]:
                for d in conn[c]:
                    if a == c or d == b or a == d or not ({a, b, c, d} & act):
                        continue
                    terms = model.tors[key_quad(cls[a], cls[b], cls[c], cls[d])]
                    phi = dihedral(p, a, b, c, d)
                    e += o["TORSIONUNIT"] * sum(v * (1 + math.cos(fold * phi - math.radians(ph)))
                                                for fold, (v, ph) in terms.items())
                    cnt += 1
    out["torsion"] = (e, cnt)

    # Improper dihedrals and improper torsions at trivalent centres.
    import itertools
    e, cnt, e2, cnt2 = 0.0, 0, 0.0, 0
    for i in p:
        if len(conn[i]) != 3:
            continue
        for (key, k, ideal) in model.improper:
            hit = [q for q in itertools.permutations(conn[i]) if (cls[i],) + tuple(cls[x] for x in q) == key]
            if hit:
                a, b, c, d = (i,) + hit[0]
                if {a, b, c, d} & act:
                    dev = math.degrees(dihedral(p, a, b, c, d)) - ideal
                    dev = (dev + 180.0) % 360.0 - 180.0
                    e += k * math.radians(dev) ** 2
                    cnt += 1
                break
        for (key, terms) in model.imptors:
            hit = [q for q in itertools.permutations(conn[i])
                   if (cls[q[0]], cls[q[1]], cls[i], cls[q[2]]) == key]
            if hit:
                a, b, c, d = hit[0][0], hit[0][1], i, hit[0][2]
                if {a, b, c, d} & act:
                    phi = dihedral(p, a, b, c, d)
                    e2 += o["TORSIONUNIT"] * sum(v * (1 + math.cos(f * phi - math.radians(ph)))
                                                 for f, (v, ph) in terms.items())
                    cnt2 += 1
                break
    out["improper"] = (e, cnt)
    out["imptors"] = (e2, cnt2)
    return out


def main():
    data = sys.argv[1]
    names = sys.argv[2:] or FIXTURES
    print("# fixture term energy(kcal/mol) count -- made by mm/tests/mm_reference.py")
    for name in names:
        for term, (e, cnt) in evaluate(data, name).items():
            print("%s %s %.10f %d" % (name, term, e, cnt))


if __name__ == "__main__":
    main()
