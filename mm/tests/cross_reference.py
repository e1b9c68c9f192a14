#!/usr/bin/env python3
"""Reference energies of the molecular-mechanics cross terms of the test fixtures.

Written from the force-field formulas alone, on top of the bond, angle and torsion conventions of
mm_reference.py: stretch-bend (angle deviation in degrees times the summed stretch of its two
bonds, constant chosen by the centre's class and the number of hydrogen ends), Urey-Bradley
(harmonic in the 1-3 distance), angle-angle (product of the deviations of two angles at one
centre, each angle's constant by its hydrogen ends), out-of-plane bending (a sextic in the angle
between the bond d-b and the plane a-c-d, with the anharmonic constants of angle bending; the
angle is taken here as an arcsine of the normal component) and stretch-torsion (central-bond
stretch times a three-fold cosine series with the torsion's phases). Prints one line per fixture
and term: name, term, energy (kcal/mol), interaction count.

With --hybrid, the same two terms of propane's mutation hybrid instead (central carbon 2 turned
from the alkane to the carbonyl type at lambda 0.25, 0.5 and 0.75): every parameter of a term with
the mutated atom is L*final + (1-L)*initial, a missing one counting as zero, a missing ideal
length or angle taking the other state's (ideal angles from the first of the table's three).

usage: cross_reference.py DATA_DIR  > cross_reference.txt
       cross_reference.py --hybrid DATA_DIR  > mutation_reference.txt
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mm_reference as ref  # noqa: E402

FIXTURES = ["propane", "acetaldehyde", "propane_ub"]
UNITS = {"STRBNDUNIT": 1.0, "ANGANGUNIT": (math.pi / 180) ** 2, "OPBENDUNIT": (math.pi / 180) ** 2,
         "UREYUNIT": 1.0, "STRTORUNIT": 1.0}


class CrossModel(ref.Model):
    def __init__(self):
        super().__init__()
        self.opt.update(UNITS)
        self.strbnd, self.angang, self.opbend, self.strtors, self.urey = {}, {}, {}, {}, {}
        self.tors3 = {}

    def record(self, w, from_keys):
        k = w[0].upper()
        if k in ("STRBND", "ANGANG", "OPBEND", "STRTORS", "UREYBRAD"):
            v = [float(x) for x in w[1:]]
        if k in ("STRBND", "ANGANG"):
            (self.strbnd if k == "STRBND" else self.angang)[int(v[0])] = (v[1:] + [0.0] * 3)[:3]
        elif k == "OPBEND":
            self.opbend[(int(v[0]), int(v[1]))] = v[2]
        elif k == "STRTORS":
            self.strtors[ref.key_pair(int(v[0]), int(v[1]))] = (v[2:] + [0.0] * 3)[:3]
        elif k == "UREYBRAD":
            self.urey[ref.key_triple(int(v[0]), int(v[1]), int(v[2]))] = (v[3], v[4])
        else:
            super().record(w, from_keys)


def norm(a):
    return math.sqrt(ref.dotp(a, a))


def angle_deg(p, a, b, c):
    u, v = ref.sub(p[a], p[b]), ref.sub(p[c], p[b])
    return math.degrees(math.acos(max(-1.0, min(1.0, ref.dotp(u, v) / (norm(u) * norm(v))))))


def evaluate(data, name):
    base = name.split("_")[0]
    n, p, typ, conn = ref.read_xyz(os.path.join(data, base + ".xyz"))
    keys = ref.read_lines(os.path.join(data, name + ".key"))
    m = CrossModel()
    for line in keys:
        w = ref.words(line)
        if w[0].upper() == "PARAMETERS":
            for l2 in ref.read_lines(os.path.join(data, w[1])):
                if not l2.lstrip().startswith("#"):
                    m.record(ref.words(l2), False)
    for line in keys:
        m.record(ref.words(line), True)
    o = m.opt
    cls = {i: m.atoms[typ[i]][0] for i in p}
    z = {i: m.atoms[typ[i]][1] for i in p}

    def ideal(a, b, c):
        h = sum(1 for q in conn[b] if q not in (a, c) and z[q] == 1)
        return m.angle[ref.key_triple(cls[a], cls[b], cls[c])][1][h]

    def r0(a, b):
        return m.bond[ref.key_pair(cls[a], cls[b])][1]

    def hidx(a, c):
        return (z[a] <= 1) + (z[c] <= 1)

    angles = []
    for b in p:
        nb = conn[b]
        for x in range(len(nb)):
            for y in range(x + 1, len(nb)):
                angles.append((nb[x], b, nb[y]))
    out = {}

    e, cnt = 0.0, 0
    for a, b, c in angles:
        k = m.strbnd.get(cls[b], [0.0] * 3)[hidx(a, c)]
        if k == 0:
            continue
        dt = angle_deg(p, a, b, c) - ideal(a, b, c)
        dr = math.dist(p[a], p[b]) - r0(a, b) + math.dist(p[c], p[b]) - r0(c, b)
        e += o["STRBNDUNIT"] * k * dt * dr
        cnt += 1
    out["strbnd"] = (e, cnt)

    e, cnt = 0.0, 0
    for a, b, c in angles:
        u = m.urey.get(ref.key_triple(cls[a], cls[b], cls[c]))
        if u:
            e += o["UREYUNIT"] * u[0] * (math.dist(p[a], p[c]) - u[1]) ** 2
            cnt += 1
    out["urey"] = (e, cnt)

    e, cnt = 0.0, 0
    for b in p:
        mine = [t for t in angles if t[1] == b]
        for j in range(len(mine)):
            for k in range(j + 1, len(mine)):
                t1, t2 = mine[j], mine[k]
                kk = m.angang.get(cls[b], [0.0] * 3)
                f = kk[hidx(t1[0], t1[2])] * kk[hidx(t2[0], t2[2])]
                if f == 0:
                    continue
                d1 = angle_deg(p, *t1) - ideal(*t1)
                d2 = angle_deg(p, *t2) - ideal(*t2)
                e += o["ANGANGUNIT"] * f * d1 * d2
                cnt += 1
    out["angang"] = (e, cnt)

    e, cnt = 0.0, 0
    for a, b, c in angles:
        if len(conn[b]) != 3:
            continue
        d = [q for q in conn[b] if q not in (a, c)][0]
        kop = m.opbend.get((cls[b], cls[d]))
        if kop is None:
            continue
        nrm = ref.crossp(ref.sub(p[a], p[d]), ref.sub(p[c], p[d]))
        bd = ref.sub(p[b], p[d])
        th = math.degrees(math.asin(abs(ref.dotp(nrm, bd)) / (norm(nrm) * norm(bd))))
        poly = 1 + o["ANGLE-CUBIC"] * th + o["ANGLE-QUARTIC"] * th ** 2 + o["ANGLE-PENTIC"] * th ** 3 + \
            o["ANGLE-SEXTIC"] * th ** 4
        e += o["OPBENDUNIT"] * kop * th * th * poly
        cnt += 1
    out["opbend"] = (e, cnt)

    e, cnt = 0.0, 0
    for b in p:
        for c in conn[b]:
            if c < b:
                continue
            kst = m.strtors.get(ref.key_pair(cls[b], cls[c]))
            if kst is None:
                continue
            for a in conn[b]:
                for d in conn[c]:
                    if a == c or d == b or a == d:
                        continue
                    terms = m.tors[ref.key_quad(cls[a], cls[b], cls[c], cls[d])]
                    phi = ref.dihedral(p, a, b, c, d)
                    s = sum(kst[f - 1] * (1 + math.cos(f * phi - math.radians(terms.get(f, (0.0, 0.0))[1])))
                            for f in (1, 2, 3))
                    e += o["STRTORUNIT"] * (math.dist(p[b], p[c]) - r0(b, c)) * s
                    cnt += 1
    out["strtor"] = (e, cnt)
    return out


def hybrid(data, lam, atom=2, t0=1, t1=3):
    n, p, typ, conn = ref.read_xyz(os.path.join(data, "propane.xyz"))
    m = CrossModel()
    for line in ref.read_lines(os.path.join(data, "propane.key")):
        w = ref.words(line)
        if w[0].upper() == "PARAMETERS":
            for l2 in ref.read_lines(os.path.join(data, w[1])):
                if not l2.lstrip().startswith("#"):
                    m.record(ref.words(l2), False)
    for line in ref.read_lines(os.path.join(data, "propane.key")):
        m.record(ref.words(line), True)
    o = m.opt
    st = [dict(typ), dict(typ)]
    st[0][atom], st[1][atom] = t0, t1
    cls = [{i: m.atoms[s_[i]][0] for i in p} for s_ in st]
    z = [{i: m.atoms[s_[i]][1] for i in p} for s_ in st]

    def mix(v0, v1):
        return lam * v1 + (1 - lam) * v0

    def geo(v0, v1):
        v0 = v0 or v1
        v1 = v1 or v0
        return mix(v0, v1)

    def r0(a, b):
        if atom not in (a, b):
            return m.bond[ref.key_pair(cls[0][a], cls[0][b])][1]
        v = [m.bond.get(ref.key_pair(c[a], c[b]), (0.0, 0.0))[1] for c in cls]
        return geo(*v)

    def ideal(a, b, c):
        if atom not in (a, b, c):
            h = sum(1 for q in conn[b] if q not in (a, c) and z[0][q] == 1)
            return m.angle[ref.key_triple(cls[0][a], cls[0][b], cls[0][c])][1][h]
        v = []
        for cs in cls:
            e = m.angle.get(ref.key_triple(cs[a], cs[b], cs[c]))
            v.append(e[1][0] if e else 0.0)
        return geo(*v)

    angles = []
    for b in p:
        nb = conn[b]
        for x in range(len(nb)):
            for y in range(x + 1, len(nb)):
                angles.append((nb[x], b, nb[y]))
    out = {}
    e, cnt = 0.0, 0
    for a, b, c in angles:
        ks = [m.strbnd.get(cls[s_][b], [0.0] * 3)[(z[s_][a] <= 1) + (z[s_][c] <= 1)] for s_ in (0, 1)]
        k = mix(*ks) if atom in (a, b, c) else ks[0]
        if k == 0:
            continue
        dt = angle_deg(p, a, b, c) - ideal(a, b, c)
        dr = math.dist(p[a], p[b]) - r0(a, b) + math.dist(p[c], p[b]) - r0(c, b)
        e += o["STRBNDUNIT"] * k * dt * dr
        cnt += 1
    out["strbnd"] = (e, cnt)
    e, cnt = 0.0, 0
    for b in p:
        for c in conn[b]:
            if c < b:
                continue
            ks = [m.strtors.get(ref.key_pair(cs[b], cs[c]), [0.0] * 3) for cs in cls]
            kst = [mix(ks[0][f], ks[1][f]) for f in range(3)] if atom in (b, c) else ks[0]
            if not any(kst):
                continue
            for a in conn[b]:
                for d in conn[c]:
                    if a == c or d == b or a == d:
                        continue
                    # the torsion's own phases: here the final state has no torsion parameters,
                    # so the initial phases stand at every lambda
                    terms = m.tors[ref.key_quad(cls[0][a], cls[0][b], cls[0][c], cls[0][d])]
                    phi = ref.dihedral(p, a, b, c, d)
                    s_ = sum(kst[f - 1] * (1 + math.cos(f * phi - math.radians(terms.get(f, (0.0, 0.0))[1])))
                             for f in (1, 2, 3))
                    e += o["STRTORUNIT"] * (math.dist(p[b], p[c]) - r0(b, c)) * s_
                    cnt += 1
    out["strtor"] = (e, cnt)
    return out


def main():
    if sys.argv[1] == "--hybrid":
        print("# lambda term energy(kcal/mol) count -- propane, MUTATE 2 1 3, made by mm/tests/cross_reference.py --hybrid")
        for lam in (0.0, 0.25, 0.5, 0.75, 1.0):
            for term, (e, c) in hybrid(sys.argv[2], lam).items():
                print(f"{lam:.2f} {term} {e:.10f} {c}")
        return
    data = sys.argv[1]
    print("# fixture term energy(kcal/mol) count -- made by mm/tests/cross_reference.py")
    for name in FIXTURES:
        for term, (e, c) in evaluate(data, name).items():
            print(f"{name} {term} {e:.10f} {c}")


if __name__ == "__main__":
    main()
