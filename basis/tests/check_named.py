#!/usr/bin/env python3
"""Compares the DZV, TZV, G3Large and polarization-consistent sets, as the entries build them,
with the published files they came from.

Usage: check_named.py DUMP_EXECUTABLE DATA_DIR
The sets typed from the library's own rows (DZV H, K, Ga; TZV H, Na, K, Sc and the p shells of
Li) have no file here; unit tests check them row by row. G3Large lines carry normalised
coefficients, which are compared in ratio. Exit 0 when all agree.
"""
import math
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), 'gen'))
import check_published as cp  # noqa: E402  (same folder)
import extract_basis as xb  # noqa: E402
import named_sets as ns  # noqa: E402

KIND = {1: (0,), 2: (1,), 3: (2,), 4: (3,), 5: (4,), 8: (0, 1)}
cp.KIND[5] = (4,)  # g shells
W = {0: 1.0, 1: 0.5, 2: 0.75, 3: 1.875, 4: 6.5625}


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


def one_contraction(pub, keep):
    """Published shells of one contraction each, angular momenta in keep."""
    return [s for s in pub['electron_shells'] if max(s['angular_momentum']) in keep]


def general(pub, lmax):
    """Published general contractions as one shell per contracted function (nonzero coefficients)."""
    out = []
    for s in pub['electron_shells']:
        (l,) = s['angular_momentum']
        if l > lmax:
            continue
        for col in s['coefficients']:
            keep = [(e, c) for e, c in zip(s['exponents'], col) if float(c) != 0.0]
            out.append({'angular_momentum': [l], 'exponents': [e for e, _ in keep],
                        'coefficients': [[c for _, c in keep]]})
    return out


def compare(built, pub, label):
    return cp.compare(built, pub, label)


def ratio_errors(built, pub, label):
    """G3Large: exponents as published, coefficients (primitive normalisation taken off) in the
    published ratios, shell by shell in order."""
    errors = []
    if len(built) != len(pub):
        return ['%s: %d shells built, %d published' % (label, len(built), len(pub))]
    for i, (b, p) in enumerate(zip(built, pub)):
        kinds = KIND[b['code']]
        if tuple(sorted(p['angular_momentum'])) != kinds or len(p['exponents']) != len(b['prims']):
            errors.append('%s: shell %d differs in kind or length' % (label, i + 1))
            continue
        for j, e in enumerate(p['exponents']):
            if not cp.close(b['prims'][j][0], e):
                errors.append('%s: shell %d exponent %r against %s' % (label, i + 1, b['prims'][j][0], e))
        for m, l in enumerate(kinds):
            a = [q[0] for q in b['prims']]
            got = [q[1 + l] * math.sqrt(math.pi ** 1.5 / (2 * x) ** 1.5 * W[l] / (2 * x) ** l) for q, x in
                   zip(b['prims'], a)]
            want = [float(c) for c in p['coefficients'][m]]
            for g, w in zip(got, want):
                if abs(g / got[0] - w / want[0]) > 1e-9 * abs(w / want[0]):
                    errors.append('%s: shell %d coefficient ratio %r against %r' % (label, i + 1, g / got[0],
                                                                                   w / want[0]))
    return errors


def main():
    dump, data = sys.argv[1], sys.argv[2]
    sets = parse(subprocess.run([dump], check=True, capture_output=True, text=True).stdout)
    errors = []
    sv, dz, b641 = cp.load(data, 'dunhay_SV'), cp.load(data, 'dunhay_DZ'), cp.load(data, 'binning_641')
    tz, mc = cp.load(data, 'dunhay_TZ'), cp.load(data, '6-311G')
    psi = ns.load_gbs(ns.PSI4_TZ2PF)
    g3 = xb.load_nwchem(ns.NWCHEM_G3L)
    seen = set()
    for (fam, z, v), shells in sorted(sets.items()):
        label = '%s Z=%d' % (fam, z)
        if fam == 'DZV':
            src = sv if 3 <= z <= 10 else dz if 13 <= z <= 17 else b641 if 32 <= z <= 36 else None
            if src:
                errors += compare(shells, src[str(z)]['electron_shells'], label)
                seen.add((fam, z))
        elif fam == 'TZV':
            if 5 <= z <= 10:
                errors += compare(shells, tz[str(z)]['electron_shells'], label)
            elif z == 3:  # the file holds lithium's s shells only
                errors += cp.compare([s for s in shells if s['code'] == 1], tz['3']['electron_shells'], label)
            elif z in (12, 18):
                errors += compare(shells, mc[str(z)]['electron_shells'], label)
            elif 13 <= z <= 17:
                errors += compare(shells, one_contraction(psi[str(z)], (0, 1)), label)
            else:
                continue
            seen.add((fam, z))
        elif fam == 'G3L':
            pub = g3[str(z)]['electron_shells']
            if z >= 19:  # the library keeps the diffuse L shell after the valence d shells
                pub = list(pub)
                li = [i for i, s in enumerate(pub) if s['angular_momentum'] == [0, 1]][0]
                sp = pub.pop(li)
                pub.insert([i for i, s in enumerate(pub) if s['angular_momentum'] == [2]][2] + 1, sp)
            errors += ratio_errors(shells, pub, label)
            seen.add((fam, z))
        elif fam in ('PC', 'APC'):
            lmax = 3 if z in (1, 2, 3, 4, 11, 12) else 4
            name = ('pc-%d' if fam == 'PC' else 'aug-pc-%d') % v
            pub = general(cp.load(data, name)[str(z)], lmax)
            errors += compare(shells, pub, '%s Z=%d' % (name, z))
            seen.add((fam, z, v))
    expected = 18 + 14 + 26 + 180  # DZV and TZV from files, every G3Large set, every PC/APC set
    if len(seen) != expected:
        errors.append('%d sets compared, %d expected' % (len(seen), expected))
    for e in errors:
        print(e)
    print('%d sets compared, %d mismatches' % (len(seen), len(errors)))
    return 1 if errors else 0


if __name__ == '__main__':
    sys.exit(main())
