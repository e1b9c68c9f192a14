#!/usr/bin/env python3
"""By-hand check of an INTCRD VSCF run on water (tests/decks/vscf_water_intcrd.inp).

usage: vscf_intcrd_check.py DECK.inp OUTPUT.log IRCDATA [--psi4 MODE:G,MODE:G,...] [--dvr MODE]

1. Internal coordinates of every printed single-mode point (bond 1-2, bond 1-3, angle 2-1-3)
   against the straight line in internal coordinates that the run should follow:
   v(k, g) = v0 + sqrt(c) Q(k, g) W L_k, with L the Cartesian normal modes of the deck's $HESS
   (masses 15.99491 and 1.007825), W the Wilson matrix at the reference geometry and Q the grid
   (16 points between the turning points of level 7), all formed here from the deck alone.
2. --psi4: RHF/6-31G* (Cartesian d) energies at the printed geometries of the named points,
   against E0 + DIAGV of IRCDATA.
3. --dvr: psi4 energies at all 16 points of a mode, the fundamental of a sinc-DVR on a spline of
   them (the VSCF DIAGONAL model with NCOUP=1: H = -1/2 d2/dQ2 + V(Q)).
Run with PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 from a scratch directory.
"""
import re
import sys

import numpy as np

C = 1.0 / 1822.9
MASS = {8: 15.99491, 1: 1.007825}


def read_deck(path):
    lines = open(path).read().splitlines()
    i = next(n for n, l in enumerate(lines) if l.strip().upper() == "$DATA")
    atoms = []
    for l in lines[i + 3:]:
        if l.strip().upper() == "$END":
            break
        f = l.split()
        atoms.append((int(float(f[1])), [float(x) for x in f[2:5]]))
    i = next(n for n, l in enumerate(lines) if l.strip().upper() == "$HESS")
    vals = []
    for l in lines[i + 2:]:
        if l.strip().upper() == "$END":
            break
        body = l[5:]
        vals += [float(body[j:j + 15]) for j in range(0, len(body.rstrip()), 15)]
    n = 3 * len(atoms)
    return atoms, np.array(vals[: n * n]).reshape(n, n)


def internals(x):
    o, h1, h2 = x[0:3], x[3:6], x[6:9]
    a, b = h1 - o, h2 - o
    r1, r2 = np.linalg.norm(a), np.linalg.norm(b)
    return np.array([r1, r2, np.arccos(a @ b / (r1 * r2))])


def wilson(x, eps=1e-6):
    w = np.zeros((3, 9))
    for j in range(9):
        d = np.zeros(9)
        d[j] = eps
        w[:, j] = (internals(x + d) - internals(x - d)) / (2 * eps)
    return w


def modes(atoms, hess):
    m = np.repeat([MASS[z] for z, _ in atoms], 3)
    hm = hess / np.sqrt(np.outer(m, m))
    # Translations and rotations projected out (about the centre of mass).
    x = np.array([c for _, c in atoms])
    ma = np.array([MASS[z] for z, _ in atoms])
    r = x - (ma[:, None] * x).sum(0) / ma.sum()
    tr = []
    for a in range(3):
        e = np.zeros(3)
        e[a] = 1
        tr.append((np.sqrt(ma)[:, None] * e).ravel())
        tr.append((np.sqrt(ma)[:, None] * np.cross(r, e)).ravel())
    q, _ = np.linalg.qr(np.array(tr).T)
    p = np.eye(len(m)) - q @ q.T
    hm = p @ hm @ p
    lam, u = np.linalg.eigh(hm)
    lcart = u / np.sqrt(m)[:, None]
    return lam, lcart  # ascending: columns 7..9 (1-based) are the vibrations


def grid(lam_k, ngrid=16, amp=7.0):
    f = np.sqrt(lam_k * C)
    q = np.sqrt(1.9999999918768345 * (amp + 0.5) / f)
    return np.array([(g - 1) * 2 * q / (ngrid - 1) - q for g in range(1, ngrid + 1)])


def printed_points(log):
    pts = {}
    text = open(log).read().splitlines()
    for n, l in enumerate(text):
        mm = re.match(r"^ MODE\s+(\d+) GRID POINT\s+(\d+)$", l)
        if not mm:
            continue
        xyz = []
        for a in range(3):
            f = text[n + 4 + a].split()
            xyz += [float(v) for v in f[2:5]]
        pts[(int(mm.group(1)), int(mm.group(2)))] = np.array(xyz)
    return pts


def ircdata(path):
    lines = open(path).read().splitlines()
    e0 = float(lines[1][9:29])
    out = {}
    for i in range(2, len(lines) - 2, 3):
        if not lines[i].startswith("MODE="):
            break
        k = int(lines[i][5:9])
        if lines[i][9:13].strip():
            continue
        g = int(lines[i + 1][6:10])
        out[(k, g)] = float(lines[i + 2][9:29])
    return e0, out


def psi4_energy(xyz, charges):
    import psi4
    psi4.core.be_quiet()
    psi4.set_memory("1 GB")
    sym = {8: "O", 1: "H"}
    geo = "\n".join(f"{sym[z]} {xyz[3*i]:.12f} {xyz[3*i+1]:.12f} {xyz[3*i+2]:.12f}" for i, z in enumerate(charges))
    mol = psi4.geometry(geo + "\nunits bohr\nsymmetry c1\nno_reorient\nno_com\n")
    psi4.set_options({"basis": "6-31G*", "puream": False, "scf_type": "pk", "e_convergence": 1e-11,
                      "d_convergence": 1e-10})
    return psi4.energy("scf", molecule=mol)


def dvr_fundamental(q, v):
    from scipy.interpolate import CubicSpline
    sp = CubicSpline(q, v)
    n = 301
    x = np.linspace(q[0], q[-1], n)
    dx = x[1] - x[0]
    i = np.arange(n)
    d = i[:, None] - i[None, :]
    with np.errstate(divide="ignore"):
        t = np.where(d == 0, np.pi ** 2 / 3, 2.0 * (-1.0) ** d / np.where(d == 0, 1, d) ** 2) / (2 * dx * dx)
    e = np.linalg.eigvalsh(t + np.diag(sp(x)))
    return (e[1] - e[0]) * 219474.7


def main():
    deck, log, irc = sys.argv[1:4]
    atoms, hess = read_deck(deck)
    charges = [z for z, _ in atoms]
    x0 = np.concatenate([c for _, c in atoms])
    lam, lc = modes(atoms, hess)
    w = wilson(x0)
    v0 = internals(x0)
    pts = printed_points(log)
    worst = 0.0
    for k in (7, 8, 9):
        dirk = w @ lc[:, k - 1]
        qg = grid(lam[k - 1])
        dev = {}
        for sign in (1, -1):
            dev[sign] = max(np.abs(internals(pts[(k, g)]) - v0 - sign * np.sqrt(C) * qg[g - 1] * dirk).max()
                            for g in range(1, 17) if (k, g) in pts)
        best = min(dev.values())
        worst = max(worst, best)
        print(f"mode {k}: largest deviation of the internal coordinates from the line {best:.2e}")
    print(f"all modes: {worst:.2e} (bohr / radian)")
    e0, diag = ircdata(irc)
    args = sys.argv[4:]
    if "--psi4" in args:
        for item in args[args.index("--psi4") + 1].split(","):
            k, g = (int(v) for v in item.split(":"))
            e = psi4_energy(pts[(k, g)], charges)
            print(f"mode {k} point {g}: psi4 {e:.10f}  korvid E0+DIAGV {e0 + diag[(k, g)]:.10f}  "
                  f"diff {e - e0 - diag[(k, g)]:.2e}")
    if "--dvr" in args:
        k = int(args[args.index("--dvr") + 1])
        qg = grid(lam[k - 1])
        ep = np.array([psi4_energy(pts[(k, g)], charges) for g in range(1, 17)])
        ek = np.array([diag[(k, g)] for g in range(1, 17)])
        print(f"mode {k}: psi4 vs korvid grid energies, largest difference {np.abs(ep - ep.min() - (ek - ek.min())).max():.2e}")
        print(f"mode {k}: sinc-DVR fundamental on psi4 energies {dvr_fundamental(qg, ep - ep.min()):.2f} cm-1, "
              f"on korvid's {dvr_fundamental(qg, ek):.2f} cm-1")


if __name__ == "__main__":
    main()
