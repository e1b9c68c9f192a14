#!/usr/bin/python3
"""By-hand check of PETYP=QFF against PETYP=DIRECT on the vibrational levels themselves.

usage: vscf_qff_levels.py QFF_OUTPUT QFF_IRCDATA STPSZ DIRECT_IRCDATA [NGRID] [AMP]

Builds the quartic force field again from the energies the QFF run wrote to its IRCDATA (E0,
the DE1 and DE2 records) with the steps the run used (from the harmonic eigenvalues HII it
prints and STPSZ), compares the constants with the ones korvid printed, evaluates the quartic
polynomial on the VSCF grids and solves both potentials - the quartic one and the DIRECT grid
energies of the other IRCDATA - in the same way, independently of korvid's solver: one-mode
levels (the DIAGONAL column), a mean-field VSCF of the ground state and of each fundamental,
and the exact levels of the pair-coupled three-dimensional Hamiltonian on the product grid
(sinc discrete-variable representation). If the QFF and DIRECT columns differ here by what they
differ in korvid's table, the gap belongs to the quartic potential, not to korvid's code.
Needs numpy and scipy (Debian's python3); the IRCDATA files are the scratch files of a
vscf_water_qff and a vscf_water_pair run kept with KORVID_SCRATCH.
"""
import re
import sys

import numpy as np
import scipy.sparse as sp
import scipy.sparse.linalg as spl

C = 1.0 / 1822.9
SQC = 0.02342170882167843
CM = 219474.7
MC = [3, 2, 1, -1, -2, -3]
A12 = [3, 1, 1, 3, 1, 1, -1, -1, -3, -1, -1, -3]
B12 = [1, 1, 3, -1, -1, -3, 3, 1, 1, -3, -1, -1]


def num(s):
    return float(s.replace("D", "E"))


def read_output(path):
    single, pair, order, mode, cur = {}, {}, [], None, None
    for line in open(path):
        m = re.match(r"^ QFF>  MODE=\s+(\d+)", line)
        if m:
            mode, cur = int(m.group(1)), None
            single[mode] = {}
            order.append(mode)
            continue
        m = re.match(r"^ QFF>  MODE \(I,J\)=\(\s*(\d+),\s*(\d+)\)", line)
        if m:
            cur, mode = (int(m.group(1)), int(m.group(2))), None
            pair[cur] = {}
            continue
        m = re.match(r"^ QFF>\s+(HII|TIII|UIIII|TIIJ|TJJI|UIIIJ|UJJJI|UIIJJ)=\s+(\S+)", line)
        if m:
            (single[mode] if mode is not None else pair[cur])[m.group(1)] = num(m.group(2))
    return single, pair, order


def read_irc(path):
    lines = open(path).read().splitlines()
    e0 = float(lines[1][6:26])
    recs = {}
    for i in range(2, len(lines) - 2, 3):
        if not lines[i].startswith("MODE="):
            break
        ks = tuple(int(lines[i][5 + 4 * j:9 + 4 * j]) for j in range(3) if lines[i][5 + 4 * j:9 + 4 * j].strip())
        gs = tuple(int(lines[i + 1][6 + 4 * j:10 + 4 * j]) for j in range(3) if lines[i + 1][6 + 4 * j:10 + 4 * j].strip())
        recs[(ks, gs)] = float(lines[i + 2][9:29])
    return e0, recs


def step(lam, stpsz):
    return np.sqrt(6350783082500.999 / (np.sqrt(lam) * 968288752762358.1)) * stpsz * 1.8897261635610907


def force_field(single, order, e0, recs, stpsz):
    d = {k: step(single[k]["HII"], stpsz) for k in order}
    ff1, ff2 = {}, {}
    for k in order:
        E = {MC[c - 1]: recs[((k,), (c,))] for c in range(1, 7)}
        E[0] = e0
        h = d[k]
        ff1[k] = {"HII": single[k]["HII"],
                  "TIII": (E[3] - 3 * E[1] + 3 * E[-1] - E[-3]) / (8 * h ** 3),
                  "UIIII": (E[2] - 4 * E[1] + 6 * E[0] - 4 * E[-1] + E[-2]) / h ** 4}
    for a in range(len(order)):
        for b in range(a + 1, len(order)):
            ki, kj = order[a], order[b]
            if ((ki, kj), (1,)) not in recs:
                continue
            P = {(A12[c - 1], B12[c - 1]): recs[((ki, kj), (c,))] for c in range(1, 13)}
            Ei = {1: recs[((ki,), (3,))], -1: recs[((ki,), (4,))]}
            Ej = {1: recs[((kj,), (3,))], -1: recs[((kj,), (4,))]}
            di, dj = d[ki], d[kj]
            ff2[(ki, kj)] = {
                "TIIJ": (P[1, 1] + P[-1, 1] - P[1, -1] - P[-1, -1] - 2 * Ej[1] + 2 * Ej[-1]) / (2 * di * di * dj),
                "TJJI": (P[1, 1] + P[1, -1] - P[-1, 1] - P[-1, -1] - 2 * Ei[1] + 2 * Ei[-1]) / (2 * di * dj * dj),
                "UIIIJ": (P[3, 1] - 3 * P[1, 1] + 3 * P[-1, 1] - P[-3, 1] - P[3, -1] + 3 * P[1, -1] - 3 * P[-1, -1]
                          + P[-3, -1]) / (16 * di ** 3 * dj),
                "UJJJI": (P[1, 3] - 3 * P[1, 1] + 3 * P[1, -1] - P[1, -3] - P[-1, 3] + 3 * P[-1, 1] - 3 * P[-1, -1]
                          + P[-1, -3]) / (16 * di * dj ** 3),
                "UIIJJ": (P[1, 1] + P[-1, 1] + P[1, -1] + P[-1, -1] - 2 * (Ei[1] + Ei[-1] + Ej[1] + Ej[-1]) + 4 * e0)
                / (di * di * dj * dj)}
    return ff1, ff2


def grids(single, order, ngrid, amp):
    Q = {}
    for k in order:
        f = np.sqrt(single[k]["HII"] * C)
        q = np.sqrt(1.9999999918768345 * (amp + 0.5) / f)
        Q[k] = np.array([(g - 1) * 2 * q / (ngrid - 1) - q for g in range(1, ngrid + 1)])
    return Q


def qff_potential(ff1, ff2, order, Q):
    V1 = {}
    for k in order:
        x = SQC * Q[k]
        f = ff1[k]
        V1[k] = 0.5 * f["HII"] * x ** 2 + f["TIII"] * x ** 3 / 6 + f["UIIII"] * x ** 4 / 24
    V2 = {}
    for (ki, kj), f in ff2.items():
        xi, xj = np.meshgrid(SQC * Q[ki], SQC * Q[kj], indexing="ij")
        V2[(ki, kj)] = (0.5 * (xi * xi * xj * f["TIIJ"] + xi * xj * xj * f["TJJI"]) + xi ** 3 * xj * f["UIIIJ"] / 6
                        + xi * xj ** 3 * f["UJJJI"] / 6 + 0.25 * xi * xi * xj * xj * f["UIIJJ"])
    return V1, V2


def direct_potential(recs, order, ngrid):
    V1 = {k: np.array([recs[((k,), (g,))] for g in range(1, ngrid + 1)]) for k in order}
    V2 = {}
    for a in range(len(order)):
        for b in range(a + 1, len(order)):
            ki, kj = order[a], order[b]
            if ((ki, kj), (1, 1)) in recs:
                V2[(ki, kj)] = np.array([[recs[((ki, kj), (g1, g2))] for g2 in range(1, ngrid + 1)]
                                         for g1 in range(1, ngrid + 1)])
    return V1, V2


def kinetic(h, n):
    i = np.arange(n)
    d = i[:, None] - i[None, :]
    with np.errstate(divide="ignore"):
        t = np.where(d == 0, np.pi ** 2 / 3, 2.0 / np.where(d == 0, 1, d) ** 2)
    return 0.5 * (-1.0) ** np.abs(d) * t / h ** 2


def solve(V1, V2, order, Q, ngrid):
    n = len(order)
    T = {k: kinetic(Q[k][1] - Q[k][0], ngrid) for k in order}
    # One-mode levels.
    diag = {}
    for k in order:
        e = np.linalg.eigvalsh(T[k] + np.diag(V1[k]))
        diag[k] = (e[1] - e[0]) * CM

    def coupling(a, b):
        return V2[(a, b)] if (a, b) in V2 else (V2[(b, a)].T if (b, a) in V2 else np.zeros((ngrid, ngrid)))

    def vscf(quanta):
        psi = {}
        for k in order:
            e, v = np.linalg.eigh(T[k] + np.diag(V1[k]))
            psi[k] = v[:, quanta[k]]
        for _ in range(200):
            eps, new = {}, {}
            for k in order:
                veff = sum(coupling(k, l) @ psi[l] ** 2 for l in order if l != k)
                e, v = np.linalg.eigh(T[k] + np.diag(V1[k] + veff))
                eps[k], new[k] = e[quanta[k]], v[:, quanta[k]]
                new[k] *= np.sign(new[k] @ psi[k]) or 1.0
            change = max(np.abs(new[k] - psi[k]).max() for k in order)
            psi = new
            if change < 1e-12:
                break
        dc = sum(psi[order[a]] ** 2 @ coupling(order[a], order[b]) @ psi[order[b]] ** 2
                 for a in range(n) for b in range(a + 1, n))
        return sum(eps.values()) - dc

    g0 = vscf({k: 0 for k in order})
    vs = {k: (vscf({l: int(l == k) for l in order}) - g0) * CM for k in order}
    # Exact levels of the pair-coupled Hamiltonian on the product grid (sparse: the kinetic
    # terms couple points along one mode at a time).
    dims = [ngrid] * n
    H = sp.csr_matrix((ngrid ** n, ngrid ** n))
    for a, k in enumerate(order):
        t = sp.identity(1, format="csr")
        for b in range(n):
            t = sp.kron(t, sp.csr_matrix(T[k]) if b == a else sp.identity(ngrid), format="csr")
        H = H + t
    V = np.zeros(dims)
    for a, k in enumerate(order):
        shape = [1] * n
        shape[a] = ngrid
        V = V + V1[k].reshape(shape)
    for a in range(n):
        for b in range(a + 1, n):
            shape = [1] * n
            shape[a] = shape[b] = ngrid
            V = V + coupling(order[a], order[b]).reshape(shape)
    H = H + sp.diags(V.ravel())
    e, v = spl.eigsh(H, k=20, which="SA", tol=1e-12)
    idx = np.argsort(e)
    e, v = e[idx], v[:, idx]
    # Assign each fundamental by its weight on the product of one-mode levels.
    basis = {k: np.linalg.eigh(T[k] + np.diag(V1[k]))[1] for k in order}
    exact = {}
    for a, k in enumerate(order):
        vec = [basis[l][:, int(l == k)] for l in order]
        p = vec[0]
        for m in vec[1:]:
            p = np.kron(p, m)
        w = (p @ v[:, :20]) ** 2
        exact[k] = (e[int(np.argmax(w))] - e[0]) * CM
    return diag, vs, exact


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    single, pair, order = read_output(sys.argv[1])
    e0q, rq = read_irc(sys.argv[2])
    stpsz = float(sys.argv[3])
    _, rd = read_irc(sys.argv[4])
    ngrid = int(sys.argv[5]) if len(sys.argv) > 5 else 16
    amp = float(sys.argv[6]) if len(sys.argv) > 6 else 7.0
    ff1, ff2 = force_field(single, order, e0q, rq, stpsz)
    # Constants that vanish by symmetry carry only noise: compare each with the largest of its kind.
    kinds = {}
    for k in order:
        for key in ("TIII", "UIIII"):
            kinds.setdefault(key, []).append((ff1[k][key], single[k].get(key)))
    for p, f in ff2.items():
        for key, val in f.items():
            kinds.setdefault(key, []).append((val, pair.get(p, {}).get(key)))
    worst = 0.0
    for key, vals in kinds.items():
        scale = max(abs(a) for a, _ in vals)
        for a, b in vals:
            if b is not None:
                worst = max(worst, abs(a - b) / scale)
    print(f"force constants from the IRCDATA energies vs korvid's printed ones: largest difference {worst:.1e} "
          "of the largest constant of its kind")
    Q = grids(single, order, ngrid, amp)
    res = {}
    for name, (V1, V2) in (("DIRECT", direct_potential(rd, order, ngrid)), ("QFF", qff_potential(ff1, ff2, order, Q))):
        res[name] = solve(V1, V2, order, Q, ngrid)
    print("mode   one-mode DIRECT / QFF      VSCF DIRECT / QFF        exact DIRECT / QFF    (cm-1)")
    for k in order:
        d = [res[n][0][k] for n in ("DIRECT", "QFF")]
        s = [res[n][1][k] for n in ("DIRECT", "QFF")]
        x = [res[n][2][k] for n in ("DIRECT", "QFF")]
        print(f"{k:4d}  {d[0]:9.2f} {d[1]:9.2f} {d[1] - d[0]:+7.2f}  {s[0]:9.2f} {s[1]:9.2f} {s[1] - s[0]:+7.2f}"
              f"  {x[0]:9.2f} {x[1]:9.2f} {x[1] - x[0]:+7.2f}")


if __name__ == "__main__":
    main()
