#!/usr/bin/env python3
"""Generates integrals/genr03_tables.cpp: the tables that drive the d-shell rotated-axis engine
for its fifteen classes 7 to 21 (one or more d shells with s, p and L partners).

One table per class feeds both sides of the class intermediates KI4, so the writer and the reader
cannot disagree:
  - the bra factors per bra pair and the layout of the bra sums (FQ08),
  - the KI4 blocks: which bra group, which ket monomial, which Hermite order,
  - the assembly terms: output word, KI4 word, coefficient, power of P and of Q.

Everything follows from one expansion. In the local frame (AB along z through the origin, C, D
and Q at y = Cy, D - C = (P, 0, Q)):
  (r-A)_z^a (r-B)_z^b = sum_i,j C(a,i) C(b,j) PAz^i PBz^j (r-P)_z^(a+b-i-j)
  (r-C)_x = (r-Q)_x + lambda P,  (r-D)_x = (r-Q)_x - kappa P   (likewise along z with Q)
  (r-P)^n exp(-zeta (r-P)^2) = sum_p n!/(p! 2^p (n-2p)!) h^(n-p) d^(n-2p)/dP^(n-2p) exp(...)
with h = 1/(2 zeta) (and g = 1/(2 eta) on the ket). The Hermite Coulomb value of the combined
index e = (bra index) + (ket index) is V_e = d^e/dQ^e of the Boys kernel, which carries the sign
(-1)^(bra order). A term key (kinds of the four components, i, j, pairs and order of the bra,
shifts I, J and pairs of the ket) names one KI4 block; its words are the components of e.

Usage: genr03_gen.py OUTPUT.cpp (the tables), genr03_gen.py --assembly OUTPUT.cpp (the straight-line
assembly, genr03_assembly.cpp), or genr03_gen.py --check (the tables against the printed figures)
"""
import sys
from math import comb, factorial

DEG = {"s": 0, "p": 1, "d": 2}
KIND_INDEX = {"s": 0, "p": 1, "d": 2}

# Components per shell type: (kind, exponents)
COMPS = {
    "s": [("s", (0, 0, 0))],
    "p": [("s", (0, 0, 0)), ("p", (1, 0, 0)), ("p", (0, 1, 0)), ("p", (0, 0, 1))],
    "d": [("d", (2, 0, 0)), ("d", (0, 2, 0)), ("d", (0, 0, 2)), ("d", (1, 1, 0)), ("d", (1, 0, 1)),
          ("d", (0, 1, 1))],
}

# class: engine shell types A B C D
CLASSES = {
    7: "sssd", 8: "sspd", 9: "spsd", 10: "ssdd", 11: "sppd", 12: "sdsd", 13: "ppsd", 14: "spdd",
    15: "sdpd", 16: "pppd", 17: "sddd", 18: "ppdd", 19: "pdpd", 20: "pddd", 21: "dddd",
}

# Bra groups (kind A, kind B, i, j, pairs, order) in the order the layouts keep them.
BRA_ORDER = {
    "ss": [("s", "s", 0, 0, 0, 0)],
    "sp": [("s", "s", 0, 0, 0, 0), ("s", "p", 0, 1, 0, 0), ("s", "p", 0, 0, 0, 1)],
    "sd": [("s", "d", 0, 0, 1, 0), ("s", "d", 0, 2, 0, 0), ("s", "d", 0, 1, 0, 1), ("s", "d", 0, 0, 0, 2)],
    "pp": [("s", "s", 0, 0, 0, 0), ("s", "p", 0, 1, 0, 0), ("p", "s", 1, 0, 0, 0), ("p", "p", 1, 1, 0, 0),
           ("p", "p", 0, 0, 1, 0), ("s", "p", 0, 0, 0, 1), ("p", "s", 0, 0, 0, 1), ("p", "p", 0, 1, 0, 1),
           ("p", "p", 1, 0, 0, 1), ("p", "p", 0, 0, 0, 2)],
    "pd": [("s", "d", 0, 0, 1, 0), ("s", "d", 0, 2, 0, 0), ("p", "d", 1, 2, 0, 0), ("p", "d", 1, 0, 1, 0),
           ("p", "d", 0, 1, 1, 0), ("s", "d", 0, 1, 0, 1), ("p", "d", 0, 2, 0, 1), ("p", "d", 0, 0, 1, 1),
           ("p", "d", 1, 1, 0, 1), ("s", "d", 0, 0, 0, 2), ("p", "d", 0, 1, 0, 2), ("p", "d", 1, 0, 0, 2),
           ("p", "d", 0, 0, 0, 3)],
}
# Groups whose bra sums are formed from two others (PAz = PBz + |AB|); in the highest ket orders
# their blocks lead their run.
COMBINED = {("p", "p", 1, 0, 0, 1), ("p", "d", 1, 1, 0, 1), ("p", "d", 1, 0, 0, 2)}


def hermite_components(n):
    if n == 2:
        return [(2, 0, 0), (0, 2, 0), (0, 0, 2), (1, 1, 0), (1, 0, 1), (0, 1, 1)]
    out = []
    for ex in range(n, -1, -1):
        for ey in range(n - ex, -1, -1):
            out.append((ex, ey, n - ex - ey))
    return out


COMP_INDEX = {n: {e: c for c, e in enumerate(hermite_components(n))} for n in range(9)}


def pair_factor(n, p):
    return factorial(n) // (factorial(p) * 2 ** p * factorial(n - 2 * p))


def hcoef(e, k):
    """Coefficient of the probabilists' Hermite polynomial He_e at x^(e-2k)."""
    return (-1) ** k * factorial(e) // (factorial(k) * factorial(e - 2 * k) * 2 ** k)


def pairs_split(n):
    """Every (p, h, factor) of the three axes of exponent triple n."""
    res = []
    for px in range(n[0] // 2 + 1):
        for py in range(n[1] // 2 + 1):
            for pz in range(n[2] // 2 + 1):
                h = (n[0] - 2 * px, n[1] - 2 * py, n[2] - 2 * pz)
                f = pair_factor(n[0], px) * pair_factor(n[1], py) * pair_factor(n[2], pz)
                res.append((px + py + pz, h, f))
    return res


def terms_of(ca, cb, cc, cd):
    """Terms of one output: (coefficient, P power, Q power, bra key, ket key, combined index)."""
    (ka, a), (kb, b), (kc, c), (kd, d) = ca, cb, cc, cd
    out = []
    for i in range(a[2] + 1):
        for j in range(b[2] + 1):
            fb = comb(a[2], i) * comb(b[2], j)
            n = (a[0] + b[0], a[1] + b[1], a[2] + b[2] - i - j)
            for p, h, fp in pairs_split(n):
                t = sum(h)
                bra = (ka, kb, i, j, p, t)
                sign = -1 if t % 2 else 1
                for u in range(c[0] + 1):
                    for v in range(d[0] + 1):
                        for u2 in range(c[2] + 1):
                            for v2 in range(d[2] + 1):
                                fk = comb(c[0], u) * comb(d[0], v) * comb(c[2], u2) * comb(d[2], v2)
                                m = (c[0] + d[0] - u - v, c[1] + d[1], c[2] + d[2] - u2 - v2)
                                for q, g, fq in pairs_split(m):
                                    ket = (kc, u + u2, v + v2, q)
                                    e = (h[0] + g[0], h[1] + g[1], h[2] + g[2])
                                    out.append((sign * fb * fp * fk * fq, u + v, u2 + v2, bra, ket, e))
    return out


def bra_sort_key(pair, bra):
    order = BRA_ORDER.get(pair)
    if order is not None:
        return (order.index(bra),)
    ka, kb, i, j, p, t = bra
    return (t, i, j)


def block_sort_key(cls, pair, tmax_ket, block):
    """Order of the blocks of one section: runs of ascending bra order; in a run the bra groups in
    their order, each with its ket monomials. The combined groups lead the runs of bra order 1 in
    the two highest ket orders (the highest only in class 13) and of bra order 2 in the highest;
    section 0 of class 13 runs over the ket monomials outside the bra groups."""
    bra, ket = block
    t, tau = bra[5], ket_order(ket)
    lead = False
    if bra in COMBINED:
        if t == 1:
            lead = tau >= tmax_ket - (0 if cls == 13 else 1)
        elif t == 2:
            lead = tau == tmax_ket
    if cls == 13 and t + tau == 0:
        return (0, ket_sort_key(ket), bra_sort_key(pair, bra))
    return (t, 0 if lead else 1, bra_sort_key(pair, bra), ket_sort_key(ket))


def ket_sort_key(ket):
    kc, I, J, q = ket
    return (DEG[kc], I, J)


def ket_order(ket):
    kc, I, J, q = ket
    return DEG[kc] + 2 - I - J - 2 * q


class ClassTable:
    def __init__(self, cls):
        self.cls = cls
        types = CLASSES[cls]
        self.types = types
        self.pair = types[0:2]
        self.L = sum(1 if t == "p" else DEG[t] for t in types)
        outputs = []
        for ia, ca in enumerate(COMPS[types[0]]):
            for ib, cb in enumerate(COMPS[types[1]]):
                for ic, cc in enumerate(COMPS[types[2]]):
                    for idd, cd in enumerate(COMPS[types[3]]):
                        word = 216 * ia + 36 * ib + 6 * ic + idd
                        outputs.append((word, terms_of(ca, cb, cc, cd)))
        self.outputs = outputs
        # Blocks per section.
        keys = {}
        for _, terms in outputs:
            for coef, pp, qp, bra, ket, e in terms:
                s = bra[5] + ket_order(ket)
                keys.setdefault(s, set()).add((bra, ket))
        self.sections = {}
        for s in sorted(keys):
            tmax_ket = DEG[types[2]] + 2 if types[2] != "p" else 3
            blocks = sorted(keys[s], key=lambda bk: block_sort_key(cls, self.pair, tmax_ket, bk))
            self.sections[s] = blocks
        self.nsec = max(self.sections) + 1
        self.block_index = {}
        for s, blocks in self.sections.items():
            for b, bk in enumerate(blocks):
                self.block_index[bk] = (s, b)
        # Assembly terms, merged per (word, KI4 word, P power, Q power).
        merged = {}
        for word, terms in outputs:
            for coef, pp, qp, bra, ket, e in terms:
                s, b = self.block_index[(bra, ket)]
                k = KI4_START[s] + len(hermite_components(s)) * b + COMP_INDEX[s][e]
                key = (word, k, pp, qp)
                merged[key] = merged.get(key, 0) + coef
        self.terms = sorted((w, k, c, pp, qp) for (w, k, pp, qp), c in merged.items() if c != 0)
        # Bra factors: weight kinds, i, j, power of h. Bra groups sharing one factor share sums.
        self.factors = []
        self.group_factor = {}
        brasorted = sorted({bk[0] for bk in self.block_index}, key=lambda b: bra_sort_key(self.pair, b))
        for bra in brasorted:
            ka, kb, i, j, p, t = bra
            f = (ka, kb, i, j, t + p)
            if f not in self.factors:
                self.factors.append(f)
            self.group_factor[bra] = self.factors.index(f)
        # Bra sums each Hermite value reads: (section, factor) with its highest shift.
        need = {}
        self.vjobs = []  # (factor, order n)
        for s, blocks in self.sections.items():
            for bra, ket in blocks:
                job = (self.group_factor[bra], s)
                if job not in self.vjobs:
                    self.vjobs.append(job)
        for f, n in self.vjobs:
            for e in hermite_components(n):
                for kx in range(e[0] // 2 + 1):
                    for ky in range(e[1] // 2 + 1):
                        for kz in range(e[2] // 2 + 1):
                            sec = n - kx - ky - kz
                            sh = e[2] - 2 * kz
                            need[(sec, f)] = max(need.get((sec, f), -1), sh)
        # Layout of the sums: section by section, factors in order, s + 1 doubles per group.
        self.fq = []  # (section, factor, offset, shifts)
        off = 0
        self.fq_offset = {}
        for sec in range(self.nsec):
            for f in range(len(self.factors)):
                if (sec, f) in need:
                    self.fq.append((sec, f, off, need[(sec, f)] + 1))
                    self.fq_offset[(sec, f)] = off
                    off += sec + 1
        self.fq_size = off
        # Ket monomials: (kind C, I, J, power of g).
        self.kets = []
        for s, blocks in self.sections.items():
            for bra, ket in blocks:
                if ket not in self.kets:
                    self.kets.append(ket)
        self.kets.sort(key=lambda k: (ket_order(k), ket_sort_key(k)))
        # KI4 blocks: (first word, Hermite job, ket monomial)
        self.blocks = []
        for s, blocks in self.sections.items():
            n = len(hermite_components(s))
            for b, (bra, ket) in enumerate(blocks):
                self.blocks.append((KI4_START[s] + n * b, self.vjobs.index((self.group_factor[bra], s)),
                                    self.kets.index(ket)))
        self.ki4_counts = [len(hermite_components(s)) * len(self.sections.get(s, [])) for s in range(self.nsec)]


KI4_START = [0, 25, 145, 481, 1001, 1631, 2135, 2471, 2615]


def emit(tables, path):
    lines = []
    w = lines.append
    w("// Generated by integrals/gen/genr03_gen.py; do not edit.")
    w("// Tables of the d-shell rotated-axis classes 7-21: bra factors, bra-sum layout, ket monomials,")
    w("// class-intermediate blocks and the local-frame assembly terms.")
    w('#include "integrals/genr03_tables.h"')
    w("")
    w("namespace korvid::g03 {")
    w("namespace {")
    for t in tables:
        c = t.cls
        w(f"// class {c} ({t.types[0:2]}|{t.types[2:4]})")
        w(f"constexpr Factor FAC{c}[] = {{" + ", ".join(
            f"{{{KIND_INDEX[a] * 3 + KIND_INDEX[b]}, {i}, {j}, {hp}}}" for a, b, i, j, hp in t.factors) + "};")
        w(f"constexpr SumGroup FQ{c}[] = {{" + ", ".join(f"{{{s}, {f}, {o}, {n}}}" for s, f, o, n in t.fq) + "};")
        w(f"constexpr KetMono KET{c}[] = {{" + ", ".join(
            f"{{{KIND_INDEX[k]}, {I}, {J}, {DEG[k] + 2 - I - J - q}}}" for k, I, J, q in t.kets) + "};")
        w(f"constexpr HermJob JOB{c}[] = {{" + ", ".join(
            f"{{{f}, {n}}}" for f, n in t.vjobs) + "};")
        w(f"constexpr Block BLK{c}[] = {{" + ", ".join(f"{{{a}, {b}, {k}}}" for a, b, k in t.blocks) + "};")
        w(f"constexpr int16_t FQOFF{c}[{t.nsec}][{len(t.factors)}] = {{" + ", ".join(
            "{" + ", ".join(str(t.fq_offset.get((s, f), -1)) for f in range(len(t.factors))) + "}"
            for s in range(t.nsec)) + "};")
        w(f"constexpr int16_t KI4N{c}[] = {{" + ", ".join(str(n) for n in t.ki4_counts) + "};")
        w(f"constexpr Term TERM{c}[] = {{")
        row = []
        for word, k, coef, pp, qp in t.terms:
            row.append(f"{{{word},{k},{coef},{pp * 5 + qp}}}")
            if len(row) == 8:
                w("    " + ",".join(row) + ",")
                row = []
        if row:
            w("    " + ",".join(row) + ",")
        w("};")
    w("}  // namespace")
    w("")
    w("const ClassTable CLASS_TABLES[15] = {")
    for t in tables:
        c = t.cls
        w(f"    {{{c}, {t.L}, {t.nsec}, {len(t.factors)}, {t.fq_size}, FAC{c}, {len(t.fq)}, FQ{c}, "
          f"{len(t.kets)}, KET{c}, {len(t.vjobs)}, JOB{c}, {len(t.blocks)}, BLK{c}, &FQOFF{c}[0][0], KI4N{c}, "
          f"{len(t.terms)}, TERM{c}}},")
    w("};")
    w("")
    w("}  // namespace korvid::g03")
    with open(path, "w") as fh:
        fh.write("\n".join(lines) + "\n")


# Figures the tables must reproduce: KI4 doubles per section of every class, the runs of bra
# orders of classes 7 to 18 (section, bra order, first and last KI4 double), whole outputs
# (word: {(KI4 double, P power, Q power): coefficient}) and term counts.
KI4_COUNTS = {
    7: [2, 3, 6], 8: [5, 12, 18, 10], 9: [4, 12, 18, 10], 10: [5, 12, 24, 20, 15], 11: [10, 39, 60, 50, 15],
    12: [4, 12, 30, 20, 15], 13: [10, 39, 66, 50, 15], 14: [10, 39, 72, 80, 60, 21], 15: [10, 39, 90, 90, 60, 21],
    16: [25, 120, 216, 210, 105, 21], 17: [10, 39, 102, 120, 120, 63, 28], 18: [25, 120, 246, 300, 255, 126, 28],
    19: [25, 120, 276, 340, 255, 126, 28], 20: [25, 120, 306, 430, 435, 294, 140, 36],
    21: [25, 120, 336, 520, 630, 504, 336, 144, 45]}
RUNS = {
    7: "0:0:0-1 1:0:25-27 2:0:145-150",
    8: "0:0:0-4 1:0:25-36 2:0:145-162 3:0:481-490",
    9: "0:0:0-3 1:0:25-30 1:1:31-36 2:0:145-156 2:1:157-162 3:1:481-490",
    10: "0:0:0-4 1:0:25-36 2:0:145-168 3:0:481-500 4:0:1001-1015",
    11: "0:0:0-9 1:0:25-48 1:1:49-63 2:0:145-180 2:1:181-204 3:0:481-500 3:1:501-530 4:1:1001-1015",
    12: "0:0:0-3 1:0:25-30 1:1:31-36 2:0:145-156 2:1:157-162 2:2:163-174 3:1:481-490 3:2:491-500 4:2:1001-1015",
    13: "0:0:0-9 1:0:25-39 1:1:40-63 2:0:145-174 2:1:175-198 2:2:199-210 3:1:481-520 3:2:521-530 4:2:1001-1015",
    14: "0:0:0-9 1:0:25-48 1:1:49-63 2:0:145-192 2:1:193-216 3:0:481-520 3:1:521-560 4:0:1001-1030 4:1:1031-1060 "
        "5:1:1631-1651",
    15: "0:0:0-9 1:0:25-48 1:1:49-63 2:0:145-180 2:1:181-204 2:2:205-234 3:0:481-500 3:1:501-530 3:2:531-570 "
        "4:1:1001-1015 4:2:1016-1060 5:2:1631-1651",
    16: "0:0:0-24 1:0:25-84 1:1:85-144 2:0:145-234 2:1:235-330 2:2:331-360 3:0:481-530 3:1:531-650 3:2:651-690 "
        "4:1:1001-1060 4:2:1061-1105 5:2:1631-1651",
    17: "0:0:0-9 1:0:25-48 1:1:49-63 2:0:145-192 2:1:193-216 2:2:217-246 3:0:481-520 3:1:521-560 3:2:561-600 "
        "4:0:1001-1030 4:1:1031-1060 4:2:1061-1120 5:1:1631-1651 5:2:1652-1693 6:2:2135-2162",
    18: "0:0:0-24 1:0:25-84 1:1:85-144 2:0:145-264 2:1:265-360 2:2:361-390 3:0:481-580 3:1:581-740 3:2:741-780 "
        "4:0:1001-1075",
}
OUTPUTS = {
    7: {0: {(0, 0, 0): 1, (145, 0, 0): 1, (25, 1, 0): 2, (1, 2, 0): 1}, 1: {(0, 0, 0): 1, (146, 0, 0): 1},
        2: {(0, 0, 0): 1, (147, 0, 0): 1, (27, 0, 1): 2, (1, 0, 2): 1}, 3: {(148, 0, 0): 1, (26, 1, 0): 1},
        4: {(149, 0, 0): 1, (27, 1, 0): 1, (25, 0, 1): 1, (1, 1, 1): 1}, 5: {(150, 0, 0): 1, (26, 0, 1): 1}},
    8: {6: {(28, 0, 0): 3, (481, 0, 0): 1, (2, 1, 0): 2, (3, 1, 0): 1, (151, 1, 0): 2, (157, 1, 0): 1,
            (31, 2, 0): 1, (34, 2, 0): 2, (4, 3, 0): 1},
        22: {(28, 0, 0): 1, (486, 0, 0): 1, (2, 1, 0): 1, (153, 1, 0): 1, (155, 0, 1): 1, (161, 0, 1): 1,
             (33, 1, 1): 1, (36, 1, 1): 1, (34, 0, 2): 1, (4, 1, 2): 1}},
    9: {108: {(2, 0, 0): 1, (33, 0, 0): -1, (151, 0, 0): 1, (483, 0, 0): -1, (28, 1, 0): 2, (161, 1, 0): -2,
              (3, 2, 0): 1, (36, 2, 0): -1},
        36: {(31, 0, 0): -1, (481, 0, 0): -1, (157, 1, 0): -2, (34, 2, 0): -1}},
    21: {7: {(0, 0, 0): 9, (146, 0, 0): 18, (361, 0, 0): 18, (1011, 0, 0): 3, (1199, 0, 0): 36, (1556, 0, 0): 3,
             (2145, 0, 0): 6, (2362, 0, 0): 6, (2625, 0, 0): 1}},
}
# Constant part only (P = Q = 0) of some outputs.
CONSTANT = {21: {864: {100: -9, 365: 9, 621: -18, 951: -3, 1198: 18, 1558: 3, 1652: -3, 1967: -6, 2137: 3,
                       2361: 6, 2507: -1, 2617: 1}}}
TERMS_PER_OUTPUT = {21: {532: 384, 504: 256, 1295: 99, 115: 6, 0: 48, 14: 48}}
TERM_TOTALS = {20: 27454, 21: 72689}


def runs_of(t):
    out = []
    for s, blocks in t.sections.items():
        n = len(hermite_components(s))
        b = 0
        while b < len(blocks):
            e = b
            while e + 1 < len(blocks) and blocks[e + 1][0][5] == blocks[b][0][5]:
                e += 1
            out.append("%d:%d:%d-%d" % (s, blocks[b][0][5], KI4_START[s] + n * b, KI4_START[s] + n * (e + 1) - 1))
            b = e + 1
    return out


def check(tables):
    bad = []
    by = {t.cls: t for t in tables}
    for c, want in KI4_COUNTS.items():
        if by[c].ki4_counts != want:
            bad.append("class %d KI4 doubles per section %s, not %s" % (c, by[c].ki4_counts, want))
    for c, want in RUNS.items():
        got = runs_of(by[c])
        for r in want.split():
            if r not in got:
                bad.append("class %d run %s missing (runs %s)" % (c, r, " ".join(got)))
    for c, outs in OUTPUTS.items():
        for w, want in outs.items():
            got = {(k, pp, qp): co for ww, k, co, pp, qp in by[c].terms if ww == w}
            if got != want:
                bad.append("class %d output %d: %s, not %s" % (c, w, sorted(got.items()), sorted(want.items())))
    for c, outs in CONSTANT.items():
        for w, want in outs.items():
            got = {k: co for ww, k, co, pp, qp in by[c].terms if ww == w and pp == 0 and qp == 0}
            if got != want:
                bad.append("class %d output %d constant part %s, not %s" % (c, w, sorted(got.items()), sorted(want.items())))
    for c, outs in TERMS_PER_OUTPUT.items():
        for w, n in outs.items():
            got = sum(1 for x in by[c].terms if x[0] == w)
            if got != n:
                bad.append("class %d output %d has %d terms, not %d" % (c, w, got, n))
    for c, n in TERM_TOTALS.items():
        if len(by[c].terms) != n:
            bad.append("class %d has %d terms, not %d" % (c, len(by[c].terms), n))
    for c in FACTORED:
        if Factoring(by[c]).terms() != by[c].terms:
            bad.append("class %d: the two assembly stages do not give the class's terms" % c)
    # Class 13: the combined group's block with monomial g in section 1 is doubles 58-60.
    t13 = by[13]
    s, b = t13.block_index[(("p", "p", 1, 0, 0, 1), ("s", 0, 0, 1))]
    if (s, KI4_START[s] + 3 * b) != (1, 58):
        bad.append("class 13 combined group block at section %d double %d, not 1, 58" % (s, KI4_START[s] + 3 * b))
    return bad


# Classes whose assembly is written as straight-line code over the merged terms. The larger classes
# are assembled in two stages instead (FACTORED): each output's terms are the products of the terms of
# its bra components (integers) and of its ket components (polynomials in P and Q), so the bra stage
# is summed once per (ket monomial, Hermite index of the ket) for all ket components, and the ket
# stage is a sparse matrix applied to all bra components at once. Below class 17 the ket stage's
# per-entry work costs more than the terms it saves.
STRAIGHT = range(7, 17)
FACTORED = range(17, 22)


def bra_terms(ca, cb):
    """The bra part of terms_of: {(bra key, Hermite index h): coefficient}, sign included."""
    (ka, a), (kb, b) = ca, cb
    out = {}
    for i in range(a[2] + 1):
        for j in range(b[2] + 1):
            fb = comb(a[2], i) * comb(b[2], j)
            n = (a[0] + b[0], a[1] + b[1], a[2] + b[2] - i - j)
            for p, h, fp in pairs_split(n):
                t = sum(h)
                key = ((ka, kb, i, j, p, t), h)
                out[key] = out.get(key, 0) + (-1 if t % 2 else 1) * fb * fp
    return {x: c for x, c in out.items() if c}


def ket_terms(cc, cd):
    """The ket part of terms_of: {(ket key, Hermite index g): {5 (P power) + (Q power): coefficient}}."""
    (kc, c), (kd, d) = cc, cd
    out = {}
    for u in range(c[0] + 1):
        for v in range(d[0] + 1):
            for u2 in range(c[2] + 1):
                for v2 in range(d[2] + 1):
                    fk = comb(c[0], u) * comb(d[0], v) * comb(c[2], u2) * comb(d[2], v2)
                    m = (c[0] + d[0] - u - v, c[1] + d[1], c[2] + d[2] - u2 - v2)
                    for q, g, fq in pairs_split(m):
                        poly = out.setdefault(((kc, u + u2, v + v2, q), g), {})
                        pq = (u + v) * 5 + u2 + v2
                        poly[pq] = poly.get(pq, 0) + fk * fq
    res = {}
    for x, poly in out.items():
        poly = {pq: c for pq, c in poly.items() if c}
        if poly:
            res[x] = poly
    return res


class Factoring:
    """Two-stage assembly of one class. Bra components ab (word 216 a + 36 b), ket components cd
    (word 6 c + d), ket columns j = (ket monomial, Hermite index g). Stage one:
    y[nab j + ab] = sum of its (KI4 word, integer coefficient) terms; stage two:
    blk[ab, cd] = sum over the entries (cd, j) of m(P, Q) y[nab j + ab]."""

    def __init__(self, t):
        ty = t.types
        self.ab = [(216 * ia + 36 * ib, bra_terms(ca, cb)) for ia, ca in enumerate(COMPS[ty[0]])
                   for ib, cb in enumerate(COMPS[ty[1]])]
        self.cd = [(6 * ic + idd, ket_terms(cc, cd)) for ic, cc in enumerate(COMPS[ty[2]])
                   for idd, cd in enumerate(COMPS[ty[3]])]
        cols = sorted({x for _, kt in self.cd for x in kt}, key=lambda x: (t.kets.index(x[0]), sum(x[1]), x[1]))
        self.cols = cols
        col = {x: n for n, x in enumerate(cols)}
        self.y = []  # per (j, ab): [(KI4 word, coefficient)]
        for ket, g in cols:
            for _, bt in self.ab:
                m = {}
                for (bra, h), c in bt.items():
                    s, b = t.block_index[(bra, ket)]
                    e = (h[0] + g[0], h[1] + g[1], h[2] + g[2])
                    k = KI4_START[s] + len(hermite_components(s)) * b + COMP_INDEX[s][e]
                    m[k] = m.get(k, 0) + c
                self.y.append(sorted((k, c) for k, c in m.items() if c))
        self.entries = []  # (cd, j, [(coefficient, pq)])
        for n, (_, kt) in enumerate(self.cd):
            for x in sorted(kt, key=lambda x: col[x]):
                self.entries.append((n, col[x], sorted((c, pq) for pq, c in kt[x].items())))

    def terms(self):
        """The merged terms both stages make together, as ClassTable.terms has them."""
        nab = len(self.ab)
        out = {}
        for n, j, poly in self.entries:
            for a, (wab, _) in enumerate(self.ab):
                for k, c in self.y[nab * j + a]:
                    for cp, pq in poly:
                        key = (wab + self.cd[n][0], k, pq // 5, pq % 5)
                        out[key] = out.get(key, 0) + c * cp
        return sorted((w, k, c, pp, qp) for (w, k, pp, qp), c in out.items() if c)


def chains(terms, fmt, n=None):
    """The sum of one output word's run in the term table's own order of operations: four partial
    sums taking the terms in turn over whole groups of four, the rest on the first, then
    (s0 + s1) + (s2 + s3). terms: (slot in the run, expression); n: the length of the whole run
    when terms leave some out (default: up to the last slot given)."""
    if n is None:
        n = max(j for j, _ in terms) + 1
    whole = n - n % 4
    part = [[], [], [], []]
    for j, e in terms:
        part[j % 4 if j < whole else 0].append(fmt(e))

    def chain(xs):
        out = xs[0]
        for x in xs[1:]:
            out = "(%s + %s)" % (out, x)
        return out
    s = [chain(xs) if xs else None for xs in part]
    if whole == 0 or not (s[1] or s[2] or s[3]):
        return s[0] or "0.0"
    z = [x or "0.0" for x in s]
    return "(%s + %s) + (%s + %s)" % tuple(z)


def shared_sums(ys, fmt, out=lambda i: f"y[{i}]", typ="double", zero="0.0"):
    """Statements setting out(i) (default y[i]) to the sum of the terms ys[i] taken left to right,
    each partial sum that begins more than one of the sums formed once (a prefix tree of the term
    lists, walked depth first; a lone first term of coefficient one is read again instead): every y
    gets the very operations of its own left-to-right chain. typ: the type of the partial sums."""
    root = {}  # term -> [children, indices of the sums ending here]
    lines = []
    for i, ts in enumerate(ys):
        if not ts:
            lines.append(f"{out(i)} = {zero};")
            continue
        d = root
        for x in ts:
            node = d.setdefault(x, [{}, []])
            d = node[0]
        node[1].append(i)
    names = [0]

    def visit(d, parent):
        for x, (children, ends) in d.items():
            expr = fmt(x) if parent is None else f"{parent} + {fmt(x)}"
            if ends and not children:
                lines.append("".join(f"{out(i)} = " for i in ends) + expr + ";")
                continue
            if (len(children) > 1 or ends) and not (parent is None and x[1] == 1):
                name = f"s{names[0]}"
                names[0] += 1
                lines.append(f"const {typ} {name} = {expr};")
                if ends:
                    lines.append("".join(f"{out(i)} = " for i in ends) + name + ";")
                expr = name
            visit(children, expr)
    visit(root, None)
    return lines


class Lanes:
    """The bra stage of a class for a quartet with one ket primitive pair, ket monomials in vector
    lanes. The ket monomials of one ket order go in groups of four (then two; a last one alone): the
    columns (m, g) of a group's monomials m have, for every bra component, the same terms (bra group,
    Hermite index, coefficient) in the same order, so one vector chain forms the column values of
    all the group's monomials. Their intermediates are laid out lane-innermost in a buffer kl: per
    group and block of its first monomial, one vector per Hermite component (lane i the KI4 word of
    monomial i). The fold fills them (ket monomial times Hermite value; KI4 for one ket pair holds
    0 + that) and the stage stores each lane's values into its own column."""

    def __init__(self, t, f):
        nab = len(f.ab)
        col = {x: n for n, x in enumerate(f.cols)}
        by_order = {}
        for m, ket in enumerate(t.kets):
            by_order.setdefault(ket_order(ket), []).append(m)
        self.groups = []  # ket monomial indices, 4 or 2 of them
        alone = []
        for o in sorted(by_order):
            ms = by_order[o]
            while len(ms) >= 4:
                self.groups.append(ms[:4])
                ms = ms[4:]
            if len(ms) >= 2:
                self.groups.append(ms[:2])
                ms = ms[2:]
            alone += ms
        self.groups.sort(key=lambda g: -len(g))  # the groups of four first: their vectors aligned
        # Buffer offsets (doubles) of each group's vectors per block of its first monomial.
        self.fold = []  # (job, offset, group)
        self.where = []  # per group: KI4 word of the first monomial -> buffer offset
        off = 0
        for gi, ms in enumerate(self.groups):
            L = len(ms)
            where = {}
            for s, blocks in t.sections.items():
                nc = len(hermite_components(s))
                for b, (bra, ket) in enumerate(blocks):
                    if ket != t.kets[ms[0]]:
                        continue
                    for m in ms[1:]:
                        assert (bra, t.kets[m]) in t.block_index
                    self.fold.append((t.vjobs.index((t.group_factor[bra], s)), off, gi))
                    for c in range(nc):
                        where[KI4_START[s] + nc * b + c] = off + L * c
                    off += L * nc
            self.where.append(where)
        self.size = off
        # The columns of each group (per Hermite index g of the ket, the columns of its monomials)
        # and the columns left to the scalar form.
        self.vcols = []  # (group, [column of each monomial])
        grouped = set()
        for gi, ms in enumerate(self.groups):
            gs = [g for (ket, g) in f.cols if ket == t.kets[ms[0]]]
            for g in gs:
                js = [col[(t.kets[m], g)] for m in ms]
                self.vcols.append((gi, js))
                grouped.update(js)
        self.alone = [j for j in range(len(f.cols)) if j not in grouped]
        # Every lane's chain has the lead monomial's terms (bra group, Hermite index, coefficient).
        key = {}
        for s, blocks in t.sections.items():
            nc = len(hermite_components(s))
            for b, (bra, ket) in enumerate(blocks):
                for c, e in enumerate(hermite_components(s)):
                    key[KI4_START[s] + nc * b + c] = (bra, e)
        for gi, js in self.vcols:
            g = f.cols[js[0]][1]
            for a in range(nab):
                lead = [(key[k][0], tuple(x - y for x, y in zip(key[k][1], g)), c) for k, c in f.y[nab * js[0] + a]]
                for j in js[1:]:
                    other = [(key[k][0], tuple(x - y for x, y in zip(key[k][1], g)), c) for k, c in f.y[nab * j + a]]
                    assert other == lead, (t.cls, gi, j, a)


LANE_HELPERS = """using V4 = double __attribute__((vector_size(32)));
using V2 = double __attribute__((vector_size(16)));
using V4u = double __attribute__((vector_size(32), aligned(8), may_alias));
using V2u = double __attribute__((vector_size(16), aligned(8), may_alias));

// Lane i of a, b, c, d (four neighbouring bra components) into p_i, lane i of a, b into p_i, and
// for two lanes likewise.
[[gnu::always_inline, gnu::target("avx2")]] inline void st44(double* p0, double* p1, double* p2, double* p3, V4 a, V4 b,
                                                             V4 c, V4 d) {
    const V4 t0 = __builtin_shufflevector(a, b, 0, 4, 2, 6), t1 = __builtin_shufflevector(a, b, 1, 5, 3, 7);
    const V4 t2 = __builtin_shufflevector(c, d, 0, 4, 2, 6), t3 = __builtin_shufflevector(c, d, 1, 5, 3, 7);
    *reinterpret_cast<V4u*>(p0) = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    *reinterpret_cast<V4u*>(p1) = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    *reinterpret_cast<V4u*>(p2) = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    *reinterpret_cast<V4u*>(p3) = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}
[[gnu::always_inline, gnu::target("avx2")]] inline void st42(double* p0, double* p1, double* p2, double* p3, V4 a, V4 b) {
    const V4 lo = __builtin_shufflevector(a, b, 0, 4, 2, 6), hi = __builtin_shufflevector(a, b, 1, 5, 3, 7);
    *reinterpret_cast<V2u*>(p0) = __builtin_shufflevector(lo, lo, 0, 1);
    *reinterpret_cast<V2u*>(p1) = __builtin_shufflevector(hi, hi, 0, 1);
    *reinterpret_cast<V2u*>(p2) = __builtin_shufflevector(lo, lo, 2, 3);
    *reinterpret_cast<V2u*>(p3) = __builtin_shufflevector(hi, hi, 2, 3);
}
[[gnu::always_inline, gnu::target("avx2")]] inline void st22(double* p0, double* p1, V2 a, V2 b) {
    *reinterpret_cast<V2u*>(p0) = __builtin_shufflevector(a, b, 0, 2);
    *reinterpret_cast<V2u*>(p1) = __builtin_shufflevector(a, b, 1, 3);
}

// One ket-stage entry for N vectors of four bra components: a[i] += x (y[4 i .. 4 i + 3]); the
// entry of the constant polynomial 1 adds y itself (1 times y is y).
template <int N>
[[gnu::always_inline, gnu::target("avx2")]] inline void acc(V4* a, double x, const double* y) {
    const V4 x4 = {x, x, x, x};
#pragma GCC unroll 16
    for (int i = 0; i < N; ++i) a[i] += x4 * *reinterpret_cast<const V4u*>(y + 4 * i);
}
template <int N>
[[gnu::always_inline, gnu::target("avx2")]] inline void acc1(V4* a, const double* y) {
#pragma GCC unroll 16
    for (int i = 0; i < N; ++i) a[i] += *reinterpret_cast<const V4u*>(y + 4 * i);
}"""


# The classes whose ket stage (for a quartet with no zero polynomial) is also written as
# straight-line code, those whose bra components fill whole vectors of four: the entries in table
# order, each polynomial by its index among the distinct ones in order of first use (KetPlan's
# order, which the engine checks against KPE), the entries of the constant polynomial 1 without
# their product.
KET_STRAIGHT = (18, 19, 20, 21)


def ket_polys(f):
    """Per entry, the index of its polynomial among the distinct ones in order of first use."""
    polys, pe = [], []
    for n, j, poly in f.entries:
        key = tuple(poly)
        if key not in polys:
            polys.append(key)
        pe.append(polys.index(key))
    return pe


def ab_word(nab, ab):
    nb = 6 if nab % 6 == 0 else 4
    return 216 * (ab // nb) + 36 * (ab % nb)


def emit_ket_stage(t, f, w):
    c = t.cls
    nab = len(f.ab)
    assert nab % 4 == 0 and len(f.cd) % 2 == 0
    n4 = nab // 4
    pe = ket_polys(f)
    by_cd = {}
    for i, (n, j, poly) in enumerate(f.entries):
        by_cd.setdefault(n, []).append((j, pe[i], poly))
    w("")
    w(f'[[gnu::target("avx2")]] void ket_stage{c}(const double* y, const double* m, double* blk) {{')
    for cd in range(0, len(f.cd), 2):
        assert f.cd[cd + 1][0] == f.cd[cd][0] + 1
        w("    {")
        w(f"        V4 a[{n4}] = {{}}, b[{n4}] = {{}};")
        for arr, x in (("a", cd), ("b", cd + 1)):
            for j, d, poly in by_cd.get(x, []):
                if poly == [(1, 0)]:
                    w(f"        acc1<{n4}>({arr}, y + {nab * j});")
                else:
                    w(f"        acc<{n4}>({arr}, m[{d}], y + {nab * j});")
        o = f.cd[cd][0]
        for a in range(n4):
            ps = ", ".join(f"blk + {o + ab_word(nab, 4 * a + i)}" for i in range(4))
            w(f"        st42({ps}, a[{a}], b[{a}]);")
        w("    }")
    w("}")
    w(f"constexpr uint8_t KPE{c}[] = {{" + ", ".join(str(d) for d in pe) + "};")


# The classes whose bra stage also has the form with ket monomials in lanes (the two-stage
# classes): for a quartet of one ket pair the engine then forms in KI4 only the blocks of the
# monomials in no lane group, which pays for the lane fold.
LANE_CLASSES = (17, 18, 19, 20, 21)


def emit_lanes(t, f, w):
    """The bra stage of class t with ket monomials in lanes (Lanes) and its fold table."""
    c = t.cls
    nab = len(f.ab)
    ln = Lanes(t, f)

    def fmt_y(x):
        return "k[%d]" % x[0] if x[1] == 1 else "%d.0 * k[%d]" % (x[1], x[0])

    def columns(js, L, fmt_v):
        """The columns js (L of them) one lane each: the chains of the first column's terms, as
        vectors read by fmt_v, each lane stored into its own column."""
        w("    {")
        w(f"        V{L} Y[{nab}];")
        ys = [f.y[nab * js[0] + a] for a in range(nab)]
        for line in shared_sums(ys, fmt_v, out=lambda i: f"Y[{i}]", typ=f"V{L}", zero=f"V{L}{{}}"):
            w("        " + line)
        p = lambda a: ", ".join(f"y + {nab * j + a}" for j in js)
        if L == 4:
            for a in range(0, nab - 3, 4):
                w(f"        st44({p(a)}, Y[{a}], Y[{a + 1}], Y[{a + 2}], Y[{a + 3}]);")
            if nab % 4:
                a = nab - 2
                w(f"        st42({p(a)}, Y[{a}], Y[{a + 1}]);")
        else:
            for a in range(0, nab, 2):
                w(f"        st22({p(a)}, Y[{a}], Y[{a + 1}]);")
        w("    }")

    # The columns left alone whose Hermite indices g differ by (0, -1, 1) from one to the next (a
    # row of the ket order's components) and whose every term reads neighbouring KI4 words in
    # them (not where a term's section orders its components otherwise): four (or two) of them go
    # in the lanes of one vector read straight from KI4.
    rows = {}
    for j in ln.alone:
        ket, g = f.cols[j]
        rows.setdefault((t.kets.index(ket), g[0]), []).append(j)
    runs, single = [], []
    for key in sorted(rows):
        js = sorted(rows[key], key=lambda j: f.cols[j][1][2])
        while js:
            L = 4 if len(js) >= 4 else (2 if len(js) >= 2 else 1)
            run, js = js[:L], js[L:]
            if L == 1:
                single += run
                continue
            g0 = f.cols[run[0]][1]
            if all(f.cols[j][1] == (g0[0], g0[1] - i, g0[2] + i) and
                   f.y[nab * j + a] == [(k + i, cf) for k, cf in f.y[nab * run[0] + a]]
                   for i, j in enumerate(run) for a in range(nab)):
                runs.append(run)
            else:
                single += run
    w("")
    w(f'[[gnu::target("avx2")]] void bra_stage_lanes{c}(const double* k, const double* kl, double* y) {{')
    w("    const V4* k4 = reinterpret_cast<const V4*>(kl);")
    w("    const V2* k2 = reinterpret_cast<const V2*>(kl);")
    w("    {")
    ys = [f.y[nab * j + a] for j in single for a in range(nab)]
    for line in shared_sums(ys, fmt_y, out=lambda i: f"y[{nab * single[i // nab] + i % nab}]"):
        w("        " + line)
    w("    }")
    for js in runs:
        L = len(js)

        def fmt_k(x):
            e = "*reinterpret_cast<const V%du*>(k + %d)" % (L, x[0])
            return e if x[1] == 1 else "%d.0 * %s" % (x[1], e)
        columns(js, L, fmt_k)
    for gi, js in ln.vcols:
        L = len(js)
        where = ln.where[gi]
        v = "k4" if L == 4 else "k2"

        def fmt_v(x):
            e = "%s[%d]" % (v, where[x[0]] // L)
            return e if x[1] == 1 else "%d.0 * %s" % (x[1], e)
        columns(js, L, fmt_v)
    w("}")
    # The fold as straight-line code: the engine keeps the Hermite values of job j from vfirst[j]
    # on, the jobs' runs of components one after another in job order (checked against LVF).
    vfirst, off = [], 0
    for f_, n in t.vjobs:
        vfirst.append(off)
        off += len(hermite_components(n))
    w("")
    w(f'[[gnu::target("avx2")]] void lane_fold{c}(const double* v, const double* x, double* kl) {{')
    for gi, ms in enumerate(ln.groups):
        L = len(ms)
        w(f"    const V{L} x{gi} = *reinterpret_cast<const V{L}u*>(x + {4 * gi});")
    for j, o, gi in ln.fold:
        L = len(ln.groups[gi])
        for cc in range(len(hermite_components(t.vjobs[j][1]))):
            w(f"    *reinterpret_cast<V{L}u*>(kl + {o + L * cc}) = x{gi} * v[{vfirst[j] + cc}];")
    w("}")
    w(f"constexpr int16_t LVF{c}[] = {{" + ", ".join(str(x) for x in vfirst) + "};")
    w(f"constexpr LaneFold LFOLD{c}[] = {{" + ", ".join(f"{{{j}, {o}, {g}}}" for j, o, g in ln.fold) + "};")
    w(f"constexpr int8_t LKET{c}[][4] = {{" + ", ".join(
        "{" + ", ".join(str(m) for m in ms + [-1] * (4 - len(ms))) + "}" for ms in ln.groups) + "};")
    return ln


def odd_y(k):
    """Whether KI4 word k holds a Hermite index with an odd power of y."""
    s = max(x for x in range(9) if KI4_START[x] <= k)
    e = hermite_components(s)
    return e[(k - KI4_START[s]) % len(e)][1] % 2 == 1


def emit_assembly(tables, path):
    """Straight-line assembly of the classes in STRAIGHT from the same terms as the tables, in the
    same order of operations as the table-walking assembly (so both give the same bits): cp[c] is
    the c-th distinct (coefficient, P^a Q^b) product of the class in the order the terms first use
    it. A second routine per class holds only the constant terms, for P = Q = 0, each in its own
    partial sum (the terms left out would add exact zeros). A third, for quartets whose four centres
    lie in the local xz plane (Cy = 0), leaves out every term that reads an intermediate with an odd
    power of y in its Hermite index: those intermediates are exact zeros there, so the outputs with
    an odd total power of y are zero and are not written, and every other output keeps the partial
    sums of its whole run. For the classes in FACTORED: the bra stage as straight-line code (each
    column value summed term after term), again with a planar form that leaves out the terms reading
    an odd power of y (exact zeros added: the same bits), and the ket stage's entries as tables."""
    lines = []
    w = lines.append
    w("// Generated by integrals/gen/genr03_gen.py --assembly; do not edit.")
    w("// Local-frame assembly of the d-shell rotated-axis classes %d-%d as straight-line code, in the" %
      (STRAIGHT[0], STRAIGHT[-1]))
    w("// term table's order of operations: output words from the class intermediates k and the")
    w("// per-quartet products cp (coefficient times P^a Q^b, in the order the class's terms first use them);")
    w("// for classes %d-%d the bra stage of the two-stage assembly and the entries of its ket stage." %
      (FACTORED[0], FACTORED[-1]))
    w('#include "integrals/genr03_tables.h"')
    w("")
    w("namespace korvid::g03 {")
    w("namespace {")
    for t in tables:
        if t.cls not in STRAIGHT:
            continue
        pairs = {}
        runs = {}
        for word, k, coef, pp, qp in t.terms:
            c = pairs.setdefault((coef, pp * 5 + qp), len(pairs))
            runs.setdefault(word, []).append((k, c, coef, pp * 5 + qp))
        for konst in (False, True):
            w("")
            name = f"constant{t.cls}" if konst else f"assemble{t.cls}"
            w(f"void {name}(const double* k, const double* cp, double* blk) {{" if not konst else
              f"void {name}(const double* k, double* blk) {{")
            for word in sorted(runs):
                run = [(j, x) for j, x in enumerate(runs[word]) if not konst or x[3] == 0]
                if not run:
                    continue
                if konst:
                    fmt = lambda x: "%d.0 * k[%d]" % (x[2], x[0])
                else:
                    fmt = lambda x: "cp[%d] * k[%d]" % (x[1], x[0])
                w(f"    blk[{word}] = {chains(run, fmt)};")
            w("}")
        w("")
        w(f"void planar{t.cls}(const double* k, const double* cp, double* blk) {{")
        for word in sorted(runs):
            run = [(j, x) for j, x in enumerate(runs[word]) if not odd_y(x[0])]
            if run:
                w(f"    blk[{word}] = {chains(run, lambda x: 'cp[%d] * k[%d]' % (x[1], x[0]), len(runs[word]))};")
        w("}")
    lanes = {}
    helpers = False
    for t in tables:
        if t.cls not in FACTORED:
            continue
        f = Factoring(t)
        c = t.cls
        nab = len(f.ab)

        def fmt_y(x):
            return "k[%d]" % x[0] if x[1] == 1 else "%d.0 * k[%d]" % (x[1], x[0])
        for planar in (False, True):
            w("")
            w(f"void bra_stage{'_planar' if planar else ''}{c}(const double* k, double* y) {{")
            for line in shared_sums([[x for x in ts if not (planar and odd_y(x[0]))] for ts in f.y], fmt_y):
                w("    " + line)
            w("}")
        polys = []
        ents = []
        for n, j, poly in f.entries:
            ents.append(f"{{{n}, {j}, {len(polys)}, {len(poly)}}}")
            polys.extend(poly)
        if (c in LANE_CLASSES or c in KET_STRAIGHT) and not helpers:
            w("")
            w(LANE_HELPERS)
            helpers = True
        if c in LANE_CLASSES:
            lanes[c] = emit_lanes(t, f, w)
        if c in KET_STRAIGHT:
            emit_ket_stage(t, f, w)
        w("")
        w(f"constexpr KetEntry KENT{c}[] = {{" + ", ".join(ents) + "};")
        w(f"constexpr KetPoly KPOLY{c}[] = {{" + ", ".join(f"{{{cf}, {pq}}}" for cf, pq in polys) + "};")
        w(f"constexpr int16_t ABW{c}[] = {{" + ", ".join(str(x) for x, _ in f.ab) + "};")
        w(f"constexpr int16_t CDW{c}[] = {{" + ", ".join(str(x) for x, _ in f.cd) + "};")
    w("")
    w("}  // namespace")
    w("")
    def lane_fields(c):
        ket = f", ket_stage{c}, KPE{c}" if c in KET_STRAIGHT else ", nullptr, nullptr"
        if c not in lanes:
            return ket if c in KET_STRAIGHT else ""
        ln = lanes[c]
        return (f"{ket}, bra_stage_lanes{c}, lane_fold{c}, LVF{c}, {len(ln.fold)}, LFOLD{c}, {len(ln.groups)}, "
                f"&LKET{c}[0][0], {ln.size}")
    w("const Factored FACTORED[15] = {" + ", ".join(
        (f"{{{len(Factoring(t).ab)}, {len(Factoring(t).cols)}, {len(Factoring(t).cd)}, bra_stage{t.cls}, "
         f"bra_stage_planar{t.cls}, {len(Factoring(t).entries)}, KENT{t.cls}, KPOLY{t.cls}, ABW{t.cls}, CDW{t.cls}"
         f"{lane_fields(t.cls)}}}"
         if t.cls in FACTORED else "{}") for t in tables) + "};")
    w("")
    w("const Assembly ASSEMBLY[15] = {" + ", ".join(
        (f"{{assemble{c}, constant{c}, planar{c}}}" if c in STRAIGHT else "{nullptr, nullptr, nullptr}")
        for c in range(7, 22)) + "};")
    w("")
    w("}  // namespace korvid::g03")
    with open(path, "w") as fh:
        fh.write("\n".join(lines) + "\n")


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: genr03_gen.py OUTPUT.cpp | --assembly OUTPUT.cpp | --check")
    tables = [ClassTable(c) for c in range(7, 22)]
    if sys.argv[1] == "--assembly":
        emit_assembly(tables, sys.argv[2])
        return
    if sys.argv[1] == "--check":
        bad = check(tables)
        for b in bad:
            print(b)
        print("%d disagreements with the printed figures" % len(bad))
        sys.exit(1 if bad else 0)
    emit(tables, sys.argv[1])


if __name__ == "__main__":
    main()
