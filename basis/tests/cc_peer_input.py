#!/usr/bin/env python3
"""Writes a psi4 input for a correlation-consistent reference energy, with the basis typed in from
the published files (not from korvid's tables): the file that the GBASIS word stands for, its
general contractions written out one function per shell, shells above f (H, He) or g left out.

Usage: cc_peer_input.py WORD CHARGE MULT 'SYM x y z' ['SYM x y z' ...] > input.dat
  coordinates in bohr; run with psi4 input.dat. Li, Be, Na and Mg take the original (rev0) sets,
  Al to Ar the (n+d) sets for CCx and ACCx words (the 6Z ones from nwchem-data's library).
  psi4 runs Cartesian (puream false) with s_tolerance 1e-10, so that it keeps near-dependent
  functions as korvid does when QMTTOL is small.
"""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'gen'))
import cc_basis  # noqa: E402

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'shared', 'data', 'basis')
L = 'SPDFGHI'


def source(src, word, z):
    cv = word.endswith('C')
    aug = word.startswith('A')
    lev = word[-2] if cv else word[-1]
    n = 'DTQ56'.index(lev) + 1
    if z <= 2:
        cv = False
    if z in (3, 4, 11, 12, 20):
        aug = False
    if cv:
        return src.json(('aug-' if aug else '') + 'cc-pCV%sZ' % cc_basis.LEVEL[n - 1])[str(z)]
    if 13 <= z <= 18:
        return src.plus_d(z, n, aug)
    if aug:
        return src.json('aug-cc-pV%sZ' % cc_basis.LEVEL[n - 1])[str(z)]
    return src.plain(z, n)


def gbs(el, z):
    lmax = 3 if z <= 2 else 4
    out = []
    for sh in el['electron_shells']:
        ams = sh['angular_momentum']
        for l in ams:
            if l > lmax:
                continue
            cols = [sh['coefficients'][ams.index(l)]] if len(ams) > 1 else sh['coefficients']
            for c in cols:
                nz = [i for i, x in enumerate(c) if float(x) != 0]
                out.append('%s %d 1.00' % (L[l], len(nz)))
                out += ['  %s %s' % (sh['exponents'][i], c[i]) for i in nz]
    return out


def main():
    word, charge, mult = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    atoms = [a.split() for a in sys.argv[4:]]
    src = cc_basis.Sources(DATA, '/usr/share/nwchem/libraries')
    lines = ['memory 2 gb', 'molecule {', '%d %d' % (charge, mult)]
    lines += ['%s %s %s %s' % tuple(a) for a in atoms]
    lines += ['units bohr', 'symmetry c1', 'no_reorient', 'no_com', '}', 'basis {', 'assign korvid', '[ korvid ]',
              'cartesian', '****']
    done = set()
    for a in atoms:
        sym = a[0]
        if sym in done:
            continue
        done.add(sym)
        z = cc_basis.SYMBOLS.index(sym) + 1
        lines += ['%s 0' % sym] + gbs(source(src, word, z), z) + ['****']
    lines += ['}', 'set {', 'scf_type pk', 'puream false', 'e_convergence 1e-12', 'd_convergence 1e-10', 's_tolerance 1e-10',
              'reference %s' % ('rhf' if mult == 1 else 'uhf'), 'maxiter 200', '}',
              "e, wfn = energy('scf', return_wfn=True)", "print_out('REFERENCE %.12f NBF %d\\n' % (e, wfn.nso()))"]
    print('\n'.join(lines))


if __name__ == '__main__':
    main()
