#!/usr/bin/env python3
"""Writes glycine.xyz and alaalagly.xyz (the tripeptide Ala-Ala-Gly, 30 atoms) of the continuum
benchmark: neutral peptides built from standard bond lengths and angles on an extended backbone
(phi -150, psi 150), each atom placed from three earlier ones (natural extension reference frame);
one atom a line, symbol, nuclear charge and x, y, z in bohr.

usage: python3 make_peptides.py   (in bench/molecules)
"""
import math
import sys

BOHR = 1.8897259877218677


def place(a, b, c, bond, angle, torsion):
    """Atom d with |cd| = bond, angle bcd and torsion abcd (degrees)."""
    ang, tor = math.radians(angle), math.radians(torsion)
    bc = [c[i] - b[i] for i in range(3)]
    n = math.sqrt(sum(x * x for x in bc))
    bc = [x / n for x in bc]
    ab = [b[i] - a[i] for i in range(3)]
    nv = [ab[1] * bc[2] - ab[2] * bc[1], ab[2] * bc[0] - ab[0] * bc[2], ab[0] * bc[1] - ab[1] * bc[0]]
    n = math.sqrt(sum(x * x for x in nv))
    nv = [x / n for x in nv]
    m = [nv[1] * bc[2] - nv[2] * bc[1], nv[2] * bc[0] - nv[0] * bc[2], nv[0] * bc[1] - nv[1] * bc[0]]
    d2 = [-bond * math.cos(ang), bond * math.sin(ang) * math.cos(tor), bond * math.sin(ang) * math.sin(tor)]
    return [c[i] + d2[0] * bc[i] + d2[1] * m[i] + d2[2] * nv[i] for i in range(3)]


class Chain:
    def __init__(self):
        self.atoms = []  # (symbol, xyz)

    def add(self, sym, xyz):
        self.atoms.append((sym, xyz))
        return len(self.atoms) - 1

    def xyz(self, i):
        return self.atoms[i][1]

    def put(self, sym, i, j, k, bond, angle, torsion):
        return self.add(sym, place(self.xyz(i), self.xyz(j), self.xyz(k), bond, angle, torsion))


def methyl(ch, c, a, b, tor0):
    for t in (tor0, tor0 + 120, tor0 - 120):
        ch.put('H', b, a, c, 1.09, 109.5, t)


def peptide(residues):
    """H2N-(residue)n-COOH with residues 'A' (alanine) or 'G' (glycine), extended backbone."""
    ch = Chain()
    n = ch.add('N', [0.0, 0.0, 0.0])
    ca = ch.add('C', [1.458, 0.0, 0.0])
    c = ch.add('C', place([0.0, 1.0, 0.0], ch.xyz(n), ch.xyz(ca), 1.525, 111.0, -60.0))
    ch.put('H', c, ca, n, 1.01, 109.5, 60.0)
    ch.put('H', c, ca, n, 1.01, 109.5, 180.0)
    for r, res in enumerate(residues):
        last = r == len(residues) - 1
        phi, psi = -150.0, 150.0
        if res == 'A':
            ch.put('H', c, n, ca, 1.09, 109.5, -120.0)
            cb = ch.put('C', c, n, ca, 1.53, 110.5, 120.0)
            methyl(ch, cb, ca, n, 180.0)
        else:
            ch.put('H', c, n, ca, 1.09, 109.5, -120.0)
            ch.put('H', c, n, ca, 1.09, 109.5, 120.0)
        o = ch.put('O', n, ca, c, 1.23, 121.0, psi + 180.0)
        if last:
            oh = ch.put('O', n, ca, c, 1.34, 112.0, psi)
            ch.put('H', ca, c, oh, 0.97, 107.0, 180.0)
            break
        n2 = ch.put('N', n, ca, c, 1.335, 116.0, psi)
        ch.put('H', ca, c, n2, 1.01, 119.0, 0.0)
        ca2 = ch.put('C', ca, c, n2, 1.458, 122.0, 180.0)
        c2 = ch.put('C', c, n2, ca2, 1.525, 111.0, phi)
        n, ca, c = n2, ca2, c2
        del o
    return ch.atoms


CHARGE = {'H': 1.0, 'C': 6.0, 'N': 7.0, 'O': 8.0}


def write(name, atoms, title):
    with open(name, 'w') as f:
        f.write(f"# {title} (make_peptides.py)\n")
        for sym, (x, y, z) in atoms:
            f.write(f"{sym:2s} {int(CHARGE[sym]):3d} {x * BOHR:16.10f} {y * BOHR:16.10f} {z * BOHR:16.10f}\n")


if __name__ == '__main__':
    write('glycine.xyz', peptide('G'), 'glycine, neutral, extended')
    write('alaalagly.xyz', peptide('AAG'), 'Ala-Ala-Gly, neutral, extended backbone, 30 atoms')
