# Reference figures of hess_water_intcoord and hess_water_purify: psi4's analytic RHF/6-31G(d)
# water Hessian (the $HESS of hess_water_rdhess.inp) seen through internal coordinates, computed
# here from the definitions alone: Wilson's B matrix of the stretches and the bend, the inverse
# M^-1 B^T G^-1 with G = B M^-1 B^T (pseudo-inverse for a redundant set), H_q = V^T H V, the
# normal modes of the mass-weighted Hessian, the energy distribution
# P(l, j) = sum_i H_q(i, l) L_q(i, j) L_q(l, j) / lambda_j and the intrinsic frequencies
# sqrt(|sum_j L_q(i, j) (H_q L_q)(i, j)| * 26424610) (Boatz and Gordon).
# Run from tests/decks with psi4 1.3.2's python (it has numpy): psi4 hess_intcoord_ref.py
import os
import numpy as np

here = os.getcwd()
deck = open(os.path.join(here, "hess_water_rdhess.inp")).read().splitlines()
geom = []
for line in deck[deck.index(" $DATA") + 3:]:
    if line.strip() == "$END":
        break
    geom.append([float(v) for v in line.split()[2:5]])
geom = np.array(geom)
n = 3 * len(geom)
h = np.zeros((n, n))
for line in deck[deck.index(" $HESS") + 2:]:
    if line.strip() == "$END":
        break
    i, blk = int(line[0:2]), int(line[2:5])
    vals = [float(line[5 + 15 * k:20 + 15 * k]) for k in range((len(line.rstrip()) - 5) // 15)]
    for k, v in enumerate(vals):
        h[i - 1, 5 * (blk - 1) + k] = v
mass = np.array([15.99491, 1.007825, 1.007825])  # korvid's table
m3 = np.repeat(mass, 3)
conv = 26424610.0


def stretch(a, b):
    d = geom[b] - geom[a]
    r = np.linalg.norm(d)
    row = np.zeros(n)
    row[3 * a:3 * a + 3] = -d / r
    row[3 * b:3 * b + 3] = d / r
    return r, row


def bend(a, c, b):  # angle a-c-b with c at the apex
    u, v = geom[a] - geom[c], geom[b] - geom[c]
    ru, rv = np.linalg.norm(u), np.linalg.norm(v)
    eu, ev = u / ru, v / rv
    t = np.arccos(np.dot(eu, ev))
    row = np.zeros(n)
    da = (np.cos(t) * eu - ev) / (ru * np.sin(t))
    db = (np.cos(t) * ev - eu) / (rv * np.sin(t))
    row[3 * a:3 * a + 3] = da
    row[3 * b:3 * b + 3] = db
    row[3 * c:3 * c + 3] = -da - db
    return t, row


def analyse(name, coords, scale):
    b = np.array([c[1] for c in coords])
    g = b @ np.diag(1 / m3) @ b.T
    e, u = np.linalg.eigh(g)
    ginv = sum(np.outer(u[:, k], u[:, k]) / e[k] for k in range(len(e)) if abs(e[k]) >= 1e-5)
    v = np.diag(1 / m3) @ b.T @ ginv
    hq = v.T @ h @ v
    print(name)
    print("  coordinate values (bohr, radian):", " ".join("%.7f" % c[0] for c in coords))
    print("  H_q (hartree/bohr**2 ...):")
    for row in hq:
        print("   ", " ".join("%12.7f" % x for x in row))
    kinds = [c[2] for c in coords]
    f = np.array([[15.56914 if kinds[r] == "s" else 8.238834678232454 for r in range(len(kinds))]]).T
    gcol = np.array([[1.0 if kinds[c] == "s" else 0.52917724924 for c in range(len(kinds))]])
    print("  H_q (mdyn):")
    for row in hq * f * gcol:
        print("   ", " ".join("%12.7f" % x for x in row))
    # Purification (for the redundant set): the vibrational frequencies of W^T H_q W.
    hp = b.T @ hq @ b
    mw = hp / np.sqrt(np.outer(m3, m3))
    lam, q = np.linalg.eigh(h / np.sqrt(np.outer(m3, m3)))
    print("  frequencies of the purified Hessian:", " ".join("%.4f" % (np.sign(x) * np.sqrt(abs(x) * conv)) for x in np.linalg.eigvalsh(mw)[-3:]))
    lcart = q / np.sqrt(m3)[:, None]
    lq = b @ lcart
    vib = range(6, n)
    print("  energy distribution (rows: coordinates, columns: modes 7-9):")
    for l in range(len(coords)):
        print("   ", " ".join("%12.8f" % sum(hq[i, l] * lq[i, j] * lq[l, j] / lam[j] for i in range(len(coords))) for j in vib))
    phi = np.array([sum(lq[i, j] * (hq[i, :] @ lq[:, j]) for j in range(n)) for i in range(len(coords))])
    nu = np.sqrt(np.abs(phi * conv))
    print("  intrinsic frequencies:", " ".join("%.1f (%.1f)" % (x, scale * x) for x in nu))
    for i, c in enumerate(coords):
        if c[2] == "s":
            a, bb = c[3]
            mu = mass[a] * mass[bb] / (mass[a] + mass[bb])
            fc = mu * nu[i] ** 2 / conv
            print("  stretch %d-%d force constant: %.4f (%.4f) hartree/bohr**2, %.3f (%.3f) mdyn/A"
                  % (a + 1, bb + 1, fc, fc * scale ** 2, 15.56914 * fc, 15.56914 * fc * scale ** 2))


r12 = stretch(0, 1) + ("s", (0, 1))
r13 = stretch(0, 2) + ("s", (0, 2))
ang = bend(1, 0, 2) + ("b", None)
r23 = stretch(1, 2) + ("s", (1, 2))
analyse("hess_water_intcoord: R(O-H1), R(O-H2), A(H1-O-H2), SCLFAC=0.9", [r12, r13, ang], 0.9)
analyse("hess_water_purify: the same and R(H1-H2)", [r12, r13, ang, r23], 1.0)
