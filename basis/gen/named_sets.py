"""The DZV, TZV, G3Large and polarization-consistent tables, for extract_basis.py.

Sources: the published JSON files of the data folder, two library files of Debian packages read
at generation time (psi4-data's psi3-tz2pf.gbs, nwchem-data's g3mp2large), and the library's own
rows below for the sets that no file on this machine carries in the library's form.
"""
import os

import extract_basis as xb

PSI4_TZ2PF = '/usr/share/psi4/basis/psi3-tz2pf.gbs'
NWCHEM_G3L = os.path.join(xb.NWCHEM, 'g3mp2large')
CODE = {'s': 1, 'p': 2, 'd': 3, 'f': 4, 'g': 5, 'L': 8}
LETTER = {0: 's', 1: 'p', 2: 'd', 3: 'f', 4: 'g'}

# The library's own rows: one shell a line, "letter exponents [/ coefficients]"; a shell of one
# primitive has the coefficient 1.0. Exponents are those of scale factor 1.
OWN_ROWS = {
    ('DZV', 1): """
s 13.36 2.013 0.4538 / 0.032828 0.231204 0.817226
s 0.1233""",
    ('DZV', 19): """
s 31478.746764 4726.8876066 1075.4345353 303.39811023 98.327112831 33.636222177 / 0.0039838653994 0.030501759762 0.15073752622 0.51912939801 1.0366957005 0.76398963199
s 65.639209962 7.3162592218 2.8902580135 / -0.28242617106 1.691493586 1.2965331953
s 4.5459748965 0.70404124062 0.28266888959 / -0.0076343555273 0.02563571896 0.016606859208
s 0.02905816402
s 0.012111638157
p 361.22492154 84.670222166 26.469088236 9.2658077615 3.3423388293 / 0.020906479823 0.1504364174 0.55440061077 1.0409009991 0.67825341194
p 1.6354616 0.83196755 0.43684152 / 0.24090185 0.29942427 0.44607904
p 0.17983732
d 0.7968 2.558 10.07 / 0.423691 0.216293 0.048079""",
    ('DZV', 31): """
s 457600 68470 15590 4450 1472 541.3 214.8 88.81 / 0.00022088 0.0017224 0.0088661 0.035919 0.11446 0.28163 0.4481 0.29552
s 27.18 11.54 / 0.48025 1.1478
s 3.303
s 1.334
s 0.1947
s 0.07158
p 3274 765.4 241.6 89.39 36.36 15.6 / 0.0014743 0.01327 0.065384 0.22961 0.39929 0.43593
p 6.472 2.748 1.09 / 0.26105 0.48347 0.28721
p 0.2202
p 0.0613
d 59.66 17.1 6.03 2.171 0.6844 / 0.03196 0.16358 0.3672 0.45704 0.30477""",
    ('TZV', 1): """
s 33.64 5.058 1.147 / 0.025374 0.189684 0.852933
s 0.3211
s 0.1013""",
    ('TZV', 3): """
s 1783 267.1 60.07 16.78 5.403 1.906 0.2634 / 0.000824 0.006403 0.033239 0.126621 0.337749 0.575669 0.062311
s 0.7179
s 0.07716
s 0.02854
p 1.0254
p 0.2637
p 0.0678""",
    ('TZV', 11): """
s 36166.4 5372.58 1213.21 339.62 109.55 38.777 / 0.001032 0.008071 0.042129 0.169789 0.514621 0.379817
s 38.777 14.576 5.2699 / 0.374762 0.575769 0.112933
s 1.8278
s 0.6199
s 0.0572
s 0.024
p 144.645 33.907 10.629 3.8239 / 0.011485 0.082383 0.319658 0.701295
p 1.4443 0.5526 / 0.638506 0.425365
p 0.1887
p 0.0465
p 0.0163""",
    ('TZV', 19): """
s 150591 22629.6 5223.16 1498.06 495.165 180.792 / 0.00026 0.002 0.01015 0.04043 0.12732 0.29872
s 71.194 29.3723 / 0.41837 0.23705
s 8.68863
s 3.46382
s 0.811307
s 0.312555
s 0.035668
s 0.016517
p 867.259 205.254 65.8214 / 0.00234 0.0188 0.08668
p 24.5742 9.87704 4.11693 / 0.25041 0.42972 0.35117
p 1.55653
p 0.614068 0.228735 / 0.56842 0.32743""",
    ('TZV', 21): """
s 188961 28491.4 6572.43 1881.03 617.979 / 0.00025 0.00193 0.0098 0.0394 0.12532
s 225.127
s 88.5664
s 36.5819
s 11.0358
s 4.49063
s 1.12935
s 0.454613
s 0.188
s 0.077533
p 1113.82 266.244 86.5763 32.5934 / 0.00223 0.01764 0.08123 0.2404
p 13.219
p 5.58357
p 2.18594
p 0.895011
p 0.351975
p 0.137
p 0.053
d 23.24 6.143 2.007 0.6652 / 0.014363 0.078068 0.21756 0.3498
d 0.2021
d 0.0545""",
}


class Sh:
    """One shell: family code, exponents, coefficients of its angular part (s part of an L
    shell), p coefficients of an L shell."""

    def __init__(self, code, ex, c, cl=None):
        self.code, self.ex, self.c, self.cl = code, list(ex), list(c), list(cl) if cl else None


def own(family, z):
    out = []
    for line in OWN_ROWS[(family, z)].strip().split('\n'):
        letter, rest = line.split(None, 1)
        if '/' in rest:
            ex, c = rest.split('/')
            ex, c = ex.split(), c.split()
        else:
            ex, c = rest.split(), ['1.0']
        if len(ex) != len(c):
            raise SystemExit('row of %s Z=%d has %d exponents and %d coefficients' % (family, z, len(ex), len(c)))
        out.append(Sh(CODE[letter], [xb.lit(x) for x in ex], [xb.lit(x) for x in c]))
    return out


def from_published(el, keep=(0, 1, 2)):
    """Shells of a published element with one contraction each, in the published order."""
    out = []
    for s in xb.shells(el):
        am = sorted(s['angular_momentum'])
        if am == [0, 1]:
            out.append(Sh(8, [xb.lit(x) for x in s['exponents']], [xb.lit(x) for x in s['coefficients'][0]],
                          [xb.lit(x) for x in s['coefficients'][1]]))
            continue
        if len(am) != 1 or len(s['coefficients']) != 1:
            raise SystemExit('unexpected published shell %s' % am)
        if am[0] not in keep:
            continue
        out.append(Sh(am[0] + 1, [xb.lit(x) for x in s['exponents']], [xb.lit(x) for x in s['coefficients'][0]]))
    return out


def load_gbs(path):
    """Elements of a basis file in psi4's format (one contraction per shell)."""
    out = {}
    cur = None
    lines = [l.split() for l in open(path) if l.strip() and not l.startswith('!')]
    i = 0
    am = {'S': [0], 'P': [1], 'D': [2], 'F': [3], 'SP': [0, 1]}
    while i < len(lines):
        w = lines[i]
        i += 1
        if w[0] in ('****', 'cartesian', 'spherical'):
            cur = None
            continue
        if cur is None and len(w) == 2 and w[0] in xb.SYMBOLS:
            cur = out.setdefault(str(xb.SYMBOLS.index(w[0]) + 1), {'electron_shells': []})
            continue
        n = int(w[1])
        sh = {'angular_momentum': am[w[0]], 'exponents': [], 'coefficients': [[] for _ in am[w[0]]]}
        for r in lines[i:i + n]:
            sh['exponents'].append(r[0])
            for k in range(len(sh['coefficients'])):
                sh['coefficients'][k].append(r[1 + k])
        i += n
        cur['electron_shells'].append(sh)
    return out


def dzv_sets(data):
    sv, dz, b641 = xb.load(data, 'dunhay_SV'), xb.load(data, 'dunhay_DZ'), xb.load(data, 'binning_641')
    sets = [(1, 0, own('DZV', 1))]
    sets += [(z, 0, from_published(sv[str(z)])) for z in range(3, 11)]
    sets += [(z, 0, from_published(dz[str(z)])) for z in range(13, 18)]
    sets.append((19, 0, own('DZV', 19)))
    sets.append((31, 0, own('DZV', 31)))
    sets += [(z, 0, from_published(b641[str(z)])) for z in range(32, 37)]
    return sets


def tzv_sets(data):
    tz, mc = xb.load(data, 'dunhay_TZ'), xb.load(data, '6-311G')
    psi = load_gbs(PSI4_TZ2PF)
    sets = [(1, 0, own('TZV', 1)), (3, 0, own('TZV', 3))]
    sets += [(z, 0, from_published(tz[str(z)])) for z in range(5, 11)]
    sets.append((11, 0, own('TZV', 11)))
    sets.append((12, 0, from_published(mc['12'])))
    sets += [(z, 0, from_published(psi[str(z)], keep=(0, 1))) for z in range(13, 18)]
    sets.append((18, 0, from_published(mc['18'])))
    sets += [(19, 0, own('TZV', 19)), (21, 0, own('TZV', 21))]
    return sets


def g3l_sets():
    lib = xb.load_nwchem(NWCHEM_G3L)
    sets = []
    for z in list(range(1, 21)) + list(range(31, 37)):
        sh = from_published(lib[str(z)], keep=(0, 1, 2, 3))
        if z >= 19:
            # the diffuse L shell goes after the valence d shells (d3 d1 d1)
            li = [i for i, s in enumerate(sh) if s.code == 8]
            di = [i for i, s in enumerate(sh) if s.code == 3]
            if len(li) != 1 or len(di) != 6:
                raise SystemExit('unexpected G3Large layout for Z=%d' % z)
            diffuse = sh.pop(li[0])
            sh.insert(di[2], diffuse)
        sets.append((z, 0, sh))
    return sets


def general_to_shells(el, lmax):
    """Published general contractions as overlapping shells: each contracted function keeps its
    nonzero coefficients; angular momenta above lmax are left out."""
    out = []
    for s in xb.shells(el):
        (l,) = s['angular_momentum']
        if l > lmax:
            continue
        for col in s['coefficients']:
            keep = [(e, c) for e, c in zip(s['exponents'], col) if float(c) != 0.0]
            out.append(Sh(l + 1, [xb.lit(e) for e, _ in keep], [xb.lit(c) for _, c in keep]))
    return out


def pcn_sets(data):
    sets, aug = [], []
    for n in range(5):
        pc, apc = xb.load(data, 'pc-%d' % n), xb.load(data, 'aug-pc-%d' % n)
        for z in range(1, 19):
            # g is the highest angular momentum the library takes, and only B-Ne and Al-Ar keep
            # theirs: the h shells of pc-4 and the g shells of H, He, Li, Be, Na and Mg are left out
            lmax = 3 if z in (1, 2, 3, 4, 11, 12) else 4
            sh = general_to_shells(pc[str(z)], lmax)
            sets.append((z, n, sh))
            # the augmenting primitive of each angular momentum: the one aug-pc-n adds
            extra = []
            for s in xb.shells(apc[str(z)]):
                (l,) = s['angular_momentum']
                if l > lmax:
                    continue
                base = [p for p in xb.shells(pc[str(z)]) if p['angular_momentum'] == [l]][0]
                new = [e for e in s['exponents'] if e not in base['exponents']]
                if len(new) != 1 or s['exponents'][:-1] != base['exponents']:
                    raise SystemExit('aug-pc-%d Z=%d l=%d does not extend pc-%d by one primitive' % (n, z, l, n))
                for col in s['coefficients'][:-1]:
                    if col[-1] != s['coefficients'][-1][0] and float(col[-1]) != 0.0:
                        raise SystemExit('aug-pc-%d Z=%d l=%d mixes the new primitive into a contraction' % (n, z, l))
                extra.append(Sh(l + 1, [xb.lit(new[0])], ['1.0']))
            aug.append((z, n, extra))
    return sets, aug


def emit(family, sets, header='#include "basis/data/named.h"\n'):
    """sets: list of (z, variant, [Sh]); one group of arrays per set, then the set table."""
    out = [xb.HEADER, header, '\nnamespace korvid::basis_data {\n\nnamespace {\n\n']
    rows = []
    for z, v, sh in sets:
        tag = '%d_%d' % (z, v)
        ex, c, cl = [], [], []
        for s in sh:
            ex += s.ex
            c += s.c
            cl += s.cl if s.cl else ['0.0'] * len(s.ex)
        has_l = any(s.cl for s in sh)
        out.append('// Z=%d variant %d: %s\n' % (z, v, ' '.join('%s%d' % ('spdfg??L'[s.code - 1], len(s.ex))
                                                              for s in sh)))
        out.append('constexpr int code_%s[] = {%s};\n' % (tag, ', '.join(str(s.code) for s in sh)))
        out.append('constexpr int count_%s[] = {%s};\n' % (tag, ', '.join(str(len(s.ex)) for s in sh)))
        out.append('constexpr double ex_%s[] = {%s};\n' % (tag, ', '.join(ex)))
        out.append('constexpr double c_%s[] = {%s};\n' % (tag, ', '.join(c)))
        if has_l:
            out.append('constexpr double cl_%s[] = {%s};\n' % (tag, ', '.join(cl)))
        out.append('\n')
        rows.append('    {%d, %d, %d, %d, code_%s, count_%s, ex_%s, c_%s, %s},\n'
                    % (z, v, len(sh), len(ex), tag, tag, tag, tag, ('cl_' + tag) if has_l else 'nullptr'))
    out.append('}  // namespace\n\nconst NamedSet %s_sets[] = {\n' % family)
    out += rows
    out.append('};\nconst int %s_set_count = %d;\n\n}  // namespace korvid::basis_data\n' % (family, len(sets)))
    return ''.join(out)


def files(data):
    pcn, apcn = pcn_sets(data)
    return {
        'dzv.cpp': emit('dzv', dzv_sets(data)),
        'tzv.cpp': emit('tzv', tzv_sets(data)),
        'g3l.cpp': emit('g3l', g3l_sets()),
        'pcn.cpp': emit('pcn', pcn),
        'apcn.cpp': emit('apcn', apcn),
    }
