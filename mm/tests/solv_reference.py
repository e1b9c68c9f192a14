#!/usr/bin/env python3
"""Independent evaluation of the implicit-solvation energies of the MM test cases.

Written from the model's formulas, not from korvid's code:
- the accessible area of every atom by dense quadrature over the exposed sphere surface: the
  sphere is cut into thin slices of constant z (area element R dz dphi), the exposed azimuth of
  each slice circle is the complement of the union of the arcs the neighbour spheres cover,
  found exactly; the midpoint rule over 2^17 slices, with the difference to 2^16 slices as the
  error estimate (printed, must stay below 1e-4 square Angstrom);
  the model's tolerances are kept: a neighbour straight above or below the centre is taken
  0.01 Angstrom aside in x, spheres that meet or nest within 0.01 Angstrom are treated as apart
  or nested;
- the solvation radii and weights of the SASA, E-M and GBSA rules from the atomic numbers and
  the bonds of the structure;
- Born radii by pairwise descreening and by growing spheres (the exposed fraction of each shell
  by the same quadrature), and the generalized-Born pair energy sum with its per-atom shares.

Output lines: CASE total E ; CASE atom I E (per-atom solvation energy) ; CASE born I R.
Usage: solv_reference.py DATA_DIR > solv_reference.txt
"""
import math
import sys

import numpy as np

PROBE = 1.4
GB_FACTOR = -332.05382 * (1 - 1 / 78.3)

CASES = [
    # name, structure, model word, extra number after GBSA or None, inactive atoms
    ("ethanol_em", "ethanol", "E-M", None, [1, 4, 5, 6]),
    ("ethanol_sasa", "ethanol", "SASA", None, [1, 4, 5, 6]),
    ("ethanol_gbsa", "ethanol", "GBSA", None, [1, 4, 5, 6]),
    ("ethanol_gbsa_pair", "ethanol", "GBSA", 0, [1, 4, 5, 6]),
    ("butane_em", "butane", "E-M", None, [1, 5, 6, 7]),
    ("butane_sasa", "butane", "SASA", None, [1, 5, 6, 7]),
    ("butane_gbsa", "butane", "GBSA", None, [1, 5, 6, 7]),
    ("butane_gbsa_pair", "butane", "GBSA", 0, [1, 5, 6, 7]),
    ("ethanol_gbsa_all", "ethanol", "GBSA", None, []),
    # the QM/MM deck mm_ethanol_gbsa: IMOMM leaves the QM methyl and the frontier carbon inactive
    ("ethanol_gbsa_imomm", "ethanol", "GBSA", None, [1, 2, 4, 5, 6]),
]


def read_xyz(path):
    lines = open(path).read().splitlines()
    n = int(lines[0].split()[0])
    xyz, types, bonds = [], [], []
    for line in lines[1:1 + n]:
        w = line.split()
        xyz.append([float(w[2]), float(w[3]), float(w[4])])
        types.append(int(w[5]))
        bonds.append([int(v) for v in w[6:]])
    return np.array(xyz), types, bonds


def read_prm(path):
    z, q = {}, {}
    for line in open(path):
        w = line.split()
        if not w:
            continue
        if w[0] == "ATOM":
            # ATOM type class name "description" atomic mass valence
            tail = line.split('"')[2].split()
            z[int(w[1])] = int(tail[0])
        elif w[0] == "CHARGE":
            q[int(w[1])] = float(w[2])
    return z, q


def exposed_area(i, c, rad, nslice):
    """Exposed area of sphere i (radius rad[i]) among the spheres c, rad (rad 0: no sphere)."""
    R = rad[i]
    if R == 0:
        return 0.0
    h = 2 * R / nslice
    zs = c[i, 2] - R + (np.arange(nslice) + 0.5) * h
    rho = np.sqrt(np.maximum(R * R - (zs - c[i, 2]) ** 2, 0.0))
    starts, ends = [], []
    for j in range(len(rad)):
        if j == i or rad[j] == 0:
            continue
        dv = c[j] - c[i]
        if np.dot(dv, dv) >= (R + rad[j]) ** 2:
            continue
        # The model's rule: a neighbour straight above or below (x-y offset below 0.01 A) is
        # taken as 0.01 A aside in x.
        if dv[0] ** 2 + dv[1] ** 2 < 0.0001:
            dv = np.array([0.01, 0.0, dv[2]])
        # Its tolerances: spheres touching within 0.01 A do not meet; a sphere within 0.01 A of
        # lying inside this one is left out, and this one within 0.01 A of lying inside it is
        # buried.
        dd = math.sqrt(float(np.dot(dv, dv)))
        if R + rad[j] - dd <= 0.01:
            continue
        if dd - abs(R - rad[j]) <= 0.01:
            if R - rad[j] <= 0:
                return 0.0
            continue
        d = math.hypot(dv[0], dv[1])
        rj2 = rad[j] ** 2 - (zs - c[i, 2] - dv[2]) ** 2
        rj = np.sqrt(np.maximum(rj2, 0.0))
        with np.errstate(divide="ignore", invalid="ignore"):
            cosa = (rho * rho + d * d - rj * rj) / (2 * rho * d) if d > 0 else np.where(rho <= rj, -2.0, 2.0)
        cosa = np.where(rj2 > 0, cosa, 2.0)
        full = cosa <= -1
        none = cosa >= 1
        a = np.arccos(np.clip(cosa, -1, 1))
        beta = math.atan2(dv[1], dv[0]) % (2 * math.pi)
        lo, hi = beta - a, beta + a
        s1 = np.maximum(lo, 0.0)
        e1 = np.minimum(hi, 2 * math.pi)
        s2 = np.where(lo < 0, lo + 2 * math.pi, np.where(hi > 2 * math.pi, 0.0, 0.0))
        e2 = np.where(lo < 0, 2 * math.pi, np.where(hi > 2 * math.pi, hi - 2 * math.pi, 0.0))
        s1 = np.where(full, 0.0, np.where(none, 0.0, s1))
        e1 = np.where(full, 2 * math.pi, np.where(none, 0.0, e1))
        s2 = np.where(full | none, 0.0, s2)
        e2 = np.where(full | none, 0.0, e2)
        starts += [s1, s2]
        ends += [e1, e2]
    if not starts:
        return 4 * math.pi * R * R
    S = np.stack(starts, axis=1)
    E = np.stack(ends, axis=1)
    order = np.argsort(S, axis=1, kind="stable")
    S = np.take_along_axis(S, order, axis=1)
    E = np.take_along_axis(E, order, axis=1)
    covered = np.zeros(nslice)
    reach = np.zeros(nslice)
    for k in range(S.shape[1]):
        covered += np.maximum(0.0, E[:, k] - np.maximum(S[:, k], reach))
        reach = np.maximum(reach, E[:, k])
    return R * h * np.sum(2 * math.pi - covered)


def parameters(model, z, bonds):
    n = len(z)
    rs, ws = [0.0] * n, [0.0] * n
    nb = lambda a: len(bonds[a])
    zb = lambda a: [z[b - 1] for b in bonds[a]]

    def partners13(a):
        out = set()
        for b in bonds[a]:
            for c in bonds[b - 1]:
                if c - 1 != a:
                    out.add(c - 1)
        return out

    def carboxyl(a):
        return nb(a) == 1 and z[bonds[a][0] - 1] == 6 and any(z[k] == 8 and nb(k) == 1 for k in partners13(a))

    for a in range(n):
        e = z[a]
        if model == "E-M":
            table = {6: (1.9, 0.004), 7: (1.7, -0.169 if nb(a) == 4 else -0.113), 15: (1.9, -0.14), 16: (1.8, -0.017)}
            if e == 8:
                w = -0.166 if carboxyl(a) else -0.113
                if 15 in zb(a):
                    w = -0.14
                rs[a], ws[a] = 1.4, w
            elif e in table:
                rs[a], ws[a] = table[e]
        elif model == "SASA":
            if e == 6:
                if nb(a) == 3 and 8 in zb(a):
                    rs[a], ws[a] = 1.55, 0.427
                elif nb(a) == 3:
                    rs[a], ws[a] = 1.75, -0.008
                else:
                    rs[a], ws[a] = 2.0, 0.008
            elif e == 7:
                rs[a], ws[a] = 1.55, -1.212 if nb(a) == 4 else -0.132
            elif e == 8:
                w = 0.0
                if nb(a) == 1:
                    w = -0.77 if carboxyl(a) else -0.038
                elif nb(a) == 2:
                    w = -0.172
                if 15 in zb(a):
                    w = -0.717
                rs[a], ws[a] = 1.4, w
            elif e in (15, 16, 17):
                rs[a], ws[a] = {15: (2.1, 0.0), 16: (2.0, -0.021), 17: (2.0, 0.012)}[e]
        else:
            ws[a] = 0.0072
            if e == 1:
                rs[a] = 1.15 if zb(a) and zb(a)[0] in (7, 8) else 1.21
            elif e == 8:
                rs[a] = 1.48 if nb(a) == 1 else 1.535
            else:
                rs[a] = {3: 1.432, 6: 1.9, 7: 1.625, 9: 1.47, 11: 1.992, 12: 1.7, 14: 1.8, 15: 1.87, 16: 1.775,
                         17: 1.735, 19: 2.123, 20: 1.817, 35: 1.9, 37: 2.26, 53: 2.1, 55: 2.507, 56: 2.188}.get(e, 0.0)
    return rs, ws


def born_pairwise(c, roff, z):
    scale = {1: 0.85, 6: 0.72, 7: 0.79, 8: 0.85, 9: 0.88, 15: 0.86, 16: 0.96}
    n = len(roff)
    out = []
    for i in range(n):
        s = 1 / roff[i]
        for k in range(n):
            if k == i:
                continue
            r = float(np.linalg.norm(c[i] - c[k]))
            sk = scale.get(z[k], 0.8) * roff[k]
            if roff[i] < r + sk:
                U, L = r + sk, max(roff[i], r - sk)
                s -= 0.5 * (1 / L - 1 / U + r / 4 * (1 / U**2 - 1 / L**2) + math.log(L / U) / (2 * r) +
                            sk * sk / (4 * r) * (1 / L**2 - 1 / U**2))
        out.append(roff[i] if s <= 0 else max(roff[i], 1 / s))
    return out


def born_shells(c, roff):
    out = []
    for i in range(len(roff)):
        rad = list(roff)
        r, step, s = roff[i], 0.1, 0.0
        while True:
            rh = r + step / 2
            rad[i] = rh
            f = exposed_area(i, c, rad, 1 << 15) / (4 * math.pi * rh * rh)
            if f < 0.99:
                s += f * (1 / r - 1 / (r + step))
                r += step
                step *= 1.5
            else:
                out.append(1 / (s + 1 / r))
                break
    return out


def evaluate(data, case):
    name, struct, model, number, inactive = case
    c, types, bonds = read_xyz(f"{data}/{struct}.xyz")
    ztab, qtab = read_prm(f"{data}/alkanol_nb.prm")
    n = len(types)
    z = [ztab[t] for t in types]
    q = [qtab.get(t, 0.0) for t in types]
    bonds0 = [b for b in bonds]
    active = [a + 1 not in inactive for a in range(n)]
    rs, ws = parameters(model, z, bonds0)
    enl = [r + PROBE if r != 0 else 0.0 for r in rs]
    # Atoms that touch an active atom carry their area; the others none.
    computed = [any(active[a] and np.dot(c[j] - c[a], c[j] - c[a]) <= (enl[a] + enl[j]) ** 2 for a in range(n))
                for j in range(n)]
    per_atom = [0.0] * n
    worst = 0.0
    for i in range(n):
        if not computed[i] or enl[i] == 0:
            continue
        a1 = exposed_area(i, c, enl, 1 << 17)
        a0 = exposed_area(i, c, enl, 1 << 16)
        worst = max(worst, abs(a1 - a0))
        per_atom[i] = ws[i] * a1
    total = sum(per_atom)
    born = None
    if model == "GBSA":
        roff = [r - 0.09 for r in rs]
        threshold = 300 if number is None else number
        born = born_pairwise(c, roff, z) if n > threshold else born_shells(c, roff)
        rm = (1e8 + 0.65e8) / 2
        for a in range(n):
            for b in range(a, n):
                if q[a] == 0 or q[b] == 0 or not (active[a] or active[b]):
                    continue
                fab = GB_FACTOR * q[a] * q[b]
                P = born[a] * born[b]
                r2 = float(np.dot(c[a] - c[b], c[a] - c[b]))
                g = math.sqrt(r2 + P * math.exp(-r2 / (4 * P)))
                gm = math.sqrt(rm * rm + P * math.exp(-rm * rm / (4 * P)))
                e = fab * (1 / g - 1 / gm)
                if a == b:
                    total += e / 2
                    per_atom[a] += e / 2
                else:
                    total += e
                    per_atom[a] += e / 2
                    per_atom[b] += e / 2
    print(f"# {name}: quadrature error estimate {worst:.1e} A^2")
    print(f"{name} total {total:.10f}")
    for i in range(n):
        print(f"{name} atom {i + 1} {per_atom[i]:.10f}")
    if born is not None:
        for i in range(n):
            print(f"{name} born {i + 1} {born[i]:.10f}")


def main():
    data = sys.argv[1]
    print("# written by mm/tests/solv_reference.py (independent evaluation; see its header)")
    for case in CASES:
        evaluate(data, case)


if __name__ == "__main__":
    main()
