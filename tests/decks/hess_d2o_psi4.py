# Harmonic analyses of psi4's analytic RHF/6-31G(d) water Hessian (the $HESS of
# hess_water_rdhess.inp): with deuterium on both hydrogens (hess_water_rdhess_d2o), and with the
# direction of a given gradient projected out as well (hess_water_projct).
# Run from tests/decks with psi4 1.3.2 (its python has numpy): psi4 hess_d2o_psi4.py. Masses: O as korvid's table
# gives it, D = 2.01410177812 (psi4's); translations and rotations projected out of the
# mass-weighted Hessian; psi4's own physical constants for the conversion to cm-1.
import os
import numpy as np
import psi4

here = os.getcwd()  # run from tests/decks
deck = open(os.path.join(here, "hess_water_rdhess.inp")).read().splitlines()
geom = []
for line in deck[deck.index(" $DATA") + 3:]:
    if line.strip() == "$END":
        break
    geom.append([float(v) for v in line.split()[2:5]])
geom = np.array(geom)
rows = deck[deck.index(" $HESS") + 2:]
n = 3 * len(geom)
h = np.zeros((n, n))
for line in rows:
    if line.strip() == "$END":
        break
    i, blk = int(line[0:2]), int(line[2:5])
    vals = [float(line[5 + 15 * k:20 + 15 * k]) for k in range((len(line.rstrip()) - 5) // 15)]
    for k, v in enumerate(vals):
        h[i - 1, 5 * (blk - 1) + k] = v
c = psi4.constants
conv = np.sqrt(c.hartree2J / (c.bohr2angstroms * 1e-10) ** 2 / c.amu2kg) / (2 * np.pi * c.c * 100)


def frequencies(mass, grad=None):
    m3 = np.repeat(mass, 3)
    mw = h / np.sqrt(np.outer(m3, m3))
    com = (mass[:, None] * geom).sum(0) / mass.sum()
    x = geom - com
    tr = []
    for a in range(3):
        v = np.zeros((len(geom), 3)); v[:, a] = 1
        tr.append((v * np.sqrt(mass)[:, None]).ravel())
        w = np.cross(np.eye(3)[a], x)
        tr.append((w * np.sqrt(mass)[:, None]).ravel())
    if grad is not None:
        tr.append(grad / np.sqrt(m3))  # the gradient direction in mass-weighted coordinates
    q, _ = np.linalg.qr(np.array(tr).T)
    p = np.eye(n) - q @ q.T
    ev = np.linalg.eigvalsh(p @ mw @ p)
    return sorted(np.sign(e) * np.sqrt(abs(e)) * conv for e in ev)


print("D2O frequencies (cm-1):", " ".join("%.4f" % f for f in frequencies(np.array([15.99491, 2.01410177812, 2.01410177812]))[-3:]))
# hess_water_projct: the water Hessian with PROJCT at a point whose gradient is the one below.
g = np.array([0, 0, 1.0e-2, 0, 4.0e-3, -5.0e-3, 0, -4.0e-3, -5.0e-3])
print("water, gradient projected (cm-1):", " ".join("%.4f" % f for f in frequencies(np.array([15.99491, 1.007825, 1.007825]), g)[-2:]))
# hess_water_partial: the oxygen frozen. The partial Hessian keeps only the hydrogen block; its
# mass-weighted eigenvalues give three rotations about the oxygen (zero) and three vibrations.
hb = h[3:, 3:]
m3 = np.repeat(np.array([1.007825, 1.007825]), 3)
ev = np.linalg.eigvalsh(hb / np.sqrt(np.outer(m3, m3)))
print("water, oxygen frozen (cm-1):", " ".join("%.4f" % (np.sign(e) * np.sqrt(abs(e)) * conv) for e in ev[-3:]))
