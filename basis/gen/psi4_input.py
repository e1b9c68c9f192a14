#!/usr/bin/env python3
"""Writes a psi4 input whose basis is this program's own DZV, TZV, G3Large or (A)PCn set, for
the reference energies of the named-set decks.

Usage: psi4_input.py DUMP SET VARIANT GEOMETRY > job.in
  DUMP: the basis_dump_named executable of a build; SET: DZV, TZV, G3L, PC or APC; VARIANT: the
  level of PC/APC (0 otherwise); GEOMETRY: lines "Symbol x y z" in bohr.
Exponents are the run-time ones (hydrogen scale factors applied); coefficients are the stored
ones (G3Large: read off the shell table with the primitive normalisation taken off). psi4
renormalises each contraction as this program does. Run with `psi4 job.in`; the energy is
printed on the line starting REFERENCE.
"""
import math
import subprocess
import sys

SYM = 'H He Li Be B C N O F Ne Na Mg Al Si P S Cl Ar K Ca Sc Ti V Cr Mn Fe Co Ni Cu Zn Ga Ge As Se Br Kr'.split()
W = {0: 1.0, 1: 0.5, 2: 0.75, 3: 1.875, 4: 6.5625}
KINDS = {1: [0], 2: [1], 3: [2], 4: [3], 5: [4], 8: [0, 1]}
LETTER = {1: 'S', 2: 'P', 3: 'D', 4: 'F', 5: 'G', 8: 'SP'}


def main():
    dump, fam, var, geom = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    sets, cur = {}, None
    for line in subprocess.run([dump], capture_output=True, text=True, check=True).stdout.splitlines():
        w = line.split()
        if w[0] == 'SET':
            cur = sets.setdefault((w[1], int(w[2]), int(w[3])), [])
        elif w[0] == 'SHELL':
            cur.append((int(w[1]), []))
        else:
            cur[-1][1].append([float(x) for x in w])
    atoms = [l.split() for l in open(geom) if l.strip()]
    out = ['memory 2 gb', 'molecule {', '0 1'] + [' '.join(a) for a in atoms]
    out += ['units bohr', 'no_reorient', 'no_com', 'symmetry c1', '}', 'basis {', 'assign mine', '[ mine ]',
            'cartesian', '****']
    for el in sorted(set(a[0] for a in atoms), key=SYM.index):
        out.append('%s 0' % el)
        for code, prims in sets[(fam, SYM.index(el) + 1, var)]:
            out.append('%s %d 1.00' % (LETTER[code], len(prims)))
            for p in prims:
                cs = []
                for l in KINDS[code]:
                    c = p[1 + l]
                    if fam == 'G3L':
                        c *= math.sqrt(math.pi ** 1.5 / (2 * p[0]) ** 1.5 * W[l] / (2 * p[0]) ** l)
                    cs.append(repr(c))
                out.append('  %r %s' % (p[0], ' '.join(cs)))
        out.append('****')
    out += ['}', 'set {', '  scf_type pk', '  puream false', '  e_convergence 1e-12', '  d_convergence 1e-10',
            '  ints_tolerance 0.0', '}', "e = energy('scf')", "print_out('\\nREFERENCE %.12f\\n' % e)"]
    print('\n'.join(out))


if __name__ == '__main__':
    main()
