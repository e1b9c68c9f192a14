#!/usr/bin/env python3
"""Reference values of the efp_ewald_water* decks, written apart from the program: two waters of
three point charges in a cubic box of 5.2917721067 angstrom (the deck's XBOX, taken to bohr by
the program's 1.8897259877218677 bohr per angstrom: 9.9999993 bohr), one reaching across the face x = 0. A direct Ewald
sum of the charges with the pairs of one molecule in one cell left out: real space over all images
to +-3 cells, the full reciprocal cube to +-14, the self term and the erf of the excluded pairs.
The energy of a converged sum does not depend on beta; the script prints it at two values of beta,
and the gradient of every molecule (the sum of its charges' gradients and their torque about the
centre of mass, hartree/bohr and hartree) at the first.

usage: efp_ewald_water_ref.py   (some ten seconds)
"""
import math

L = 5.2917721067 * 1.8897259877218677
Q = {"O": -0.834, "H": 0.417}
MASS = {"O": 15.99491, "H": 1.007825}
# Each water: O at its given place, H at (+-1.43, 0, 1.1) bohr from it.
OXYGENS = [(1.0, 1.5, 2.0), (6.2, 1.1, 3.1)]


def waters():
    atoms = []
    for m, (x, y, z) in enumerate(OXYGENS):
        atoms.append((m, "O", (x, y, z)))
        atoms.append((m, "H", (x + 1.43, y, z + 1.1)))
        atoms.append((m, "H", (x - 1.43, y, z + 1.1)))
    return atoms


def energy_and_gradient(atoms, beta, nreal=3, kmax=14):
    n = len(atoms)
    pos = [a[2] for a in atoms]
    q = [Q[a[1]] for a in atoms]
    mol = [a[0] for a in atoms]
    e = 0.0
    g = [[0.0] * 3 for _ in range(n)]
    sp = 2.0 / math.sqrt(math.pi)
    cells = range(-nreal, nreal + 1)
    for i in range(n):
        for j in range(n):
            for a in cells:
                for b in cells:
                    for c in cells:
                        if a == b == c == 0 and mol[i] == mol[j]:
                            continue
                        d = [pos[i][0] - pos[j][0] + a * L, pos[i][1] - pos[j][1] + b * L,
                             pos[i][2] - pos[j][2] + c * L]
                        r = math.sqrt(sum(x * x for x in d))
                        e += 0.5 * q[i] * q[j] * math.erfc(beta * r) / r
                        # d/dr of erfc(beta r)/r, on point i (and the opposite on j).
                        f = q[i] * q[j] * (-math.erfc(beta * r) / r ** 2 - sp * beta * math.exp(-(beta * r) ** 2) / r)
                        for t in range(3):
                            g[i][t] += 0.5 * f * d[t] / r
                            g[j][t] -= 0.5 * f * d[t] / r
    v = L ** 3
    for a in range(-kmax, kmax + 1):
        for b in range(-kmax, kmax + 1):
            for c in range(-kmax, kmax + 1):
                if a == b == c == 0:
                    continue
                k = [2 * math.pi * a / L, 2 * math.pi * b / L, 2 * math.pi * c / L]
                k2 = sum(x * x for x in k)
                w = 2 * math.pi / v * math.exp(-k2 / (4 * beta * beta)) / k2
                ph = [sum(k[t] * p[t] for t in range(3)) for p in pos]
                cs = sum(qi * math.cos(x) for qi, x in zip(q, ph))
                sn = sum(qi * math.sin(x) for qi, x in zip(q, ph))
                e += w * (cs * cs + sn * sn)
                for i in range(n):
                    f = 2 * w * q[i] * (-math.sin(ph[i]) * cs + math.cos(ph[i]) * sn)
                    for t in range(3):
                        g[i][t] += f * k[t]
    e -= beta / math.sqrt(math.pi) * sum(x * x for x in q)
    # Pairs of one molecule: their erf part, which the reciprocal sum holds, taken out.
    for i in range(n):
        for j in range(i + 1, n):
            if mol[i] != mol[j]:
                continue
            d = [pos[i][t] - pos[j][t] for t in range(3)]
            r = math.sqrt(sum(x * x for x in d))
            e -= q[i] * q[j] * math.erf(beta * r) / r
            f = -q[i] * q[j] * (-math.erf(beta * r) / r ** 2 + sp * beta * math.exp(-(beta * r) ** 2) / r)
            for t in range(3):
                g[i][t] += f * d[t] / r
                g[j][t] -= f * d[t] / r
    return e, g


def molecule_gradients(atoms, g):
    out = []
    for m in range(len(OXYGENS)):
        idx = [i for i, a in enumerate(atoms) if a[0] == m]
        mt = sum(MASS[atoms[i][1]] for i in idx)
        com = [sum(MASS[atoms[i][1]] * atoms[i][2][t] for i in idx) / mt for t in range(3)]
        force = [sum(g[i][t] for i in idx) for t in range(3)]
        torque = [0.0, 0.0, 0.0]
        for i in idx:
            d = [atoms[i][2][t] - com[t] for t in range(3)]
            gi = g[i]
            torque[0] += d[1] * gi[2] - d[2] * gi[1]
            torque[1] += d[2] * gi[0] - d[0] * gi[2]
            torque[2] += d[0] * gi[1] - d[1] * gi[0]
        out.append((force, torque))
    return out


def main():
    atoms = waters()
    for beta in (0.8, 1.0):
        e, g = energy_and_gradient(atoms, beta)
        print("beta %.2f  energy %.12f" % (beta, e))
        if beta == 0.8:
            for m, (f, t) in enumerate(molecule_gradients(atoms, g)):
                print("  water %d  gradient %14.9f %14.9f %14.9f  torque %14.9f %14.9f %14.9f" % ((m + 1,) + tuple(f) + tuple(t)))


if __name__ == "__main__":
    main()
