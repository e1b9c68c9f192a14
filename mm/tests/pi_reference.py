#!/usr/bin/env python3
"""Reference pi bond orders and rescaled parameters of the pi-system test fixtures.

A Pariser-Parr-Pople pi-electron SCF over one p orbital per pi atom, written from the formulas
alone: Mataga-Nishimoto-style repulsions 1/sqrt(r^2 + 1/g^2) in bohr, core diagonal from the
valence-state ionisation and one-centre repulsion, resonance integrals from the bond length,
a "planar" pass and a "non-planar" pass whose resonance integrals are scaled by the tilt of the
two p orbitals (normals of the planes through each atom's three neighbours), each converged with
numpy's symmetric eigensolver in the program's own iteration (a first call: the Fock matrix
seeded from the core Hamiltonian, each pass stopped when the energy changes by 1e-8 hartree or
less, the non-planar pass starting from the planar pass's last Fock matrix), so the orders are
those the program must print, not those of a fully converged SCF. Slater pi overlaps (needed
only for the tilt factor) come from a direct quadrature in prolate spheroidal coordinates. The
rescaled force constant and length of each pi bond follow from the non-planar bond order p as
k0 - dk (1 - p) and l0 + dl (1 - p), the two-fold amplitude of each torsion about it from the
planar bond order times its resonance integral. Prints: fixture, kind, atoms, value.

usage: pi_reference.py DATA_DIR > pi_reference.txt
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mm_reference as ref  # noqa: E402

FIXTURES = ["butadiene", "benzene"]
A2B = 1.8897259885789233
EV = 1.0 / 27.2107
# The Morse part of the resonance integral is converted from kcal/mol with its own factor
# (627.503 kcal/mol per hartree), not the 1/627.5095 of the QM/MM energies: with the latter the
# resonance integrals move by ~1e-5 relative and the planar torsion factors by ~5e-6.
KCAL = 0.0015936178791177093


def pi_overlap_cc(r_ang, zeta=1.625):
    """Pi overlap of two carbon 2p Slater orbitals by Gauss-Legendre quadrature."""
    h = r_ang * A2B / 2
    x, w = np.polynomial.legendre.leggauss(48)
    norm = (2 * zeta) ** 5 / math.factorial(4)
    top = 1 + 80.0 / (2 * zeta * h)
    s = 0.0
    edges = np.linspace(1, top, 81)
    for x0, x1 in zip(edges[:-1], edges[1:]):
        xi = 0.5 * (x0 + x1) + 0.5 * (x1 - x0) * x
        for e0 in (-1.0, -0.5, 0.0, 0.5):
            eta = e0 + 0.25 + 0.25 * x
            XI, ETA = np.meshgrid(xi, eta, indexing="ij")
            W = np.outer(0.5 * (x1 - x0) * w, 0.25 * w)
            ra, rb = h * (XI + ETA), h * (XI - ETA)
            rho2 = h * h * (XI ** 2 - 1) * (1 - ETA ** 2)
            f = ra * rb * np.exp(-zeta * (ra + rb)) * (3 / 4) * rho2 / (ra * rb)
            s += np.sum(W * h ** 3 * (XI ** 2 - ETA ** 2) * f)
    return norm * s


def evaluate(data, name):
    n, p, typ, conn = ref.read_xyz(os.path.join(data, name + ".xyz"))
    lines = ref.read_lines(os.path.join(data, "mm3_pi.prm"))
    atom_cls, piatom, pibond, bond, tors2 = {}, {}, {}, {}, {}
    for l in lines:
        w = l.split()
        k = w[0].upper()
        if k == "ATOM":
            atom_cls[int(w[1])] = int(w[2])
        elif k == "PIATOM":
            piatom[int(w[1])] = [float(v) for v in w[2:5]]
        elif k == "PIBOND":
            pibond[ref.key_pair(int(w[1]), int(w[2]))] = (float(w[3]), float(w[4]))
        elif k == "BOND":
            bond[ref.key_pair(int(w[1]), int(w[2]))] = (float(w[3]), float(w[4]))
        elif k == "TORSION":
            tors2[ref.key_quad(*[int(v) for v in w[1:5]])] = ref.fourier(w[5:], 6).get(2, (0.0, 0.0))[0]
    pis = [i for i in sorted(p) if atom_cls[typ[i]] == 2]
    m = len(pis)
    q = np.array([piatom[typ[i]][0] for i in pis])
    wion = np.array([piatom[typ[i]][1] * EV for i in pis])
    rep = np.array([piatom[typ[i]][2] * EV for i in pis])
    nfill = int(sum(round(v) for v in q)) // 2
    pos = np.array([p[i] for i in pis])
    rr = np.linalg.norm(pos[:, None, :] - pos[None, :, :], axis=2)
    gg = 0.5 * (rep[:, None] + rep[None, :])
    gamma = 1 / np.sqrt((rr * A2B) ** 2 + 1 / gg ** 2)
    np.fill_diagonal(gamma, rep)
    e = wion + (1 - q) * rep
    H = np.diag(e - (gamma * q[None, :]).sum(axis=1) + q * rep)
    bonds = [(a, b) for a in range(m) for b in range(a + 1, m) if pis[b] in conn[pis[a]]]
    for a, b in bonds:
        r, g = rr[a, b], gg[a, b]
        a1, a2 = (1.397 - r) * 2.142, 2.309 * (1.338 - r)
        morse = 117.58 * (2 * math.exp(a1) - math.exp(2 * a1)) - 129.37 * (2 * math.exp(a2) - math.exp(2 * a2))
        H[a, b] = H[b, a] = (gamma[a, b] * 5 / 12 + morse * KCAL * 1.5 - 0.375 * g
                             - (1 / 24) / math.sqrt((r * A2B) ** 2 * 4 + 1 / g ** 2))

    def scf(Hm, f):
        """One pass as the program runs it: from the Fock matrix f left by the last pass,
        iterate until the total energy changes by 1e-8 hartree or less (at least two, at most
        50 iterations); the orders are those of the last orbitals."""
        delta, prev, it = 2e-8, 0.0, 0
        while True:
            it += 1
            vals, C = np.linalg.eigh(f)
            Cf = C[:, :nfill]
            P = 2 * Cf @ Cf.T
            f = Hm - 0.5 * P * gamma + np.diag((P.diagonal()[None, :] * gamma).sum(axis=1))
            core = np.sum(P * Hm)
            coul = 0.5 * np.sum(np.outer(P.diagonal(), P.diagonal()) * gamma)
            exch = -0.25 * np.sum(P * P * gamma)
            nuc = sum(q[i] * q[j] * gamma[i, j] for i in range(m) for j in range(i + 1, m))
            total = core + coul + exch + nuc
            if it != 1:
                delta = abs(total - prev)
            prev = total
            if delta <= 1e-8 or it == 50:
                return P, f

    out = []
    # The first call seeds the Fock matrix from the core Hamiltonian with half the core diagonal.
    f0 = H.copy()
    np.fill_diagonal(f0, 0.5 * e)
    P0, f1 = scf(H, f0)
    # Tilt factors: normals of the planes of each atom's three neighbours.
    Ht = H.copy()
    for a, b in bonds:
        ia, ib = pis[a], pis[b]
        ex = np.array(p[ib]) - np.array(p[ia])
        ex /= np.linalg.norm(ex)

        def unit_from(centre, atoms):
            v = [np.array(p[x]) - np.array(p[centre]) for x in atoms]
            return [u / np.linalg.norm(u) if x != centre else u for u, x in zip(v, atoms)]
        pa = [np.array(p[ia]) + u for u in unit_from(ia, conn[ia])]
        pb = [np.array(p[ib]) + u for u in unit_from(ib, conn[ib])]
        n1 = np.cross(pa[1] - pa[0], pa[2] - pa[0])
        n1 /= np.linalg.norm(n1)
        n2 = np.cross(pb[2] - pb[0], pb[1] - pb[0])
        n2 /= np.linalg.norm(n2)
        n1x, n2x = n1 @ ex, n2 @ ex
        dotm = -n1x * n2x + (n1 @ n2 - n1x * n2x)
        sign = -1.0 if dotm < 0 else 1.0
        s = pi_overlap_cc(rr[a, b])
        factor = sign * (s * n1x * (-n2x) + (n1 @ n2 - n1x * n2x))
        Ht[a, b] *= factor
        Ht[b, a] *= factor
    P1, _ = scf(Ht, f1)
    for a, b in bonds:
        ia, ib = pis[a], pis[b]
        kb, lb = bond[ref.key_pair(2, 2)]
        dk, dl = pibond[ref.key_pair(2, 2)]
        pn = P1[a, b]
        out.append((name, "order", ia, ib, pn))
        out.append((name, "planar", ia, ib, P0[a, b]))
        out.append((name, "force", ia, ib, kb - dk * (1 - pn)))
        out.append((name, "length", ia, ib, lb + dl * (1 - pn)))
        out.append((name, "torsfactor", ia, ib, P0[a, b] * H[a, b] * (-13.21003963011889)))
    return out


def main():
    print("# fixture kind atom atom value -- made by mm/tests/pi_reference.py")
    for name in FIXTURES:
        for row in evaluate(sys.argv[1], name):
            print("%s %s %d %d %.10f" % row)


if __name__ == "__main__":
    main()
