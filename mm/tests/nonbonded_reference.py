#!/usr/bin/env python3
"""Reference energies of the non-bonded molecular-mechanics terms of the test cases.

An evaluation written from the force-field formulas alone, pair by pair over explicit neighbour
sets: van der Waals as Lennard-Jones, buffered 14-7, Buckingham exp-6, MM3 exp-6 with directional
hydrogen bonds or a Gaussian fit, with the radius and depth combining rules, special pairs,
hydrogen sites moved toward their partner, 1-2/1-3 exclusion and 1-4 scaling; shifted Coulomb
charges with the neutral-group cutoff atoms and the taper and additive polynomials of the cutoff
window; charge-dipole and dipole-dipole point dipoles along their bonds; and periodic cubic or
rectangular boxes by the minimum image or by replica cells. Each case of nonbonded_cases.txt is a
fixture (NAME.xyz with the structure cards, NAME_nb.key with the keyword lines and the parameter
file they name) plus extra keyword lines. One line per case and component: case, component, energy (kcal/mol) and the
number of interactions.

usage: nonbonded_reference.py DATA_DIR > nonbonded_reference.txt
"""
import math
import os
import sys

COMPONENTS = [(12, "vdw"), (13, "vdw14"), (14, "charge"), (15, "chgdpl"), (16, "dipole")]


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


def num(w, i, default):
    try:
        return float(w[i])
    except (IndexError, ValueError):
        return default


class Model:
    def __init__(self, data, fixture, extra):
        self.n, self.xyz, self.typ, self.conn = read_xyz(os.path.join(data, fixture + ".xyz"))
        keys = read_lines(os.path.join(data, fixture + "_nb.key")) + extra
        self.opt = {"VDWTYPE": "LENNARD-JONES", "RADIUSTYPE": "R-MIN", "RADIUSSIZE": "RADIUS",
                    "RADIUSRULE": "ARITHMETIC", "EPSILONRULE": "GEOMETRIC", "GAUSSTYPE": "NONE"}
        self.val = {"VDW-SCALE": 1.0, "CHG-SCALE": 1.0, "DIELECTRIC": 1.0, "A-EXPTERM": 0.0, "B-EXPTERM": 0.0,
                    "C-EXPTERM": 0.0}
        self.use = {"VDW-12-USE": 1, "VDW-13-USE": 1, "VDW-14-USE": -1, "CHG-12-USE": 1, "CHG-13-USE": 1,
                    "CHG-14-USE": -1}
        self.flags = set()
        self.inactive = set()
        self.cls, self.atomic, self.mass = {}, {}, {}
        self.vdw, self.chg, self.vdwpr, self.hbond, self.dipole, self.bondlen = {}, {}, {}, {}, {}, {}
        prm = [w[1] for w in map(words, keys) if w[0].upper() == "PARAMETERS"][-1]
        for line in read_lines(os.path.join(data, prm + ".prm")):
            self.record(words(line))
        for line in keys:
            self.record(words(line), keys=True)
        # cutoffs
        cut = {"VDW": 1e8, "CHG": 1e8, "DPL": 1e8}
        tap = {"VDW": 0.9, "CHG": 0.65, "DPL": 0.75}
        trunc = False
        box = [0.0, 0.0, 0.0]
        for w in map(words, keys):
            k = w[0].upper()
            if k == "CUTOFF":
                for c in cut:
                    cut[c] = float(w[1])
            elif k == "TAPER":
                for c in tap:
                    tap[c] = float(w[1])
            elif k in ("VDW-CUTOFF", "CHG-CUTOFF", "DPL-CUTOFF"):
                cut[k[:3]] = float(w[1])
            elif k in ("VDW-TAPER", "CHG-TAPER", "DPL-TAPER"):
                tap[k[:3]] = float(w[1])
            elif k == "TRUNCATE":
                trunc = True
            elif k in ("A-AXIS", "B-AXIS", "C-AXIS"):
                box["ABC".index(k[0])] = float(w[1])
        for c in tap:
            if tap[c] < 1:
                tap[c] *= cut[c]
            if trunc:
                tap[c] = cut[c]
        if box[0]:
            box = [b or box[0] for b in box]
            for c in cut:
                if cut[c] >= 1e6:
                    cut[c] = 10.0
        self.cut, self.tap, self.box = cut, tap, box
        self.topology()

    def record(self, w, keys=False):
        k = w[0].upper()
        if k == "ATOM":
            t = int(w[1])
            self.cls[t] = int(w[2])
            rest = " ".join(w).split('"')[2].split()
            self.atomic[t], self.mass[t] = int(rest[0]), float(rest[1])
        elif k == "VDW":
            c = int(w[1])
            old = self.vdw.get(c, (0.0, 0.0, 0.0))
            r, e, f = num(w, 2, 0.0), num(w, 3, 0.0), num(w, 4, 0.0)
            if keys:
                e = e or old[1]
                f = f or old[2]
            self.vdw[c] = (r, e, f)
        elif k == "CHARGE":
            t = int(w[1])
            if t > 0:
                self.chg[t] = float(w[2])
            else:
                self.chg[("atom", -t)] = float(w[2])
        elif k in ("VDWPR", "HBOND"):
            a, b = int(w[1]), int(w[2])
            (self.vdwpr if k == "VDWPR" else self.hbond)[(min(a, b), max(a, b))] = (float(w[3]), abs(float(w[4])))
        elif k == "DIPOLE":
            a, b = int(w[1]), int(w[2])
            mu, s = float(w[3]), num(w, 4, 0.5)
            if keys and a > b:
                mu, s = -mu, 1 - s
            self.dipole[(min(a, b), max(a, b))] = (mu, s)
        elif k == "BOND":
            a, b = int(w[1]), int(w[2])
            self.bondlen[(min(a, b), max(a, b))] = float(w[4])
        elif k in self.opt:
            self.opt[k] = w[1].upper() if len(w) > 1 else self.opt[k]
        elif k in self.val:
            self.val[k] = float(w[1])
        elif k in self.use:
            self.use[k] = 1 if len(w) > 1 and w[1].upper() == "NONE" else -1
        elif k in ("NEUTRAL-GROUPS", "GROUP-NEIGHBORS"):
            self.flags.add(k)
        elif k == "INACTIVE":
            v = [int(x) for x in w[1:]]
            j = 0
            while j < len(v) and v[j] != 0:
                if v[j] < 0:
                    self.inactive |= set(range(-v[j], v[j + 1] + 1))
                    j += 2
                else:
                    self.inactive.add(v[j])
                    j += 1

    def live(self, *atoms):
        """An interaction counts when one of its atoms (or reduction partners) moves."""
        return any(a not in self.inactive for a in atoms)

    def topology(self):
        c = self.conn
        self.n13, self.n14 = {}, {}
        for i in c:
            s2 = set(c[i])
            s3 = {k for j in c[i] for k in c[j]} - s2 - {i}
            s4 = {m for j in c[i] for k in c[j] for m in c[k]} - s3 - s2 - {i}
            self.n13[i], self.n14[i] = s3, s4
        self.molecule = {}
        m = 0
        for i in sorted(c):
            if i in self.molecule:
                continue
            m += 1
            todo = [i]
            while todo:
                a = todo.pop()
                if a in self.molecule:
                    continue
                self.molecule[a] = m
                todo += c[a]

    def relation(self, i, k, prefix):
        """1 excluded, -1 scaled, 0 ordinary: the 1-4 list wins over 1-3 over 1-2."""
        if k in self.n14[i]:
            return self.use[prefix + "-14-USE"]
        if k in self.n13[i]:
            return self.use[prefix + "-13-USE"]
        if k in self.conn[i]:
            return self.use[prefix + "-12-USE"]
        return 0

    # --- periodic separations
    def images(self, d, reach):
        """The separations of a pair to use: the minimum image, or every copy in the replica block."""
        if not self.box[0]:
            return [("main", d)]
        half = [0.5 * b for b in self.box]
        limit = min(half)
        if limit >= reach:
            return [("main", tuple(wrap(d[a], self.box[a]) for a in range(3)))]
        ncell = [int(reach / h) + (1 if int(reach / h) * h < reach else 0) for h in half]
        block = [ncell[a] * self.box[a] for a in range(3)]
        out = []
        for k in range(ncell[2]):
            for j in range(ncell[1]):
                for i in range(ncell[0]):
                    off = (i * self.box[0], j * self.box[1], k * self.box[2])
                    out.append(("main" if (i, j, k) == (0, 0, 0) else "xtal",
                                tuple(wrap(d[a] + off[a], block[a]) for a in range(3))))
        return out

    def reach(self):
        r = self.cut["VDW"]
        if any(self.charges().values()):
            r = max(r, self.cut["CHG"])
        if self.bond_dipoles():
            r = max(r, self.cut["DPL"])
        return r

    # --- parameters
    def vdw_tables(self):
        rad, eps, red = {}, {}, {}
        for c, (r, e, f) in self.vdw.items():
            if self.opt["RADIUSTYPE"].startswith("SIGMA"):
                r *= 2 ** (1 / 6)
            if self.opt["RADIUSSIZE"].startswith("DIAMETER"):
                r /= 2
            rad[c], eps[c], red[c] = r, abs(e), f
        return rad, eps, red

    def charges(self):
        q = {i: self.chg.get(self.typ[i], 0.0) for i in self.xyz}
        for key, v in self.chg.items():
            if isinstance(key, tuple):
                q[key[1]] = v
        return q

    def bond_dipoles(self):
        out = []
        bonds = sorted({(min(i, j), max(i, j)) for i in self.conn for j in self.conn[i]})
        for a, b in bonds:
            ta, tb = self.typ[a], self.typ[b]
            key = (min(ta, tb), max(ta, tb))
            if key in self.dipole:
                mu, s = self.dipole[key]
                first, second = (a, b) if ta <= tb else (b, a)
                if mu != 0:
                    out.append((first, second, mu, s))
        return out


def wrap(x, length):
    while x > length / 2:
        x -= length
    while x < -length / 2:
        x += length
    return x


def sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def switch_coefficients(off, cut):
    """Fifth-order taper (1 at cut, 0 at off, flat first and second derivatives at both ends)."""
    if cut >= off:
        return None
    d = (off - cut) ** 5
    return [off ** 3 * (off ** 2 - 5 * off * cut + 10 * cut ** 2) / d, -30 * off ** 2 * cut ** 2 / d,
            30 * (off ** 2 * cut + off * cut ** 2) / d, -10 * (off ** 2 + 4 * off * cut + cut ** 2) / d,
            15 * (off + cut) / d, -6 / d]


def additive_coefficients(off, cut):
    e = 9.3 * cut * off / (off - cut) * (cut - off) ** 7
    return [cut ** 3 * off ** 3 * (-39 * cut + 64 * off) / e,
            cut ** 2 * off ** 2 * (117 * cut ** 2 - 100 * cut * off - 192 * off ** 2) / e,
            cut * off * (-117 * cut ** 3 - 84 * cut ** 2 * off + 534 * cut * off ** 2 + 192 * off ** 3) / e,
            (39 * cut ** 4 + 212 * cut ** 3 * off - 450 * cut ** 2 * off ** 2 - 612 * cut * off ** 3 - 64 * off ** 4) / e,
            (-92 * cut ** 3 + 66 * cut ** 2 * off + 684 * cut * off ** 2 + 217 * off ** 3) / e,
            (42 * cut ** 2 - 300 * cut * off - 267 * off ** 2) / e, (36 * cut + 139 * off) / e, -25 / e]


def poly(c, r):
    return sum(ci * r ** k for k, ci in enumerate(c))


GAUSS = {"LJ-4": [(846706.7, 19.483929383599527), (2713.651, 9.256482463446396), (-9.699172, 2.331323262896601),
                  (-0.715442, 0.8058719618548087)],
         "LJ-2": [(14487.1, 11.404150184702447), (-5.55338, 1.5438568576991818)],
         "MM3-2": [(2438.886, 9.342616), (-6.197368, 1.564486)]}


def vdw_energy(m, out):
    rad, eps, red = m.vdw_tables()
    form = m.opt["VDWTYPE"]
    sites = [i for i in sorted(m.xyz) if rad.get(m.cls[m.typ[i]], 0.0) != 0.0]

    def combine(ci, ck):
        ri, rk, ei, ek = rad[ci], rad[ck], eps[ci], eps[ck]
        rule = m.opt["RADIUSRULE"]
        if rule.startswith("GEOMETRIC"):
            r = 2 * math.sqrt(ri * rk)
        elif rule.startswith("CUBIC-MEAN"):
            r = 2 * (ri ** 3 + rk ** 3) / (ri ** 2 + rk ** 2)
        else:
            r = ri + rk
        rule = m.opt["EPSILONRULE"]
        if ei == 0 and ek == 0:
            e = 0.0
        elif rule.startswith("ARITHMETIC"):
            e = 0.5 * (ei + ek)
        elif rule.startswith("HARMONIC"):
            e = 2 * ei * ek / (ei + ek)
        elif rule.startswith("HHG"):
            e = 4 * ei * ek / (math.sqrt(ei) + math.sqrt(ek)) ** 2
        else:
            e = math.sqrt(ei * ek)
        key = (min(ci, ck), max(ci, ck))
        if key in m.vdwpr:
            r, e = m.vdwpr[key]
        return r, e

    def partner(i):
        return m.conn[i][0] if len(m.conn[i]) == 1 and red.get(m.cls[m.typ[i]], 0.0) != 0 else i

    def site(i):
        f = red.get(m.cls[m.typ[i]], 0.0)
        p = m.xyz[partner(i)]
        return tuple(pc + f * (ac - pc) for ac, pc in zip(m.xyz[i], p)) if partner(i) != i else m.xyz[i]

    a, b, c = m.val["A-EXPTERM"], m.val["B-EXPTERM"], m.val["C-EXPTERM"]
    sw = switch_coefficients(m.cut["VDW"], m.tap["VDW"])
    reach = m.reach()

    def pair(i, k, d, scaled):
        r2 = dot(d, d)
        if r2 > m.cut["VDW"] ** 2:
            return None
        r = math.sqrt(r2)
        ci, ck = m.cls[m.typ[i]], m.cls[m.typ[k]]
        rv, ev = combine(ci, ck)
        if scaled:
            ev /= m.val["VDW-SCALE"]
        if form == "LENNARD-JONES":
            e = ev * ((rv / r) ** 12 - 2 * (rv / r) ** 6)
        elif form == "BUFFERED-14-7":
            e = ev * (1.07 * rv / (r + 0.07 * rv)) ** 7 * (1.12 * rv ** 7 / (r ** 7 + 0.12 * rv ** 7) - 2)
        elif form in ("BUCKINGHAM", "MM3-HBOND"):
            f = 1.0
            key = (min(ci, ck), max(ci, ck))
            if form == "MM3-HBOND" and not scaled and key in m.hbond:
                rv, ev = m.hbond[key]
                ev /= m.val["DIELECTRIC"]
                h = i if m.atomic[m.typ[i]] == 1 else k
                acc = k if h == i else i
                don = m.conn[h][0]
                l0 = m.bondlen[tuple(sorted((m.cls[m.typ[h]], m.cls[m.typ[don]])))]
                # the acceptor moved by the lattice vector that the image added to the pair
                shift = sub(d, sub(site(i), site(k)))
                sign = -1 if h == i else 1
                u = sub(m.xyz[h], m.xyz[don])
                v = tuple(m.xyz[acc][x] + sign * shift[x] - m.xyz[don][x] for x in range(3))
                f = math.sqrt(dot(u, u)) / l0 * dot(u, v) / math.sqrt(dot(u, u) * dot(v, v))
            if r < rv / 2:
                e = ev * (a * math.exp(-b / 2) - 64 * c) / 4096 * (rv / r) ** 12
            else:
                e = ev * (a * math.exp(-b * r / rv) - c * f * (rv / r) ** 6)
        else:
            e = sum(ev * aj * math.exp(-bj / rv ** 2 * r2) for aj, bj in GAUSS[m.opt["GAUSSTYPE"]]
                    if bj / rv ** 2 * r2 < 50)
            return e
        if sw and r > m.tap["VDW"]:
            e *= poly(sw, r)
        return e

    for x, i in enumerate(sites):
        for k in sites[x:]:
            if not m.live(i, partner(i), k, partner(k)):
                continue
            rel = m.relation(i, k, "VDW") if k != i else 1
            d = sub(site(i), site(k))
            seps = [("main", d)] if form == "GAUSSIAN" else m.images(d, reach)
            for where, dd in seps:
                if where == "main" and rel == 1:
                    continue
                e = pair(i, k, dd, where == "main" and rel == -1)
                if e is None:
                    continue
                comp = 13 if where == "main" and rel == -1 else 12
                out[comp][0] += 0.5 * e if k == i else e
                out[comp][1] += 1


def charge_energy(m, out):
    q = m.charges()
    sites = [i for i in sorted(m.xyz) if q[i] != 0]
    nbr = {i: i for i in sites}
    if m.flags:
        def charged(a):
            return [b for b in m.conn[a] if q[b] != 0]
        for i in sites:
            if len(charged(i)) == 1:
                for b in m.conn[i]:
                    if q[b] != 0 and len(charged(b)) > 1:
                        nbr[i] = b
    excl = {i: nbr[i] if "GROUP-NEIGHBORS" in m.flags else i for i in sites}
    cref = {i: nbr[i] if "NEUTRAL-GROUPS" in m.flags else i for i in sites}
    off, cut = m.cut["CHG"], m.tap["CHG"]
    sw = switch_coefficients(off, cut)
    add = additive_coefficients(off, cut) if sw else None
    f = 332.05382 / m.val["DIELECTRIC"]
    shift = 2 / (off + cut)
    reach = m.reach()
    for x, i in enumerate(sites):
        for k in sites[x:]:
            if not m.live(i, cref[i], k, cref[k]):
                continue
            xi, xk = excl[i], excl[k]
            rel = 1 if k == i else (1 if xk == xi else m.relation(xi, xk, "CHG"))
            dc = sub(m.xyz[cref[i]], m.xyz[cref[k]])
            for where, rc in m.images(dc, reach):
                if where == "main" and rel == 1:
                    continue
                rc2 = dot(rc, rc)
                if rc2 > off ** 2:
                    continue
                rv = tuple(rc[a] + m.xyz[i][a] - m.xyz[cref[i]][a] - m.xyz[k][a] + m.xyz[cref[k]][a] for a in range(3))
                r = math.sqrt(dot(rv, rv))
                fik = f * q[i] * q[k] / (m.val["CHG-SCALE"] if where == "main" and rel == -1 else 1.0)
                e = fik * (1 / r - shift)
                if sw and rc2 > cut ** 2:
                    rcl = math.sqrt(rc2)
                    e = e * poly(sw, rcl) + fik * poly(add, rcl)
                out[14][0] += 0.5 * e if k == i else e
                out[14][1] += 1


def dipole_energies(m, out):
    q = m.charges()
    dips = m.bond_dipoles()
    if not dips:
        return
    reach = m.reach()
    eps = m.val["DIELECTRIC"]
    off = math.sqrt(m.cut["CHG"] * m.cut["DPL"])
    cut = math.sqrt(m.tap["CHG"] * m.tap["DPL"])
    sw = switch_coefficients(off, cut)
    debye = 4.8033324
    for c in sorted(m.xyz):
        if q[c] == 0:
            continue
        for a, b, mu, s in dips:
            if not m.live(c, a, b):
                continue
            near = {c} | set(m.conn[c])
            bond = sub(m.xyz[b], m.xyz[a])
            p = tuple(m.xyz[a][x] + s * bond[x] for x in range(3))
            for where, r in m.images(sub(m.xyz[c], p), reach):
                if where == "main" and (a in near or b in near):
                    continue
                rho2 = dot(r, r)
                if rho2 > off ** 2:
                    continue
                rho = math.sqrt(rho2)
                cos = dot(bond, r) / (math.sqrt(dot(bond, bond)) * rho)
                e = 332.05382 / debye / eps * q[c] * mu * cos / rho2
                if sw and rho > cut:
                    e *= poly(sw, rho)
                out[15][0] += e
                out[15][1] += 1
    off, cut = m.cut["DPL"], m.tap["DPL"]
    sw = switch_coefficients(off, cut)
    for x, (ai, bi, mi, si) in enumerate(dips):
        for (ak, bk, mk, sk) in dips[x:]:
            same = (ak, bk) == (ai, bi)
            if not m.live(ai, bi, ak, bk):
                continue
            di, dk = sub(m.xyz[bi], m.xyz[ai]), sub(m.xyz[bk], m.xyz[ak])
            pi = tuple(m.xyz[ai][y] + si * di[y] for y in range(3))
            pk = tuple(m.xyz[ak][y] + sk * dk[y] for y in range(3))
            for where, r in m.images(sub(pi, pk), reach):
                if where == "main" and ({ai, bi} & {ak, bk}):
                    continue
                rho2 = dot(r, r)
                if rho2 > off ** 2:
                    continue
                rho = math.sqrt(rho2)
                ui = [v / math.sqrt(dot(di, di)) for v in di]
                uk = [v / math.sqrt(dot(dk, dk)) for v in dk]
                e = 332.05382 / debye ** 2 / eps * mi * mk * (dot(ui, uk) - 3 * dot(ui, r) * dot(uk, r) / rho2) / rho ** 3
                if sw and rho > cut:
                    e *= poly(sw, rho)
                out[16][0] += 0.5 * e if same else e
                out[16][1] += 1


def read_cases(data):
    """nonbonded_cases.txt: case and fixture, then the added keyword lines, separated by |."""
    out = []
    for line in read_lines(os.path.join(data, "nonbonded_cases.txt")):
        if line.startswith("#"):
            continue
        parts = [p.strip() for p in line.split("|")]
        name, fixture = parts[0].split()
        out.append((name, fixture, parts[1:]))
    return out


def main():
    data = sys.argv[1]
    print("# case component energy(kcal/mol) count -- made by mm/tests/nonbonded_reference.py")
    for name, fixture, extra in read_cases(data):
        m = Model(data, fixture, extra)
        out = {c: [0.0, 0] for c, _ in COMPONENTS}
        vdw_energy(m, out)
        charge_energy(m, out)
        dipole_energies(m, out)
        for c, label in COMPONENTS:
            print("%s %s %.10f %d" % (name, label, out[c][0], out[c][1]))


if __name__ == "__main__":
    main()
