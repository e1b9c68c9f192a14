# Five-point central differences (step 1e-3 bohr) of psi4 1.3.2 ZAPT2 energies (detci,
# energy('zapt2'), reference rohf, scf_type pk, puream false, tight convergence) for a korvid deck
# whose $DATA cards carry their basis (C1 input, UNITS=BOHR, one atom per card followed by its
# shells). Usage: PYTHONPATH=/usr/lib/x86_64-linux-gnu python3 mp2pxj_zapt_psi4.py DECK MULT
#   FROZEN(0|1) atom:coord ...   (atoms from 1, coord x|y|z); prints E and each difference.
import re
import sys

import psi4


def parse(deck):
    lines = open(deck).read().split('\n')
    i = next(k for k, l in enumerate(lines) if l.strip().upper().startswith('$DATA'))
    atoms, k = [], i + 3  # title, group (C1 has no blank line)
    while not lines[k].strip().upper().startswith('$END'):
        parts = lines[k].split()
        if len(parts) == 5 and re.match(r'^[A-Z][a-z]?$', parts[0]):
            atoms.append([parts[0], [float(x) for x in parts[2:5]], []])
        elif parts and parts[0] in ('S', 'P', 'D', 'L'):
            n = int(parts[1])
            prims = [lines[k + 1 + q].split()[1:] for q in range(n)]
            atoms[-1][2].append((parts[0], prims))
            k += n
        k += 1
    return atoms


def basis_block(atoms):
    out, seen = [], set()
    for sym, _, shells in atoms:
        if sym in seen:
            continue
        seen.add(sym)
        out.append('%s 0' % sym)
        for kind, prims in shells:
            kind = 'SP' if kind == 'L' else kind
            out.append('%s %d 1.00' % (kind, len(prims)))
            out.extend('  ' + '  '.join(p) for p in prims)
        out.append('****')
    return '\n'.join(out)


def energy(atoms, mult, frozen):
    geo = '\n'.join('%s %.10f %.10f %.10f' % (s, *xyz) for s, xyz, _ in atoms)
    mol = psi4.geometry('0 %d\n%s\nunits bohr\nsymmetry c1\nno_reorient\nno_com\n' % (mult, geo))
    blk = basis_block(atoms)
    psi4.basis_helper(blk, name='deckbasis', key='BASIS', set_option=True)
    psi4.set_options({'reference': 'rohf', 'scf_type': 'pk', 'puream': False, 'e_convergence': 1e-12,
                      'd_convergence': 1e-10, 'r_convergence': 1e-10, 'freeze_core': bool(frozen)})
    return psi4.energy('zapt2', molecule=mol)


def main():
    deck, mult, frozen = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    psi4.core.be_quiet()
    psi4.set_memory('500 MB')
    atoms = parse(deck)
    print('E %.12f' % energy(atoms, mult, frozen), flush=True)
    h = 1e-3
    for spec in sys.argv[4:]:
        a, c = spec.split(':')
        a, c = int(a) - 1, 'xyz'.index(c)
        es = []
        for st in (h, -h, 2 * h, -2 * h):
            moved = [[s, list(xyz), sh] for s, xyz, sh in atoms]
            moved[a][1][c] += st
            es.append(energy(moved, mult, frozen))
        g = (8 * (es[0] - es[1]) - (es[2] - es[3])) / (12 * h)
        print('%s %.10f  energies %s' % (spec, g, ' '.join('%.12f' % e for e in es)), flush=True)


main()
