#!/usr/bin/python3
"""Independent evaluation of the atomic-multipole, polarization and reaction-field energies of
the cases in polar_cases.txt, written from the formulas (not from the program's code):

- local frames from the three frame atoms, multipoles rotated by the frame matrix;
- permanent pair energies and fields from the Cartesian derivatives of 1/r written out as full
  tensors (ranks 0 to 4), quadrupoles as given;
- induced dipoles from the damped fields, mutual ones by a direct linear solve in place of the
  iteration;
- the reaction field as the Legendre series of the cavity, its derivatives taken symbolically.

usage: polar_reference.py DATA_DIR   (prints one line per case and component)
"""
import itertools
import sys

import numpy as np
import sympy as sp

DATA = sys.argv[1] if len(sys.argv) > 1 else "."
BOHR = 0.529177249
F = 332.05382
RS = (1.0e8 + 0.65e8) / 2  # cutoff 1e8 and taper 0.65 of it, the package's charge defaults


def read_xyz(path):
    lines = open(path).read().splitlines()
    n = int(lines[0].split()[0])
    xyz, types, bonds = [], [], []
    for l in lines[1:1 + n]:
        w = l.split()
        xyz.append([float(w[2]), float(w[3]), float(w[4])])
        types.append(int(w[5]))
        bonds.append([int(x) - 1 for x in w[6:]])
    return np.array(xyz), types, bonds


def read_prm(path):
    lines = open(path).read().splitlines()
    poles, alpha = [], {}
    i = 0
    while i < len(lines):
        w = lines[i].split()
        if w and w[0] == "MULTIPOLE":
            k, kz, kx, q = int(w[1]), int(w[2]), int(w[3]), float(w[4])
            d = [float(x) for x in lines[i + 1].split()]
            xx = float(lines[i + 2].split()[0])
            yx, yy = [float(x) for x in lines[i + 3].split()]
            zx, zy, zz = [float(x) for x in lines[i + 4].split()]
            quad = np.array([[xx, yx, zx], [yx, yy, zy], [zx, zy, zz]])
            poles.append((k, kz, kx, q, np.array(d), quad))
            i += 5
            continue
        if w and w[0] == "POLARIZE":
            alpha[int(w[1])] = float(w[2])
        i += 1
    return poles, alpha


def neighbours(bonds):
    n = len(bonds)
    n12 = [set(b) for b in bonds]
    n13 = [set() for _ in range(n)]
    n14 = [set() for _ in range(n)]
    for a in range(n):
        for b in n12[a]:
            for c in n12[b]:
                if c != a and c not in n12[a]:
                    n13[a].add(c)
    for a in range(n):
        for b in n13[a]:
            for c in n12[b]:
                if c != a and c not in n12[a] and c not in n13[a]:
                    n14[a].add(c)
    return n12, n13, n14


def frames(xyz, types, bonds, poles):
    """For each atom: (z atom, x atom, frame word, charge, dipole, quadrupole) in atomic units."""
    out = {}
    n12, n13, _ = neighbours(bonds)
    for i, t in enumerate(types):
        for (k, kz, kx, q, d, Q) in poles:
            if k != t:
                continue
            bis = kx < 0
            kx = abs(kx)
            nb = bonds[i]
            za = xa = None
            if len(nb) == 1:
                if types[nb[0]] == kz:
                    part = [j for j in sorted(n13[i]) if types[j] == kx]
                    if part:
                        za, xa = nb[0], part[0]
            else:
                for p, j in enumerate(nb):
                    if types[j] != kz:
                        continue
                    others = [m for qq, m in enumerate(nb) if qq != p and types[m] == kx]
                    if others:
                        za, xa = j, others[0]
                        break
            if za is not None:
                out[i] = (za, xa, bis, q, d * BOHR, Q * BOHR * BOHR / 3)
                break
    return out


def rotation(A, Z, X, bis):
    uz = (Z - A) / np.linalg.norm(Z - A)
    ux = (X - A) / np.linalg.norm(X - A)
    if bis:
        ez = uz + ux
        ez /= np.linalg.norm(ez)
        base = ux
    else:
        ez = uz
        base = X - A
    ex = base - np.dot(base, ez) * ez
    ex /= np.linalg.norm(ex)
    ey = np.cross(ez, ex)
    return np.column_stack([ex, ey, ez])


def tensors(R):
    r = np.linalg.norm(R)
    d = np.eye(3)
    T0 = 1 / r
    T1 = -R / r**3
    T2 = 3 * np.outer(R, R) / r**5 - d / r**3
    T3 = np.zeros((3, 3, 3))
    T4 = np.zeros((3, 3, 3, 3))
    for I, J, K in itertools.product(range(3), repeat=3):
        T3[I, J, K] = -15 * R[I] * R[J] * R[K] / r**7 + 3 * (R[I] * d[J, K] + R[J] * d[I, K] + R[K] * d[I, J]) / r**5
    for I, J, K, L in itertools.product(range(3), repeat=4):
        T4[I, J, K, L] = (105 * R[I] * R[J] * R[K] * R[L] / r**9
                          - 15 * (R[I] * R[J] * d[K, L] + R[I] * R[K] * d[J, L] + R[I] * R[L] * d[J, K]
                                  + R[J] * R[K] * d[I, L] + R[J] * R[L] * d[I, K] + R[K] * R[L] * d[I, J]) / r**7
                          + 3 * (d[I, J] * d[K, L] + d[I, K] * d[J, L] + d[I, L] * d[J, K]) / r**5)
    return T0, T1, T2, T3, T4


def perm_energy(qi, pi, Qi, qk, pk, Qk, T):
    T0, T1, T2, T3, T4 = T
    return (qi * qk * T0 + qi * pk @ T1 - qk * pi @ T1 - pi @ T2 @ pk + qi * np.sum(Qk * T2) + qk * np.sum(Qi * T2)
            - np.einsum("i,jk,ijk", pi, Qk, T3) + np.einsum("i,jk,ijk", pk, Qi, T3) + np.einsum("ij,kl,ijkl", Qi, Qk, T4))


def fields(qi, pi, Qi, qk, pk, Qk, T):
    """Field at i from k and at k from i."""
    T0, T1, T2, T3, T4 = T
    Ei = qk * T1 + T2 @ pk + np.einsum("jk,ijk->i", Qk, T3)
    Ek = -qi * T1 + T2 @ pi - np.einsum("jk,ijk->i", Qi, T3)
    return Ei, Ek


def settings(keys):
    s = {"poltyp": "MUTUAL", "pdamp": 1.662, "pgamma": 1.0, "c14": 1.0, "use": [1, 1, -1], "rf": None,
         "rfterm": False, "polar": True, "diel": 1.0}
    for l in keys:
        w = l.split()
        if not w:
            continue
        k = w[0].upper()
        if k == "POLARIZATION":
            s["poltyp"] = w[1].upper()[:6]
        elif k == "POLAR-DAMP":
            s["pdamp"] = float(w[1])
            if len(w) > 2:
                s["pgamma"] = float(w[2])
        elif k == "CHG-SCALE":
            s["c14"] = float(w[1])
        elif k in ("CHG-12-USE", "CHG-13-USE", "CHG-14-USE"):
            s["use"][int(k[5]) - 2] = 1 if len(w) > 1 and w[1].upper() == "NONE" else -1
        elif k == "REACTIONFIELD":
            s["rf"] = (float(w[1]), float(w[2]), int(w[3]))
        elif k == "RXNFIELDTERM":
            s["rfterm"] = len(w) < 2 or w[1].upper() != "NONE"
        elif k == "POLARIZETERM":
            s["polar"] = len(w) < 2 or w[1].upper() != "NONE"
        elif k == "DIELECTRIC":
            s["diel"] = float(w[1])
    return s


def evaluate(xyz, types, bonds, poles, alpha, s):
    fr = frames(xyz, types, bonds, poles)
    sites = sorted(fr)
    n12, n13, n14 = neighbours(bonds)
    glob = {}
    for i in sites:
        za, xa, bis, q, d, Q = fr[i]
        a = rotation(xyz[i], xyz[za], xyz[xa], bis)
        glob[i] = (q, a @ d, a @ Q @ a.T)
    pol = {i: (alpha.get(types[i], 0.0) if s["polar"] else 0.0) for i in sites}
    damp = {i: pol[i] ** (1 / 6) * np.sqrt(s["pdamp"]) if s["pdamp"] > 0 else 0.0 for i in sites}
    pairs = []
    for x, i in enumerate(sites):
        for k in sites[x + 1:]:
            rel = 1 if k in n12[i] else 2 if k in n13[i] else 3 if k in n14[i] else 0
            scale = 1.0
            if rel:
                if s["use"][rel - 1] == 1:
                    continue
                scale = 1 / s["c14"]
            R = xyz[k] - xyz[i]
            r = np.linalg.norm(R)
            P = damp[i] * damp[k]
            D = 1.0
            if P != 0:
                A = -s["pgamma"] * (r / P) ** 3
                if A > -50:
                    D = 1 - np.exp(A)
            pairs.append((i, k, R, scale, D, tensors(R)))
    ns = len(sites)
    idx = {i: x for x, i in enumerate(sites)}
    E = np.zeros((ns, 3))
    Tm = np.zeros((3 * ns, 3 * ns))
    for (i, k, R, scale, D, T) in pairs:
        qi, pi, Qi = glob[i]
        qk, pk, Qk = glob[k]
        Ei, Ek = fields(qi, pi, Qi, qk, pk, Qk, T)
        E[idx[i]] += scale * D * Ei
        E[idx[k]] += scale * D * Ek
        blk = scale * D * T[2]
        Tm[3 * idx[i]:3 * idx[i] + 3, 3 * idx[k]:3 * idx[k] + 3] = blk
        Tm[3 * idx[k]:3 * idx[k] + 3, 3 * idx[i]:3 * idx[i] + 3] = blk
    al = np.repeat([pol[i] for i in sites], 3)
    if s["poltyp"] == "MUTUAL":
        u = np.linalg.solve(np.eye(3 * ns) - al[:, None] * Tm, al * E.reshape(-1)).reshape(ns, 3)
    else:
        u = al.reshape(ns, 3) * E
    f = F / s["diel"]
    eperm = epol = 0.0
    for (i, k, R, scale, D, T) in pairs:
        qi, pi, Qi = glob[i]
        qk, pk, Qk = glob[k]
        # the charge part is shifted by its value at the middle of the (default) taper window
        eperm += f * scale * (perm_energy(qi, pi, Qi, qk, pk, Qk, T) - qi * qk / RS)
        Ei, Ek = fields(qi, pi, Qi, qk, pk, Qk, T)
        epol += -0.5 * f * scale * D * (u[idx[i]] @ Ei + u[idx[k]] @ Ek)
    out = {"mpole": eperm, "polar": epol}
    if s["rfterm"] and s["rf"]:
        out["rxnfld"] = reaction_field(xyz, sites, glob, s)
    # the model's dipole (debye): charges at their atoms, permanent and induced dipoles
    mu = np.zeros(3)
    for i in sites:
        mu += glob[i][0] * xyz[i] + glob[i][1] + u[idx[i]]
    out["dipole"] = 4.8033324 * mu
    out["rpole"] = [(i, np.concatenate([[glob[i][0]], glob[i][1], glob[i][2].reshape(-1)])) for i in sites]
    return out


def reaction_field(xyz, sites, glob, s):
    a, bulk, N = s["rf"]
    eps = bulk / s["diel"]
    xi = sp.symbols("xi yi zi")
    xk = sp.symbols("xk yk zk")
    ri, rk = sp.Matrix(xi), sp.Matrix(xk)
    dotp = (ri.T * rk)[0]
    ni, nk = sp.sqrt((ri.T * ri)[0]), sp.sqrt((rk.T * rk)[0])
    total = 0.0
    comps = [(), (0,), (1,), (2,)] + [(p, q) for p in range(3) for q in range(3)]
    tables = []
    for n in range(N + 1):
        # |ri|^n |rk|^n P_n(cos g) as a polynomial
        W = sp.expand(sp.simplify(ni**n * nk**n * sp.legendre(n, dotp / (ni * nk))))
        tables.append(W)
    for x, i in enumerate(sites):
        for k in sites[x:]:
            Mi = np.concatenate([[glob[i][0]], glob[i][1], glob[i][2].reshape(-1)])
            Mk = np.concatenate([[glob[k][0]], glob[k][1], glob[k][2].reshape(-1)])
            sub = dict(zip(xi + xk, list(xyz[i]) + list(xyz[k])))
            e = 0.0
            for n, W in enumerate(tables):
                S = 0.0
                for A, ca in enumerate(comps):
                    if Mi[A] == 0:
                        continue
                    if n == 0 and A > 0:
                        continue
                    if n == 1 and A > 3:
                        continue
                    for B, cb in enumerate(comps):
                        if Mk[B] == 0 or (n == 0 and B > 0) or (n == 1 and B > 3):
                            continue
                        expr = W
                        for c in ca:
                            expr = sp.diff(expr, xi[c])
                        for c in cb:
                            expr = sp.diff(expr, xk[c])
                        S += Mi[A] * float(expr.subs(sub)) * Mk[B]
                e += (n + 1) / ((n + 1) * eps + n) * a ** (-(2 * n + 1)) * S
            fac = F * (1 - eps) * (0.5 if i == k else 1.0)
            total += fac * e
    return total


def main():
    print("# independent evaluation of the formulas (mm/tests/polar_reference.py): kcal/mol; dipole in debye")
    for line in open(f"{DATA}/polar_cases.txt"):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        parts = line.split("|")
        name, fixture = parts[0].split()
        keys = parts[1:]
        xyz, types, bonds = read_xyz(f"{DATA}/{fixture}.xyz")
        poles, alpha = read_prm(f"{DATA}/amoeba_wm.prm")
        out = evaluate(xyz, types, bonds, poles, alpha, settings(keys))
        for comp in ("mpole", "polar", "rxnfld"):
            if comp in out:
                print(f"{name} {comp} {out[comp]:.10f}")
        print(f"{name} dipole " + " ".join(f"{v:.8f}" for v in out["dipole"]))
        if name in ("water_mutual", "mw_mutual"):
            # the global multipoles of every site (atom number, then the 13 components)
            for i, m in out["rpole"]:
                print(f"{name} rpole{i + 1} " + " ".join(f"{v:.10f}" for v in m))


if __name__ == "__main__":
    main()
