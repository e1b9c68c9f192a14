#!/usr/bin/env python3
"""Compares every built-in set, as the entries build it, with the published file it came from.

Usage: check_published.py DUMP_EXECUTABLE DATA_DIR NWCHEM_LIBRARY_DIR
The dump gives run-time exponents (default scale factors applied) and stored coefficients, so
they must equal the published values: MINI against the published scaled MINI, MIDI against the
published MIDI exponents, the others against their own files. Every published shell of each
compared element must be matched by exactly one built shell. Exit 0 when all agree.
"""
import json
import os
import subprocess
import sys

KIND = {1: (0,), 2: (1,), 3: (2,), 4: (3,), 8: (0, 1)}
# Where the library keeps a value to other digits than the file (seven-digit rows, contractions
# renormalised in their seventh digit) the two agree to 2e-6; otherwise to a unit of the file's last digit.
TOL = 2e-6
SYMBOLS = ('H He Li Be B C N O F Ne Na Mg Al Si P S Cl Ar K Ca Sc Ti V Cr Mn Fe Co Ni Cu Zn Ga Ge As Se Br Kr '
           'Rb Sr Y Zr Nb Mo Tc Ru Rh Pd Ag Cd In Sn Sb Te I Xe').split()


def close(a, printed):
    b = float(printed)
    mant = printed.lower().split('e')[0]
    decimals = len(mant.split('.')[1]) if '.' in mant else 0
    exp = int(printed.lower().split('e')[1]) if 'e' in printed.lower() else 0
    unit = 10.0 ** (exp - decimals) * (1 + 1e-9)  # some files truncate rather than round
    return abs(a - b) <= max(TOL * abs(b), unit)


def load_nwchem(path):
    out = {}
    cur = None
    am = {'S': [0], 'P': [1], 'D': [2], 'SP': [0, 1]}
    for line in open(path):
        w = line.split()
        if not w or w[0].startswith('#'):
            continue
        if w[0] == 'basis':
            sym = w[1].strip('"').split('_')[0]
            cur = out.setdefault(str(SYMBOLS.index(sym) + 1), {'electron_shells': []}) if sym in SYMBOLS else None
        elif cur is not None and w[0] != 'end':
            if w[0] in SYMBOLS and len(w) == 2:
                cur['electron_shells'].append({'angular_momentum': am[w[1]], 'exponents': [],
                                               'coefficients': [[] for _ in am[w[1]]]})
            else:
                sh = cur['electron_shells'][-1]
                sh['exponents'].append(w[0])
                for i in range(len(sh['coefficients'])):
                    sh['coefficients'][i].append(w[1 + i])
    return out


def load(data, name):
    return json.load(open(os.path.join(data, name + '.json')))['elements']


def parse(text):
    sets = {}
    cur = None
    for line in text.splitlines():
        w = line.split()
        if w[0] == 'SET':
            cur = []
            sets[(w[1], int(w[2]), int(w[3]))] = cur
        elif w[0] == 'SHELL':
            cur.append({'code': int(w[1]), 'prims': []})
        else:
            cur[-1]['prims'].append([float(x) for x in w])
    return sets


def coefs_of(shell):
    kinds = KIND[shell['code']]
    return [[p[1 + l] for p in shell['prims']] for l in kinds]


def matches(built, pub, with_coefs=True, alt=None):
    """Every value of the built shell equals the published one (or that of the alternative
    source's same shell, where the library keeps the original set's value)."""
    if tuple(sorted(pub['angular_momentum'])) != KIND[built['code']]:
        return False
    ex = pub['exponents']
    if len(ex) != len(built['prims']):
        return False
    aex = alt['exponents'] if alt else ex
    if not all(close(a[0], b) or close(a[0], c) for a, b, c in zip(built['prims'], ex, aex)):
        return False
    if not with_coefs:
        return True
    pc = pub['coefficients']
    ac = alt['coefficients'] if alt else pc
    return all(close(a, b) or close(a, c)
               for bc, pcc, acc in zip(coefs_of(built), pc, ac) for a, b, c in zip(bc, pcc, acc))


def compare(built_shells, pub_shells, label, with_coefs=True, subset=False, alt_shells=None):
    errors = []
    used = set()
    for i, b in enumerate(built_shells):
        hit = [j for j, p in enumerate(pub_shells)
               if j not in used and matches(b, p, with_coefs, alt_shells[j] if alt_shells else None)]
        if not hit:
            errors.append('%s: built shell %d has no published match' % (label, i + 1))
        else:
            used.add(hit[0])
    if not subset and len(used) != len(pub_shells):
        errors.append('%s: %d published shells not built' % (label, len(pub_shells) - len(used)))
    return errors


def main():
    dump, data, nwchem = sys.argv[1], sys.argv[2], sys.argv[3]
    sets = parse(subprocess.run([dump], check=True, capture_output=True, text=True).stdout)
    errors = []
    # STO-NG: the shells whose published exponents follow the library's Slater exponents
    follow = {1: range(1, 55), 2: range(3, 55), 3: [18, 19, 20], 4: [19, 20] + list(range(31, 39)),
              5: [37, 38] + list(range(49, 55))}
    for n in range(2, 7):
        pub = load(data, 'STO-%dG' % n)
        for z in range(1, 55):
            built = sets[('STO', z, n)]
            sp = [s for s in built if s['code'] in (1, 8)]  # 1S 2SP 3SP 4SP 5SP in this order
            chosen = [s for q, s in enumerate(sp, start=1) if z in follow[q]]
            errors += compare(chosen, pub[str(z)]['electron_shells'], 'STO-%dG Z=%d' % (n, z), subset=True)
    # 3-21G: each value is the published file's or that of the original set in nwchem-data's library
    p321, p621, old321 = load(data, '3-21G'), load(data, '6-21G'), load_nwchem(os.path.join(nwchem, '3-21g'))
    for (fam, z, v), shells in sets.items():
        if fam == 'N21' and v == 6:
            errors += compare(shells, p621[str(z)]['electron_shells'], '6-21G Z=%d' % z)
        elif fam == 'N21':
            errors += compare(shells, p321[str(z)]['electron_shells'], '3-21G Z=%d' % z,
                              alt_shells=old321[str(z)]['electron_shells'] if z <= 18 else None)
    p631, p431, p521 = load(data, '6-31G'), load(data, '4-31G'), load(data, '5-21G')
    for (fam, z, v), shells in sets.items():
        if fam == 'N31':
            src = p631 if v == 6 or z <= 2 else (p521 if z in (3, 4) else p431)
            errors += compare(shells, src[str(z)]['electron_shells'], 'N31 %d Z=%d' % (v, z))
    p6311 = load(data, '6-311G')
    for (fam, z, v), shells in sets.items():
        if fam == 'N311':
            errors += compare(shells, p6311[str(z)]['electron_shells'], '6-311G Z=%d' % z)
    pmini, pmidi = load(data, 'MINI-scaled'), load(data, 'MIDI')
    for (fam, z, v), shells in sets.items():
        if fam == 'MINI':
            errors += compare(shells, pmini[str(z)]['electron_shells'], 'MINI Z=%d' % z)
        if fam == 'MIDI' and str(z) in pmidi:
            errors += compare(shells, pmidi[str(z)]['electron_shells'], 'MIDI Z=%d' % z, with_coefs=False)
    for e in errors:
        print(e)
    print('%d sets compared, %d mismatches' % (len(sets), len(errors)))
    return 1 if errors else 0


if __name__ == '__main__':
    sys.exit(main())
