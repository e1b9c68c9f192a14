#!/usr/bin/env python3
"""Generates the class kernels of the ERIC engine: one file integrals/eric_k_NAME.cpp per class and
the table header integrals/eric_kernels.h.

Every kernel is the same McMurchie-Davidson frame written out for its class (kernel order: the
pair of higher total angular momentum on the ket, the higher shell first in each pair):

  (x - A)^L = (x - P + w h D)^L,  (x - P)^k G = sum_t k!/(t! j! 2^j) h^(t+j) d^t G,  j = (k-t)/2,

with h = 1/(2 zeta), w = 2b, D = B - A per Cartesian direction, and the same on the ket with h',
w', D' = D - C, whose derivatives (with respect to Q) carry (-1)^t. A primitive quartet gives the
pieces X^a Y^b Z^c G_m of every Hermite order the class needs; each piece is summed with the
power of h at the i level, of w at the j level, of h' at the k level and of w' at the l level, one
sum per distinct combination. After the loops the Hermite derivatives are formed per factor group,
the bra and ket integrals on A and C assembled with the integers and powers of D and D', and the
horizontal transfer moves them to B (in the store routine) and to D (per OUT column).

Usage: eric_gen.py OUTDIR          writes the files
       eric_gen.py --table          prints the sums per loop level of every class
"""
import itertools
import math
import os
import re
import sys

# name: (l1, l2, l3, l4) in kernel order, dispatch index, pool words, LD, BRAVEC offset, OUT offset
CLASSES = [
    ("ssss", (0, 0, 0, 0), 0, 4, 1, None, 3),
    ("psss", (0, 0, 1, 0), 1, 27, 4, None, 23),
    ("psps", (1, 0, 1, 0), 2, 82, 4, 66, 70),
    ("ppss", (0, 0, 1, 1), 3, 91, 24, None, 67),
    ("ppps", (1, 0, 1, 1), 4, 260, 24, 184, 188),
    ("pppp", (1, 1, 1, 1), 5, 815, 24, 575, 599),
    ("dsss", (0, 0, 2, 0), 6, 71, 11, None, 60),
    ("dsps", (1, 0, 2, 0), 7, 197, 11, 160, 164),
    ("dspp", (2, 0, 1, 1), 8, 609, 24, 454, 465),
    ("dsds", (2, 0, 2, 0), 9, 467, 11, 390, 401),
    ("dpss", (0, 0, 2, 1), 10, 204, 53, None, 151),
    ("dpps", (1, 0, 2, 1), 11, 554, 53, 391, 395),
    ("dppp", (1, 1, 2, 1), 12, 1683, 53, 1182, 1206),
    ("dpds", (2, 0, 2, 1), 13, 1258, 53, 929, 940),
    ("ddss", (0, 0, 2, 2), 15, 486, 165, None, 321),
    ("ddps", (1, 0, 2, 2), 16, 1302, 165, 803, 807),
    ("fsss", (0, 0, 3, 0), 21, 155, 24, None, 131),
    ("fsps", (1, 0, 3, 0), 22, 405, 24, 329, 333),
    ("fspp", (1, 1, 3, 0), 23, 1217, 24, 977, 1001),
    ("fsds", (2, 0, 3, 0), 24, 924, 24, 769, 780),
    ("fpss", (0, 0, 3, 1), 28, 401, 100, None, 301),
    ("fpps", (1, 0, 3, 1), 29, 1045, 100, 741, 745),
    ("fdss", (0, 0, 3, 2), 36, 876, 285, None, 591),
    ("gsss", (0, 0, 4, 0), 55, 303, 46, None, 257),
    ("gsps", (1, 0, 4, 0), 56, 755, 46, 613, 617),
    ("gpss", (0, 0, 4, 1), 66, 718, 171, None, 547),
]


# The system's order of the Cartesian components of a shell (from 1, s to g): entry n gives the
# kernel component (within the whole list) of the caller's component n; and the normalisation
# ratio of each kernel component. The copy-out of a single-primitive quartet is written into the
# kernel with these.
IORD = [1, 2, 3, 4, 5, 7, 10, 6, 8, 9, 11, 14, 20, 12, 15, 13, 17, 18, 19, 16, 21, 25, 35, 22, 26, 24, 29, 33, 34,
        23, 30, 32, 27, 28, 31]
ANGL = [float(v) for v in (
    "1.0", "1.0", "1.0", "1.0", "1.0", "1.7320508075688772", "1.0", "1.7320508075688772", "1.7320508075688772",
    "1.0", "1.0", "2.23606797749979", "2.23606797749979", "1.0", "2.23606797749979", "3.872983346207417",
    "2.23606797749979", "2.23606797749979", "2.23606797749979", "1.0", "1.0", "2.6457513110645907",
    "3.4156502553198673", "2.6457513110645907", "1.0", "2.6457513110645907", "5.916079783099616",
    "5.916079783099616", "2.6457513110645907", "3.4156502553198673", "5.916079783099616", "3.4156502553198673",
    "2.6457513110645907", "2.6457513110645907", "1.0")]
FIRST_COMP = [1, 2, 5, 11, 21]

# Classes whose single-primitive branch forms the expansion coefficients of the three directions
# in the lanes of one vector (in the smaller classes the vectors cost more than they save).
COEF_LANES = {"dsps", "dpss", "dpps", "dppp", "dpds", "ddss", "ddps", "fsps", "fspp", "fsds", "fpss", "fpps", "fdss",
              "gsss", "gsps", "gpss"}
# Classes whose single-primitive branch forms the ket stage in vectors of the bra derivatives and
# the bra stage in vectors of the ket components (see gen_single; (p s|p s), the smallest with a p
# bra, is faster without).
KET_LANES = {"ppps", "pppp", "dsps", "dspp", "dsds", "dpps", "dppp", "dpds", "ddps", "fsps", "fspp", "fsds", "fpps", "gsps"}
# Classes whose one-step ket transfer (after every branch) runs in vectors of neighbouring words
# (the classes with more than one bra column took more instructions that way).
XFER_LANES = {"ppss", "dpss", "fpss", "fpps", "gpss"}
TAIL_STORES = {"gpss"}


def caller_index(l, kk):
    """The caller's component (from 0) of kernel component kk of a shell of angular momentum l."""
    first = FIRST_COMP[l]
    return next(m for m in range(ncart(l)) if IORD[first + m - 1] - first == kk)


def ratio(l, kk):
    """The normalisation ratio of kernel component kk of a shell of angular momentum l."""
    return ANGL[FIRST_COMP[l] + kk - 1]


def block_store(k, comp, value):
    """C++ statement storing value, the integral of kernel components comp (one index per position),
    into the caller's block: at the caller's components times the strides, times the product of the
    four ratios in the order of the copy-out ((r1 r2) r3) r4 (a product of 1 leaves the value as it
    is)."""
    terms = []
    for n, kk in enumerate(comp):
        m = caller_index(k.ls[n], kk)
        if m:
            terms.append(f"s{n + 1}" if m == 1 else f"{m} * s{n + 1}")
    at = " + ".join(terms) if terms else "0"
    f = ratio(k.ls[0], comp[0]) * ratio(k.ls[1], comp[1])
    f = f * ratio(k.ls[2], comp[2])
    f = f * ratio(k.ls[3], comp[3])
    if f == 1.0:
        return f"blk[{at}] = {value};"
    return f"blk[{at}] = {repr(f)} * ({value});"


def ncart(l):
    return (l + 1) * (l + 2) // 2


def comps(l):
    """Components (lx, ly, lz) by rising power of z, then of y."""
    out = []
    for lz in range(l + 1):
        for ly in range(l - lz + 1):
            out.append((l - ly - lz, ly, lz))
    return out


def pieces(n):
    """Pieces of Hermite order n: (a, b, c, m) with a + b + c = 2m - n."""
    out = []
    for m in range((n + 1) // 2, n + 1):
        for a, b, c in comps(2 * m - n):
            out.append((a, b, c, m))
    return out


def hermite(t, u, v):
    """d^t/dPx^t d^u/dPy^u d^v/dPz^v G_0 as {(a, b, c, m): integer}; dG_m/dPx = X G_(m+1), dX/dPx = -1."""
    poly = {(0, 0, 0, 0): 1}
    for axis, count in ((0, t), (1, u), (2, v)):
        for _ in range(count):
            new = {}
            for (a, b, c, m), k in poly.items():
                mono = [a, b, c]
                if mono[axis] > 0:
                    low = list(mono)
                    low[axis] -= 1
                    key = (low[0], low[1], low[2], m)
                    new[key] = new.get(key, 0) - k * mono[axis]
                up = list(mono)
                up[axis] += 1
                key = (up[0], up[1], up[2], m + 1)
                new[key] = new.get(key, 0) + k
            poly = {key: k for key, k in new.items() if k != 0}
    return poly


def expand1d(L):
    """(x - A)^L as {(p, q, t): integer}: terms integer * h^p w^q D^q d^t."""
    out = {}
    for k in range(L + 1):
        binom = math.comb(L, k)
        for t in range(k % 2, k + 1, 2):
            j = (k - t) // 2
            coef = binom * math.factorial(k) // (math.factorial(t) * math.factorial(j) * 2**j)
            key = ((L - k) + t + j, L - k, t)
            out[key] = out.get(key, 0) + coef
    return out


def expand1d_by_t(L):
    """expand1d(L) grouped by the power t of d: {t: [(p, q, integer), ...]}."""
    terms = {}
    for (p, q, t), kk in expand1d(L).items():
        terms.setdefault(t, []).append((p, q, kk))
    return terms


def expand3d(comp):
    """{(p, q, (tx, ty, tz), (qx, qy, qz)): integer} for a Cartesian component."""
    out = {}
    lists = [list(expand1d(L).items()) for L in comp]
    for (kx, cx), (ky, cy), (kz, cz) in itertools.product(*lists):
        key = (kx[0] + ky[0] + kz[0], kx[1] + ky[1] + kz[1], (kx[2], ky[2], kz[2]), (kx[1], ky[1], kz[1]))
        out[key] = out.get(key, 0) + cx * cy * cz
    return out


class Kernel:
    def __init__(self, name, ls, index, pool, ld, bravec_at, out_at):
        self.name, self.ls, self.index, self.pool, self.ld = name, ls, index, pool, ld
        self.bravec_at, self.out_at = bravec_at, out_at
        l1, l2, l3, l4 = ls
        self.M = sum(ls)
        self.bra_ls = list(range(l1, l1 + l2 + 1))
        self.ket_ls = list(range(l3, l3 + l4 + 1))
        self.nc = [ncart(l) for l in ls]
        self.first = ld - self.nc[2] * self.nc[3] + 1
        # Without a transfer (s on the second shell of both pairs) the single-primitive branch
        # stores its integrals straight into the caller's block. With a transfer its rows go into
        # OUT's adjacent words, from which the compiler pairs the arithmetic in vectors; stored at
        # the caller's strides instead, the arithmetic stays scalar and costs more than the copy-out.
        self.direct = l2 == 0 and l4 == 0
        # (g p|s s): the single-primitive quartet's one-step ket transfer stores into the caller's
        # block (see the transfer below), so that the copy-out is left out for it as well.
        self.tail_stores = name in TAIL_STORES
        # A single-primitive quartet stored into the caller's block by the kernel.
        self.stores = self.direct or self.tail_stores
        # The single-primitive branch's ket and bra stages in vector lanes.
        self.ket_lanes = name in KET_LANES
        # The expansion coefficients of the three directions in lanes.
        self.coef_lanes = name in COEF_LANES
        # A one-step ket transfer in vectors of neighbouring words.
        self.xfer_lanes = name in XFER_LANES
        # Assembly terms of every bra component on A times every ket component on C:
        # {(a, c): {(group, tuv, bra D mono, ket D mono): integer}}; group = (p, q, p', q').
        self.assembly = {}
        used = set()
        for La in self.bra_ls:
            for a in comps(La):
                ea = expand3d(a)
                for Lc in self.ket_ls:
                    for c in comps(Lc):
                        ec = expand3d(c)
                        terms = {}
                        for (p, q, t, qa), ka in ea.items():
                            for (p2, q2, t2, qc), kc in ec.items():
                                sign = -1 if sum(t2) % 2 else 1
                                tuv = tuple(t[x] + t2[x] for x in range(3))
                                key = ((p, q, p2, q2), tuv, qa, qc)
                                terms[key] = terms.get(key, 0) + sign * ka * kc
                                used.add(((p, q, p2, q2), sum(tuv)))
                        self.assembly[(a, c)] = {k: v for k, v in terms.items() if v != 0}
        # Sums of the l level: every piece of every order a group needs.
        self.lsums = sorted({(g, pc) for g, n in used for pc in pieces(n)})
        self.ksums = sorted({((g[0], g[1], g[2]), pc) for g, pc in self.lsums})
        self.jsums = sorted({((g[0], g[1]), pc) for g, pc in self.lsums})
        self.isums = sorted({(g[0], pc) for g, pc in self.lsums})
        self.pieces = sorted({pc for _, pc in self.isums}, key=lambda pc: (2 * pc[3] - sum(pc[:3]), pc[3], pc))

    def counts(self):
        return len(self.isums), len(self.jsums), len(self.ksums), len(self.lsums)


def fmt(x):
    return repr(float(x)) if not float(x).is_integer() else f"{int(x)}.0"


def mono_name(prefix, m):
    return prefix + "".join(str(e) for e in m)


def power_code(var, name, top, indent):
    """Powers name1..nametop of var."""
    lines = []
    for k in range(1, top + 1):
        if k == 1:
            lines.append(f"{indent}const double {name}1 = {var};")
        else:
            lines.append(f"{indent}const double {name}{k} = {name}{k - 1} * {name}1;")
    return lines


def monos_code(prefix, dvars, monos, indent):
    """Products dx^a dy^b dz^c for the monomials (a, b, c) as variables prefixNNN."""
    lines = []
    for m in sorted(monos, key=lambda m: (sum(m), m)):
        if sum(m) == 0:
            continue
        factors = []
        for x in range(3):
            factors += [dvars[x]] * m[x]
        lines.append(f"{indent}const double {mono_name(prefix, m)} = {' * '.join(factors)};")
    return lines


def term_product(k, factors):
    """k * factors as C++ (k an integer)."""
    parts = [f for f in factors if f]
    if abs(k) != 1 or not parts:
        parts = [fmt(abs(k))] + parts
    return ("-" if k < 0 else "+", " * ".join(parts))


def sum_code(terms):
    """Signed list of (sign, text) as one expression."""
    if not terms:
        return "0.0"
    out = ""
    for i, (s, t) in enumerate(terms):
        if i == 0:
            out = t if s == "+" else "-" + t
        else:
            out += f" {s} {t}"
    return out


def hrr_code(lfirst, lsecond, base, dvars, indent, tmp):
    """Horizontal transfer: the (a, b) components of shells lfirst, lsecond from the values on the
    first centre. base(a) gives the C++ value of component a on the first centre; returns
    (lines, {(a, b): expression})."""
    lines, memo = [], {}
    counter = [0]

    def get(a, b):
        if sum(b) == 0:
            return base(a)
        if (a, b) in memo:
            return memo[(a, b)]
        q = next(x for x in (2, 1, 0) if b[x] > 0)
        b1 = list(b)
        b1[q] -= 1
        a1 = list(a)
        a1[q] += 1
        hi = get(tuple(a1), tuple(b1))
        lo = get(a, tuple(b1))
        counter[0] += 1
        v = f"{tmp}{counter[0]}"
        lines.append(f"{indent}const double {v} = {hi} - {dvars[q]} * {lo};")
        memo[(a, b)] = v
        return v

    result = {}
    for b in comps(lsecond):
        for a in comps(lfirst):
            result[(a, b)] = get(a, b)
    return lines, result


def gen_single(k, store_row, finish, ind, few=False):
    """The branch of a quartet of single primitives: with no contraction to share, the sums per loop
    level are left out. The Hermite integrals R_tuv of the one primitive quartet are formed from its
    pieces, the ket's expansion coefficients (x - C)^c = sum_t E_t d^t (signs of the Q derivatives
    folded in) applied first, then the bra's; per Cartesian direction E_t = sum k h^p (w D)^q over
    the terms of (x - A)^L above."""
    l1, l2, l3, l4 = k.ls
    L = []
    w = L.append
    lb, lk = l1 + l2, l3 + l4
    if few:
        # One primitive quartet of a loop over all of them (the caller writes the loop and the frame).
        bra_half, bra_w = "ERIPRM.brahalf[bslot]", "2.0 * ERIPRM.exps[30 + j]"
        ket_half, ket_w = "ERIPRM.kethalf[kslot]", "2.0 * ERIPRM.exps[90 + l]"
    else:
        bra_half, bra_w = "ERIPRM.brahalf[0]", "2.0 * ERIPRM.exps[30]"
        ket_half, ket_w = "ERIPRM.kethalf[0]", "2.0 * ERIPRM.exps[90]"
        # A quartet of single primitives stores its integrals straight into the caller's block
        # (blk, with the strides bst of the kernel-order positions); without a block it takes the
        # loops below.
        if k.direct:
            w("    if (!Full && ng1 == 1 && ng2 == 1 && ng3 == 1 && ng4 == 1 && blk) {")
            for n in range(4):
                if k.ls[n] > 0:
                    w(f"{ind}const int64_t s{n + 1} = bst[{n}];")
            if k.M == 0:
                w(f"{ind}(void)bst;")
        else:
            w("    if (!Full && ng1 == 1 && ng2 == 1 && ng3 == 1 && ng4 == 1) {")
        w(f"{ind}EricFrame<{k.M}> fr;")
        w(f"{ind}if (std::fabs(ERIPRM.ketfac[0]) > 1e-13 && std::fabs(ERIPRM.brafac[0]) > 1e-13) {{")
        w(f"{ind}    fr.ket(0, 0, 0);")
        w(f"{ind}    fr.quartet(0, 0, 0);")
        w(f"{ind}}} else {{")
        w(f"{ind}    fr.x = fr.y = fr.z = 0.0;")
        w(f"{ind}    for (double& v : fr.g) v = 0.0;")
        w(f"{ind}}}")
    # Hermite integrals of every order up to M that the products of bra and ket terms reach.
    bra_ts = [t for n in range(lb + 1) for t in comps(n)]
    ket_comps = [c for Lc in k.ket_ls for c in comps(Lc)]

    def below(c):
        return [(tx, ty, tz) for tz in range(c[2] + 1) for ty in range(c[1] + 1) for tx in range(c[0] + 1)]

    reached = {tuple(tb[x] + tc[x] for x in range(3)) for c in ket_comps for tc in below(c) for tb in bra_ts}
    tuvs = [t for n in range(k.M + 1) for t in comps(n) if t in reached]
    polys = {t: hermite(*t) for t in tuvs}
    used = sorted({pc for poly in polys.values() for pc in poly})
    top = [0, 0, 0]
    for a, b, c, m in used:
        top = [max(top[0], a), max(top[1], b), max(top[2], c)]
    for x, var in enumerate("XYZ"):
        for e in range(2, top[x] + 1):
            prev = (var + str(e - 1)) if e > 2 else "fr." + var.lower()
            w(f"{ind}const double {var}{e} = {prev} * fr.{var.lower()};")
    pvar = {}
    for a, b, c, m in used:
        factors = []
        for e, var in zip((a, b, c), "XYZ"):
            if e == 1:
                factors.append("fr." + var.lower())
            elif e > 1:
                factors.append(f"{var}{e}")
        factors.append(f"fr.g[{m}]")
        if len(factors) == 1:
            pvar[(a, b, c, m)] = factors[0]
        else:
            name = f"pc{a}{b}{c}_{m}"
            w(f"{ind}const double {name} = {' * '.join(factors)};")
            pvar[(a, b, c, m)] = name
    rname = {}
    for t in tuvs:
        terms = [term_product(polys[t][pc], [pvar[pc]]) for pc in sorted(polys[t])]
        name = "r" + "".join(str(e) for e in t)
        w(f"{ind}const double {name} = {sum_code(terms)};")
        rname[t] = name

    # One-dimensional expansion coefficients of each side, name{axis}{L}{t}.
    def coefficients(prefix, lmax, half, wexp, dvars, sign):
        if lmax == 0:
            return {}
        ptop = max(p for Lx in range(1, lmax + 1) for (p, q, t) in expand1d(Lx))
        w(f"{ind}const double {prefix}h1 = {half};")
        for e in range(2, ptop + 1):
            w(f"{ind}const double {prefix}h{e} = {prefix}h{e - 1} * {prefix}h1;")
        w(f"{ind}const double {prefix}w = {wexp};")
        names = {}
        if k.coef_lanes and not few:
            # The three directions side by side in the lanes of a vector (the fourth repeats z and
            # is not read): each lane the operations of the scalar coefficient of its direction.
            # A coefficient without a power of D is the same in every direction and stays scalar.
            w(f"{ind}const EricV4 {prefix}vd1 = {prefix}w * EricV4{{{dvars[0]}, {dvars[1]}, {dvars[2]}, {dvars[2]}}};")
            for e in range(2, lmax + 1):
                w(f"{ind}const EricV4 {prefix}vd{e} = {prefix}vd{e - 1} * {prefix}vd1;")
            rows = []
            for Lx in range(1, lmax + 1):
                terms = expand1d_by_t(Lx)
                for t in range(Lx + 1):
                    sg = -1 if (sign and t % 2) else 1
                    parts = [term_product(sg * kk, [f"{prefix}h{p}" if p else "", f"{prefix}vd{q}" if q else ""])
                             for p, q, kk in sorted(terms[t])]
                    if all(q == 0 for p, q, kk in terms[t]):
                        name = f"{prefix}{Lx}{t}"
                        w(f"{ind}const double {name} = {sum_code(parts)};")
                        for x in range(3):
                            names[(x, Lx, t)] = name
                    else:
                        rows.append((Lx, t, sum_code(parts)))
            w(f"{ind}alignas(32) double {prefix}c[{len(rows)}][4];")
            for n, (Lx, t, code) in enumerate(rows):
                w(f"{ind}const EricV4 {prefix}v{Lx}{t} = {code};")
                w(f"{ind}__builtin_memcpy({prefix}c[{n}], &{prefix}v{Lx}{t}, sizeof(EricV4));")
                for x in range(3):
                    names[(x, Lx, t)] = f"{prefix}c[{n}][{x}]"
            return names
        for x, axis in enumerate("xyz"):
            w(f"{ind}const double {prefix}{axis}d1 = {prefix}w * {dvars[x]};")
            for e in range(2, lmax + 1):
                w(f"{ind}const double {prefix}{axis}d{e} = {prefix}{axis}d{e - 1} * {prefix}{axis}d1;")
            for Lx in range(1, lmax + 1):
                terms = expand1d_by_t(Lx)
                for t in range(Lx + 1):
                    sg = -1 if (sign and t % 2) else 1
                    parts = [term_product(sg * kk, [f"{prefix}h{p}" if p else "", f"{prefix}{axis}d{q}" if q else ""])
                             for p, q, kk in sorted(terms[t])]
                    name = f"{prefix}{axis}{Lx}{t}"
                    w(f"{ind}const double {name} = {sum_code(parts)};")
                    names[(x, Lx, t)] = name
        return names

    eb1 = coefficients("eb", lb, bra_half, bra_w, ("bdx", "bdy", "bdz"), False)
    ek1 = coefficients("ek", lk, ket_half, ket_w, ("kdx", "kdy", "kdz"), True)

    def product(prefix, names, c, t):
        """The three-dimensional coefficient of component c and derivative t (None when it is 1)."""
        factors = [names[(x, c[x], t[x])] for x in range(3) if c[x] > 0]
        if not factors:
            return None
        if len(factors) == 1:
            return factors[0]
        name = f"{prefix}{''.join(map(str, c))}_{''.join(map(str, t))}"
        w(f"{ind}const double {name} = {' * '.join(factors)};")
        return name

    # Ket first: Q(c, t) = sum over the ket's derivatives t' of E(c, t') R(t + t'), one direction
    # at a time (z, then y, then x), each partial sum kept once for every component and
    # derivative that shares it:
    #   Z(cz; s) = sum E_z(cz, t) R(s + t z),  Y(cy cz; s) = sum E_y(cy, t) Z(cz; s + t y),
    #   Q(c, s) = sum E_x(cx, t) Y(cy cz; s + t x).
    # The bra the same way on Q(c, .) for each ket component c.
    def separable(tag, coef, base, memo, level, c, s):
        """Partial sum over the directions level..2 of component c at index s."""
        axis = level
        key = (level, c[axis:], s)
        if key in memo:
            return memo[key]
        if level == 2:
            inner = lambda t: base((s[0], s[1], s[2] + t))
        else:
            inner = lambda t: separable(tag, coef, base, memo, level + 1, c,
                                        tuple(s[x] + (t if x == axis else 0) for x in range(3)))
        if c[axis] == 0:
            v = inner(0)
        else:
            terms = [("+", f"{coef[(axis, c[axis], t)]} * {inner(t)}") for t in range(c[axis] + 1)]
            v = tag + "xyz"[axis] + "".join(map(str, c[axis:])) + "_" + "".join(map(str, s))
            w(f"{ind}const double {v} = {sum_code(terms)};")
        memo[key] = v
        return v

    ket_memo = {}
    qname = {}
    kvecs = {}
    if k.ket_lanes and not few:
        # The ket stage in four-lane vectors, one lane per bra derivative tb: at every level the
        # sums of one component suffix and one ket shift sigma over all tb have the same
        # coefficients, so each lane does the operations of the scalar sum of index tb + sigma in
        # the same order (lanes past the last tb hold zeros). The bra stage below takes the
        # vectors of each ket component (kvecs) as they are.
        nb = len(bra_ts)
        ng = (nb + 3) // 4
        base_memo = {}

        def base_vec(sig):
            if sig not in base_memo:
                names = []
                for g in range(ng):
                    lanes = []
                    for j in range(4 * g, 4 * g + 4):
                        lanes.append(rname[tuple(bra_ts[j][x] + sig[x] for x in range(3))] if j < nb else "0.0")
                    v = "rv" + "".join(map(str, sig)) + (f"_{g}" if ng > 1 else "")
                    w(f"{ind}const EricV4 {v} = EricV4{{{', '.join(lanes)}}};")
                    names.append(v)
                base_memo[sig] = names
            return base_memo[sig]

        def vseparable(memo, level, c, sig):
            axis = level
            key = (level, c[axis:], sig)
            if key in memo:
                return memo[key]
            shift = lambda t: tuple(sig[x] + (t if x == axis else 0) for x in range(3))
            if level == 2:
                inner = lambda t: base_vec(shift(t))
            else:
                inner = lambda t: vseparable(memo, level + 1, c, shift(t))
            if c[axis] == 0:
                v = inner(0)
            else:
                parts = [inner(t) for t in range(c[axis] + 1)]
                v = []
                for g in range(ng):
                    terms = [("+", f"{ek1[(axis, c[axis], t)]} * {parts[t][g]}") for t in range(c[axis] + 1)]
                    name = ("v" + "xyz"[axis] + "".join(map(str, c[axis:])) + "_" + "".join(map(str, sig))
                            + (f"_{g}" if ng > 1 else ""))
                    w(f"{ind}const EricV4 {name} = {sum_code(terms)};")
                    v.append(name)
            memo[key] = v
            return v

        for ci, c in enumerate(ket_comps):
            kvecs[c] = vseparable(ket_memo, 0, c, (0, 0, 0))
            # Names of the scalar values, which only enter the count of the bra stage's two forms.
            for j, tb in enumerate(bra_ts):
                qname[(c, tb)] = f"kq[{ci}][{j}]"
    else:
        for c in ket_comps:
            for tb in bra_ts:
                qname[(c, tb)] = separable("k", ek1, lambda t: rname[t], ket_memo, 0, c, tb)
    # Then the bra: every bra component on A for every ket component on C, written both as
    # direct sums over the bra's three-dimensional coefficients (shared by all ket components) and
    # one direction at a time per ket component; the form with fewer operations is kept.
    bra_comps = [a for La in k.bra_ls for a in comps(La)]
    start = len(L)
    eb = {(a, ta): product("eb", eb1, a, ta) for a in bra_comps for ta in below(a)}
    for c in ket_comps:
        vals = {}
        for a in bra_comps:
            terms = []
            for ta in below(a):
                e = eb[(a, ta)]
                terms.append(("+", f"{e} * {qname[(c, ta)]}" if e else qname[(c, ta)]))
            vals[a] = sum_code(terms)
        store_row(c, vals, ind, w)
    direct = L[start:]
    del L[start:]
    for c in ket_comps:
        cname = "".join(map(str, c))
        bra_memo = {}
        vals = {a: separable(f"b{cname}", eb1, lambda t, c=c: qname[(c, t)], bra_memo, 0, a, (0, 0, 0))
                for a in bra_comps}
        store_row(c, vals, ind, w)
    by_direction = L[start:]
    del L[start:]

    def operations(lines):
        return sum(line.count(" * ") + line.count(" + ") + line.count(" - ") for line in lines)

    by_dir = operations(by_direction) < operations(direct)
    if k.ket_lanes and not few:
        # The bra stage in four-lane vectors of the ket components (the form the scalar count
        # picks, every lane the operations of its component's scalar sums; lanes past the last
        # component repeat it and are not read): the ket stage's vectors of four components
        # transposed in blocks of four bra derivatives (shuffles only), the bra values stored to
        # bq and written out row by row as above.
        nkc = len(ket_comps)
        ngc = (nkc + 3) // 4
        qv_memo = {}

        def qvec(tb, gc):
            j = bra_ts.index(tb)
            g = j // 4
            if (j, gc) not in qv_memo:
                cs = [ket_comps[min(n, nkc - 1)] for n in range(4 * gc, 4 * gc + 4)]
                a, b, c, d = (kvecs[cc][g] for cc in cs)
                t = f"tq{g}_{gc}_"
                w(f"{ind}const EricV4 {t}0 = __builtin_shuffle({a}, {b}, EricV4i{{0, 4, 2, 6}});")
                w(f"{ind}const EricV4 {t}1 = __builtin_shuffle({a}, {b}, EricV4i{{1, 5, 3, 7}});")
                w(f"{ind}const EricV4 {t}2 = __builtin_shuffle({c}, {d}, EricV4i{{0, 4, 2, 6}});")
                w(f"{ind}const EricV4 {t}3 = __builtin_shuffle({c}, {d}, EricV4i{{1, 5, 3, 7}});")
                masks = ("0, 1, 4, 5", "0, 1, 4, 5", "2, 3, 6, 7", "2, 3, 6, 7")
                for n in range(4):
                    if 4 * g + n >= len(bra_ts):
                        break
                    v = "qv" + "".join(map(str, bra_ts[4 * g + n])) + f"_{gc}"
                    w(f"{ind}const EricV4 {v} = __builtin_shuffle({t}{n % 2}, {t}{n % 2 + 2}, EricV4i{{{masks[n]}}});")
                    qv_memo[(4 * g + n, gc)] = v
            return qv_memo[(j, gc)]

        bvals = {}
        if by_dir:
            memo = {}

            def bseparable(level, a, sv, g):
                axis = level
                key = (level, a[axis:], sv, g)
                if key in memo:
                    return memo[key]
                shift = lambda t: tuple(sv[x] + (t if x == axis else 0) for x in range(3))
                if level == 2:
                    inner = lambda t: qvec(shift(t), g)
                else:
                    inner = lambda t: bseparable(level + 1, a, shift(t), g)
                if a[axis] == 0:
                    v = inner(0)
                else:
                    parts = [inner(t) for t in range(a[axis] + 1)]
                    terms = [("+", f"{eb1[(axis, a[axis], t)]} * {parts[t]}") for t in range(a[axis] + 1)]
                    v = "bv" + "xyz"[axis] + "".join(map(str, a[axis:])) + "_" + "".join(map(str, sv)) + f"_{g}"
                    w(f"{ind}const EricV4 {v} = {sum_code(terms)};")
                memo[key] = v
                return v

            for a in bra_comps:
                bvals[a] = [bseparable(0, a, (0, 0, 0), g) for g in range(ngc)]
        else:
            eb = {(a, ta): product("eb", eb1, a, ta) for a in bra_comps for ta in below(a)}
            for n, a in enumerate(bra_comps):
                bvals[a] = []
                for g in range(ngc):
                    terms = []
                    for ta in below(a):
                        e = eb[(a, ta)]
                        terms.append(("+", f"{e} * {qvec(ta, g)}" if e else qvec(ta, g)))
                    v = "bv" + "".join(map(str, a)) + f"_{g}"
                    w(f"{ind}const EricV4 {v} = {sum_code(terms)};")
                    bvals[a].append(v)
        w(f"{ind}alignas(32) double bq[{len(bra_comps)}][{4 * ngc}];")
        for n, a in enumerate(bra_comps):
            for g in range(ngc):
                w(f"{ind}__builtin_memcpy(&bq[{n}][{4 * g}], &{bvals[a][g]}, sizeof(EricV4));")
        for ci, c in enumerate(ket_comps):
            store_row(c, {a: f"bq[{n}][{ci}]" for n, a in enumerate(bra_comps)}, ind, w)
    else:
        L.extend(by_direction if by_dir else direct)
    if finish:
        finish(ind, w)
    return L


# What the assembly may read from the body, with the type it is passed as.
ASSEMBLY_PARAMS = [("double", "bdx"), ("double", "bdy"), ("double", "bdz"), ("double", "kdx"), ("double", "kdy"),
                   ("double", "kdz"), ("double*", "bravec"), ("double*", "out"), ("int", "ld")]
# An assembly shorter than this stays inline in each contracted form (in the small classes a call
# is a share of the work, and their compile time is small).
ASSEMBLY_LINES = 100


def routine(k, tag, body, first=()):
    """A body (lines at the routine's indent) as a routine of its own of each instruction set: the
    template with the body (W = 4 with AVX2, 2 without) and its two entries; the arguments are the
    ones of ASSEMBLY_PARAMS the body reads, after first. The store routine's centre difference is
    handed over as a local array, which the compiler sees through. Returns (lines, the call in a
    body of W)."""
    text = "\n".join(body)
    uses_conf = re.search(r"\bconf\b", text) is not None
    need = {n for _, n in ASSEMBLY_PARAMS if re.search(r"\b" + n + r"\b", text)}
    if uses_conf:
        need |= {"bdx", "bdy", "bdz"}
    params = list(first) + [(t, n) for t, n in ASSEMBLY_PARAMS if n in need]
    decl = ", ".join(f"{t} {n}" for t, n in params)
    args = ", ".join(n for _, n in params)
    fn = f"{k.name}_{tag}"
    lines = ["template <int W>", f"[[gnu::always_inline]] inline void {fn}({decl}) {{"]
    if uses_conf:
        lines.append("    const double conf[3] = {bdx, bdy, bdz};")
    lines += body
    lines += ["}", "",
              f"[[gnu::noinline, gnu::target(\"avx2\")]] void {fn}_avx2({decl}) {{", f"    {fn}<4>({args});", "}", "",
              f"[[gnu::noinline]] void {fn}_plain({decl}) {{", f"    {fn}<2>({args});", "}", ""]
    call = ["if constexpr (W == 4)", f"    {fn}_avx2({args});", "else", f"    {fn}_plain({args});"]
    return lines, call


def gen_kernel(k):
    l1, l2, l3, l4 = k.ls
    name = k.name
    ssbra = l1 + l2 == 0
    ssss = k.M == 0
    L = []
    w = L.append
    w("// Generated by integrals/gen/eric_gen.py from the class table; do not edit.")
    w('#include "integrals/eric_frame.h"')
    w('#include "integrals/eric_kernels.h"')
    w("")
    w("namespace korvid {")
    w("")
    # Store routine: bra values of one ket row (on A) into row r of every bra column, after the
    # transfer to B.
    bra_slot = {}
    at = 1
    for La in k.bra_ls:
        # word of component 0 of each bra shell inside BRAVEC (from 1): p at 2, d of a ds bra at 6,
        # d of a pp bra at 10.
        if La == 1:
            at = 2
        elif La == 2:
            at = 10 if l2 > 0 else 6
        elif La >= 3:
            at = 16
        for n, a in enumerate(comps(La)):
            bra_slot[a] = at + n
    if not ssbra:
        conf_arg = ", const double* conf" if l2 > 0 else ""
        # The body is inlined into the kernel (called once per ket row); the routine itself stays
        # for other callers.
        w("namespace {")
        w("")
        w(f"[[gnu::always_inline]] inline void {name}_store(const double* bravec, double* out, const int& ld{conf_arg}, "
          "const int& r) {")
        if l2 > 0:
            w("    const double dx = conf[0], dy = conf[1], dz = conf[2];")
            lines, res = hrr_code(l1, l2, lambda a: f"bravec[{bra_slot[a] - 1}]", ("dx", "dy", "dz"), "    ", "b")
            L.extend(lines)
            col = 0
            for b in comps(l2):
                for a in comps(l1):
                    w(f"    out[r - 1 + {col} * ld] = {res[(a, b)]};")
                    col += 1
        else:
            for col, a in enumerate(comps(l1)):
                w(f"    out[r - 1 + {col} * ld] = bravec[{bra_slot[a] - 1}];")
        w("}")
        w("")
        w("}  // namespace")
        w("")
        conf_pass = ", conf" if l2 > 0 else ""
        w(f"void {name}_bcte(const double* bravec, double* out, const int& ld{conf_arg}, const int& r) {{")
        w(f"    {name}_store(bravec, out, ld{conf_pass}, r);")
        w("}")
        w("")
    # Kernel.
    args = "const int& ng1, const int& ng2, const int& ng3, const int& ng4, const int& same12, const int& same34, "
    if ssss:
        args += "double* work, double* out, const int& ld"
    elif ssbra:
        args += ("const double& cx, const double& cy, const double& cz, const double& dx, const double& dy, "
                 "const double& dz, double* work, double* out, const int& ld")
    else:
        args += ("const double& ax, const double& ay, const double& az, const double& bx, const double& by, "
                 "const double& bz, const double& cx, const double& cy, const double& cz, const double& dx, "
                 "const double& dy, const double& dz, double* work, double* bravec, double* out, const int& ld")
    args += ", double* blk, const int* bst"
    # The body is compiled twice: with the AVX2 instruction set (its three-operand forms save the
    # register copies; no FMA, so the same operations give the same bits) and without; the kernel
    # takes the form the processor has.
    w("namespace {")
    w("")
    body_at = len(L)
    # W: the lanes of the few-quartet form. Full: the form of contracted quartets, which the driver
    # never gives a quartet of single primitives (that takes the one-primitive form), so the
    # single-primitive branch is left out of it (such a quartet would take the few-quartet or the
    # general loops, the same integrals).
    w("template <int W, bool Full>")
    w(f"[[gnu::always_inline]] inline void {name}_body({args}) {{")
    if not ssbra or l4 > 0:
        w("    static double conf[12] = {0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0};")
    w("    (void)work;")
    if not k.stores:
        w("    (void)blk;")
        w("    (void)bst;")
    if ssss or ssbra:
        w("    (void)ld;")
    ni, nj, nk, nl = k.counts()
    # Centre differences (both paths).
    if not ssbra:
        w("    conf[0] = bx - ax;")
        w("    conf[1] = by - ay;")
        w("    conf[2] = bz - az;")
        w("    const double bdx = conf[0], bdy = conf[1], bdz = conf[2];")
    if not ssss:
        w("    const double kdx = dx - cx, kdy = dy - cy, kdz = dz - cz;")
    # Rows of a column: the ket components on C (working rows, or the result rows when the ket's
    # second shell is s).
    row = {}
    if l4 == 0:
        for n, c in enumerate(comps(l3)):
            row[c] = k.first + n
    else:
        r = 1
        for Lc in k.ket_ls:
            for c in comps(Lc):
                row[c] = r
                r += 1
        assert r <= k.first

    def store_row(c, vals, ind, w):
        """The bra values of ket component c into BRAVEC and through the store routine, or straight
        into OUT for an s s bra."""
        if ssbra:
            w(f"{ind}out[{row[c] - 1}] = {vals[(0, 0, 0)]};")
        else:
            for a, v in vals.items():
                w(f"{ind}bravec[{bra_slot[a] - 1}] = {v};")
            if l2 > 0:
                w(f"{ind}{name}_store(bravec, out, ld, conf, {row[c]});")
            else:
                w(f"{ind}{name}_store(bravec, out, ld, {row[c]});")

    # Without a transfer each value of the single-primitive branch is an integral, which it stores
    # into the caller's block with the copy-out's component map and ratios.
    def direct_row(c, vals, ind, w):
        for a, v in vals.items():
            w(ind + block_store(k, (comps(l1).index(a), 0, comps(l3).index(c), 0), v))

    # When the bra has a transfer and the ket none, the single-primitive branch keeps each ket
    # row's bra values in locals and applies the store routine's transfer to them (the same
    # operations), writing the result rows straight into OUT instead of through BRAVEC. With a ket
    # transfer as well every row of every column would stay live until the end, so those classes
    # keep the store routine.

    single_vals = {}

    def single_row(c, vals, ind, w):
        names = {}
        for a, v in vals.items():
            name = f"v{''.join(map(str, c))}_{''.join(map(str, a))}"
            w(f"{ind}const double {name} = {v};")
            names[a] = name
        single_vals[c] = names

    def single_finish(ind, w):
        # The transfers of every row first, then the results column by column.
        cols = {}
        for c in comps(l3):
            names = single_vals[c]
            lines, res = hrr_code(l1, l2, lambda a: names[a], ("bdx", "bdy", "bdz"), ind,
                                  f"h{''.join(map(str, c))}_")
            for line in lines:
                w(line)
            cols[c] = [res[(a, b)] for b in comps(l2) for a in comps(l1)]
        for col in range(k.nc[0] * k.nc[1]):
            for c in comps(l3):
                w(f"{ind}out[{col} * ld + {row[c] - 1}] = {cols[c][col]};")

    # With a ket transfer and no bra transfer the single-primitive branch writes each row of the
    # bra values straight into OUT (what the store routine would copy there from BRAVEC).
    def out_row(c, vals, ind, w):
        for a, v in vals.items():
            w(f"{ind}out[{row[c] - 1} + {comps(l1).index(a)} * ld] = {v};")

    # With both transfers, the bra values of each row in locals and the store routine's transfer
    # applied to them, its results written into OUT's row.
    def out_row_transfer(c, vals, ind, w):
        cname = "".join(map(str, c))
        names = {}
        for a, v in vals.items():
            names[a] = f"v{cname}_{''.join(map(str, a))}"
            w(f"{ind}const double {names[a]} = {v};")
        lines, res = hrr_code(l1, l2, lambda a: names[a], ("bdx", "bdy", "bdz"), ind, f"h{cname}_")
        for line in lines:
            w(line)
        col = 0
        for b in comps(l2):
            for a in comps(l1):
                w(f"{ind}out[{row[c] - 1} + {col} * ld] = {res[(a, b)]};")
                col += 1

    if k.direct:
        L.extend(gen_single(k, direct_row, None, "        "))
    elif l2 > 0 and l4 == 0:
        L.extend(gen_single(k, single_row, single_finish, "        "))
    elif l2 == 0 and not ssbra:
        L.extend(gen_single(k, out_row, None, "        "))
    elif l2 > 0:
        L.extend(gen_single(k, out_row_transfer, None, "        "))
    else:
        L.extend(gen_single(k, store_row, None, "        "))

    # A quartet of few primitive quartets: each primitive quartet as in the branch above, its
    # integrals on A and C added up, then one pass of the transfers. The sums per loop level of the
    # general form pay for themselves only over enough primitive quartets: their assembly after the
    # loops costs several primitive quartets of this form. The bound is set below from the
    # operation counts of both forms.
    bra_comps = [a for La in k.bra_ls for a in comps(La)]
    ket_comps = [c for Lc in k.ket_ls for c in comps(Lc)]
    acc_at = {(c, a): n for n, (c, a) in enumerate((c, a) for c in ket_comps for a in bra_comps)}

    def acc_row(c, vals, ind, w):
        for a, v in vals.items():
            w(f"{ind}acc[{acc_at[(c, a)]}] += {v};")

    few_from = len(L)
    w("    } else if ((same12 ? ng1 * (ng1 + 1) / 2 : ng1 * ng2) * (same34 ? ng3 * (ng3 + 1) / 2 : ng3 * ng4) <= "
      "@FEW@) {")
    # The sums padded to an even count (the last one unused), which the compiler adds up in
    # vectors of two or four.
    nacc = len(acc_at) + len(acc_at) % 2
    w(f"        double acc[{nacc}];")
    w("        for (double& v : acc) v = 0.0;")
    w(f"        EricFrame<{k.M}> fr;")
    # The live primitive quartets in the order of the loops, then W at a time in the lanes (four in
    # the AVX2 form, two in the portable one): each lane with the operations of the one-quartet
    # form, its values added to the sums lane by lane in that order (the sums of the loops one
    # quartet at a time, bit for bit, whatever W).
    w("        int qi[@FEW@], qj[@FEW@], qb[@FEW@], qk[@FEW@], ql[@FEW@], qs[@FEW@];")
    w("        int nq = 0;")
    w("        int ks = 0;")
    w("        for (int l = 0; l < ng4; ++l) {")
    w("            for (int k = 0; k < (same34 ? l + 1 : ng3); ++k) {")
    w("                const int kslot = ks++;")
    w("                if (!(std::fabs(ERIPRM.ketfac[kslot]) > 1e-13)) continue;")
    w("                int bs = 0;")
    w("                for (int j = 0; j < ng2; ++j) {")
    w("                    for (int i = 0; i < (same12 ? j + 1 : ng1); ++i) {")
    w("                        const int bslot = bs++;")
    w("                        if (!(std::fabs(ERIPRM.brafac[bslot]) > 1e-13)) continue;")
    w("                        qi[nq] = i;")
    w("                        qj[nq] = j;")
    w("                        qb[nq] = bslot;")
    w("                        qk[nq] = k;")
    w("                        ql[nq] = l;")
    w("                        qs[nq] = kslot;")
    w("                        ++nq;")
    w("                    }")
    w("                }")
    w("            }")
    w("        }")
    w("        using V = typename EricVecOf<W>::type;")
    w(f"        V v[{nacc}];")
    if nacc > len(acc_at):
        w(f"        v[{nacc - 1}] = V{{}};")
    w("        for (int n = 0; n < nq; n += W) {")
    w("            const int live = nq - n;")
    w(f"            EricLanes<{k.M}, W> ln;")
    w("            ln.fill_quartets(fr, qi + n, qj + n, qb + n, qk + n, ql + n, qs + n, live);")
    few_body = gen_single(k, acc_row, None, "                        ", few=True)
    lane_inputs = [("ERIPRM.kethalf[kslot]", "kh", "ERIPRM.kethalf[qs[n + c]]"),
                   ("2.0 * ERIPRM.exps[30 + j]", "bw", "2.0 * ERIPRM.exps[30 + qj[n + c]]"),
                   ("2.0 * ERIPRM.exps[90 + l]", "kw", "2.0 * ERIPRM.exps[90 + ql[n + c]]")]
    inputs = [(var, value) for used, var, value in lane_inputs if any(used in body_line for body_line in few_body)]
    if inputs:
        # Each lane's factors, zero in an empty lane.
        w(f"            V {', '.join(var for var, _ in inputs)};")
        w("            for (int c = 0; c < W; ++c) {")
        for var, value in inputs:
            w(f"                {var}[c] = c == 0 || c < live ? {value} : 0.0;")
        w("            }")
    lane_subs = [("const double ", "const V "), ("ERIPRM.brahalf[bslot]", "ln.h"),
                 ("2.0 * ERIPRM.exps[30 + j]", "bw"), ("ERIPRM.kethalf[kslot]", "kh"),
                 ("2.0 * ERIPRM.exps[90 + l]", "kw"), ("fr.x", "ln.x"), ("fr.y", "ln.y"), ("fr.z", "ln.z"),
                 ("fr.g[", "ln.g[")]
    for line in few_body:
        line = line[len("                        "):]
        for a, b in lane_subs:
            line = line.replace(a, b)
        line = re.sub(r"^acc\[(\d+)\] \+= ", r"v[\1] = ", line)
        assert "fr." not in line and "ERIPRM" not in line and "acc[" not in line, line
        w("            " + line)
    # An empty lane holds zeros (its pieces are zero and every other factor finite), and a sum
    # that starts at +0 is never -0, so adding that lane leaves the sums as they are.
    w(f"            for (int m = 0; m < {nacc}; ++m) {{")
    w("                double sum = acc[m];")
    w("                for (int c = 0; c < W; ++c) sum = sum + v[m][c];")
    w("                acc[m] = sum;")
    w("            }")
    w("        }")
    for c in ket_comps:
        store_row(c, {a: f"acc[{acc_at[(c, a)]}]" for a in bra_comps}, "        ", w)
    few_to = len(L)
    ni, nj, nk, nl = k.counts()
    # Powers of X, Y, Z needed by the pieces.
    top = [0, 0, 0]
    for a, b, c, m in k.pieces:
        top = [max(top[0], a), max(top[1], b), max(top[2], c)]
    ptop = max(p for p, _ in k.isums)
    qtop = max(q for (p, q), _ in k.jsums)
    p2top = max(g[2] for g, _ in k.ksums)
    q2top = max(g[3] for g, _ in k.lsums)
    iidx = {key: n for n, key in enumerate(k.isums)}
    jidx = {key: n for n, key in enumerate(k.jsums)}
    kidx = {key: n for n, key in enumerate(k.ksums)}

    def pieces_code(ind):
        """The pieces X^a Y^b Z^c G_m of both lanes; returns their C++ names."""
        for x, var in enumerate("XYZ"):
            for e in range(2, top[x] + 1):
                prev = (var + str(e - 1)) if e > 2 else "ln." + var.lower()
                w(f"{ind}const EricV2 {var}{e} = {prev} * ln.{var.lower()};")
        piece_var = {}
        for n, pc in enumerate(k.pieces):
            a, b, c, m = pc
            factors = []
            for e, var in zip((a, b, c), "XYZ"):
                if e == 1:
                    factors.append("ln." + var.lower())
                elif e > 1:
                    factors.append(f"{var}{e}")
            factors.append(f"ln.g[{m}]")
            if len(factors) == 1:
                piece_var[pc] = factors[0]
            else:
                w(f"{ind}const EricV2 p{n} = {' * '.join(factors)};")
                piece_var[pc] = f"p{n}"
        return piece_var

    def lane_sums(ind, sums, val, n):
        """Both lanes of values val0..val(n-1) added to sums[0..n-1], lane 0 first; two sums per
        vector, the last of an odd count alone."""
        for m in range(0, n - 1, 2):
            w(f"{ind}eric_add_lanes({sums} + {m}, {val}{m}, {val}{m + 1});")
        if n % 2:
            w(f"{ind}{sums}[{n - 1}] += {val}{n - 1}[0];")
            w(f"{ind}{sums}[{n - 1}] += {val}{n - 1}[1];")

    def powers_code(ind, name, first, top_, kind):
        if top_ > 0:
            w(f"{ind}const {kind} {name}1 = {first};")
            for e in range(2, top_ + 1):
                w(f"{ind}const {kind} {name}{e} = {name}{e - 1} * {name}1;")

    def scaled(power, value):
        return f"{power} * {value}" if power else value

    # Hermite derivatives of every group, from the summed pieces sr.
    lidx = {key: n for n, key in enumerate(k.lsums)}
    used_h = sorted({(g, tuv) for terms in k.assembly.values() for (g, tuv, _, _) in terms})
    bra_monos = {qa for terms in k.assembly.values() for (_, _, qa, _) in terms}
    ket_monos = {qc for terms in k.assembly.values() for (_, _, _, qc) in terms}

    def assembly_code(ind):
        """The Hermite derivatives, the bra and ket integrals on A and C and their rows."""
        hname = {}
        for n, (g, tuv) in enumerate(used_h):
            poly = hermite(*tuv)
            terms = []
            for pc in sorted(poly):
                terms.append(term_product(poly[pc], [f"sr[{lidx[(g, pc)]}]"]))
            w(f"{ind}const double H{n} = {sum_code(terms)};")
            hname[(g, tuv)] = f"H{n}"
        # Monomials of the centre differences.
        if not ssbra:
            L.extend(monos_code("da", ("bdx", "bdy", "bdz"), bra_monos, ind))
        if not ssss:
            L.extend(monos_code("dc", ("kdx", "kdy", "kdz"), ket_monos, ind))
        for Lc in k.ket_ls:
            for c in comps(Lc):
                vals = {}
                for La in k.bra_ls:
                    for a in comps(La):
                        terms = []
                        for (g, tuv, qa, qc), coef in sorted(k.assembly[(a, c)].items()):
                            fac = [mono_name("da", qa) if sum(qa) else "", mono_name("dc", qc) if sum(qc) else "",
                                   hname[(g, tuv)]]
                            terms.append(term_product(coef, fac))
                        vals[a] = sum_code(terms)
                store_row(c, vals, ind, w)

    # The assembly is the same after each of the three contracted forms: one routine of its own
    # (per instruction set) that all three call with their sums. Written out three times, it made
    # the body's compile time (register allocation above all) grow faster than its code; called,
    # it costs one call per contracted quartet. (The contracted forms themselves stay in the body:
    # apart, the general loops of the large classes ran some 20 % slower.)
    start = len(L)
    assembly_code("    ")
    assembly_body = L[start:]
    del L[start:]
    assembly_lines, assembly_call = routine(k, "assembly", assembly_body, [("const double* __restrict", "sr")])

    def assembly_code_call(ind):
        if len(assembly_body) < ASSEMBLY_LINES:
            assembly_code(ind)
            return
        for line in assembly_call:
            w(ind + line)

    w("    } else if (ng1 == 1 && ng2 > 1) {")
    # One primitive on the bra's first shell: the bra's second shell's primitives two at a time, one
    # per lane; every lane adds into the j level's sums in the order of the primitives, so the
    # sums are those of the general form below (whose second lane stays empty here).
    ind = "        "
    w(f"{ind}double sj[{nj}], sk[{nk}], sr[{nl}];")
    w(f"{ind}EricFrame<{k.M}> fr;")
    w(f"{ind}EricLanes<{k.M}> ln;")
    w(f"{ind}int live[30], nlive = 0;")
    w(f"{ind}for (int j = 0; j < ng2; ++j)")
    w(f"{ind}    if (std::fabs(ERIPRM.brafac[size_t(j)]) > 1e-13) live[nlive++] = j;")
    w(f"{ind}for (double& v : sr) v = 0.0;")
    w(f"{ind}int ks = 0;")
    w(f"{ind}for (int l = 0; l < ng4; ++l) {{")
    w(f"{ind}    for (double& v : sk) v = 0.0;")
    w(f"{ind}    for (int k = 0; k < (same34 ? l + 1 : ng3); ++k) {{")
    w(f"{ind}        const int kslot = ks++;")
    w(f"{ind}        if (!(std::fabs(ERIPRM.ketfac[kslot]) > 1e-13)) continue;")
    w(f"{ind}        fr.ket(k, l, kslot);")
    w(f"{ind}        for (double& v : sj) v = 0.0;")
    w(f"{ind}        for (int n = 0; n < nlive; n += 2) {{")
    w(f"{ind}            const int ja = live[n], jb = n + 1 < nlive ? live[n + 1] : -1;")
    w(f"{ind}            ln.fill_bras(fr, ja, jb);")
    ind3 = ind + "            "
    pv = pieces_code(ind3)
    powers_code(ind3, "h", "ln.h", ptop, "EricV2")
    for n, (p, pc) in enumerate(k.isums):
        w(f"{ind3}const EricV2 a{n} = {scaled('h' + str(p) if p else '', pv[pc])};")
    powers_code(ind3, "w", "EricV2{2.0 * ERIPRM.exps[size_t(30 + ja)], jb >= 0 ? 2.0 * ERIPRM.exps[size_t(30 + jb)] : 0.0}",
                qtop, "EricV2")
    for n, ((p, q), pc) in enumerate(k.jsums):
        w(f"{ind3}const EricV2 b{n} = {scaled('w' + str(q) if q else '', 'a' + str(iidx[(p, pc)]))};")
    lane_sums(ind3, "sj", "b", len(k.jsums))
    w(f"{ind}        }}")
    powers_code(ind + "        ", "hk", "ERIPRM.kethalf[kslot]", p2top, "double")
    for n, (g, pc) in enumerate(k.ksums):
        w(f"{ind}        sk[{n}] += {scaled('hk' + str(g[2]) if g[2] else '', f'sj[{jidx[((g[0], g[1]), pc)]}]')};")
    w(f"{ind}    }}")
    powers_code(ind + "    ", "wl", "2.0 * ERIPRM.exps[90 + l]", q2top, "double")
    for n, (g, pc) in enumerate(k.lsums):
        w(f"{ind}    sr[{n}] += {scaled('wl' + str(g[3]) if g[3] else '', f'sk[{kidx[((g[0], g[1], g[2]), pc)]}]')};")
    w(f"{ind}}}")
    assembly_code_call(ind)

    w("    } else if (ng1 == 1 && ng2 == 1 && ng3 == 1 && ng4 > 1) {")
    # One bra pair and one primitive on the ket's first shell: the ket's second shell's primitives
    # two at a time, one per lane, each lane's share added in the order of the primitives.
    w(f"{ind}double sr[{nl}];")
    w(f"{ind}for (double& v : sr) v = 0.0;")
    w(f"{ind}if (std::fabs(ERIPRM.brafac[0]) > 1e-13) {{")
    w(f"{ind}    EricFrame<{k.M}> fr;")
    w(f"{ind}    EricLanes<{k.M}> ln;")
    w(f"{ind}    int live[30], nlive = 0;")
    w(f"{ind}    for (int l = 0; l < ng4; ++l)")
    w(f"{ind}        if (std::fabs(ERIPRM.ketfac[size_t(l)]) > 1e-13) live[nlive++] = l;")
    powers_code(ind + "    ", "w", "2.0 * ERIPRM.exps[30]", qtop, "double")
    w(f"{ind}    for (int n = 0; n < nlive; n += 2) {{")
    w(f"{ind}        const int la = live[n], lb = n + 1 < nlive ? live[n + 1] : -1;")
    w(f"{ind}        ln.fill_kets(fr, la, lb);")
    ind2 = ind + "        "
    pv = pieces_code(ind2)
    powers_code(ind2, "h", "ln.h", ptop, "EricV2")
    for n, (p, pc) in enumerate(k.isums):
        w(f"{ind2}const EricV2 a{n} = {scaled('h' + str(p) if p else '', pv[pc])};")
    for n, ((p, q), pc) in enumerate(k.jsums):
        w(f"{ind2}const EricV2 b{n} = {scaled('w' + str(q) if q else '', 'a' + str(iidx[(p, pc)]))};")
    powers_code(ind2, "hk", "EricV2{ERIPRM.kethalf[size_t(la)], lb >= 0 ? ERIPRM.kethalf[size_t(lb)] : 0.0}", p2top,
                "EricV2")
    for n, (g, pc) in enumerate(k.ksums):
        w(f"{ind2}const EricV2 c{n} = {scaled('hk' + str(g[2]) if g[2] else '', 'b' + str(jidx[((g[0], g[1]), pc)]))};")
    powers_code(ind2, "wl", "EricV2{2.0 * ERIPRM.exps[size_t(90 + la)], lb >= 0 ? 2.0 * ERIPRM.exps[size_t(90 + lb)] : 0.0}",
                q2top, "EricV2")
    for n, (g, pc) in enumerate(k.lsums):
        w(f"{ind2}const EricV2 d{n} = {scaled('wl' + str(g[3]) if g[3] else '', 'c' + str(kidx[((g[0], g[1], g[2]), pc)]))};")
    lane_sums(ind2, "sr", "d", len(k.lsums))
    w(f"{ind}    }}")
    w(f"{ind}}}")
    assembly_code_call(ind)

    w("    } else {")
    general_from = len(L)
    # The i level runs two bra primitives at a time, one per lane of a two-double vector (a lane
    # past the end or of a screened pair holds zeros); every level keeps both lanes, which are added
    # once after the loops.
    w(f"    EricV2 si[{ni}], sj[{nj}], sk[{nk}], sl[{nl}];")
    w(f"    double sr[{nl}];")
    w(f"    EricFrame<{k.M}> fr;")
    w(f"    EricLanes<{k.M}> ln;")
    w("    for (EricV2& v : si) v = EricV2{0.0, 0.0};")
    w("    for (EricV2& v : sl) v = EricV2{0.0, 0.0};")
    w("    int ks = 0;")
    w("    for (int l = 0; l < ng4; ++l) {")
    w("        for (EricV2& v : sk) v = EricV2{0.0, 0.0};")
    w("        for (int k = 0; k < (same34 ? l + 1 : ng3); ++k) {")
    w("            const int kslot = ks++;")
    w("            if (!(std::fabs(ERIPRM.ketfac[kslot]) > 1e-13)) continue;")
    w("            fr.ket(k, l, kslot);")
    w("            for (EricV2& v : sj) v = EricV2{0.0, 0.0};")
    w("            int bs = 0;")
    w("            for (int j = 0; j < ng2; ++j) {")
    w("                const int ni = same12 ? j + 1 : ng1;")
    w("                for (int i = 0; i < ni; i += 2) {")
    w("                    if (!ln.fill(fr, i, ni, j, bs + i)) continue;")
    loop_from = len(L)
    ind = "                    "
    piece_var = pieces_code(ind)
    if ptop > 0:
        w(f"{ind}const EricV2 h1 = ln.h;")
        for e in range(2, ptop + 1):
            w(f"{ind}const EricV2 h{e} = h{e - 1} * h1;")
    for n, (p, pc) in enumerate(k.isums):
        w(f"{ind}si[{n}] += {'h' + str(p) + ' * ' if p else ''}{piece_var[pc]};")
    w("                }")
    w("                bs += ni;")
    ind = "                "
    if qtop > 0:
        w(f"{ind}const double w1 = 2.0 * ERIPRM.exps[30 + j];")
        for e in range(2, qtop + 1):
            w(f"{ind}const double w{e} = w{e - 1} * w1;")
    for n, ((p, q), pc) in enumerate(k.jsums):
        w(f"{ind}sj[{n}] += {'w' + str(q) + ' * ' if q else ''}si[{iidx[(p, pc)]}];")
    w("                for (EricV2& v : si) v = EricV2{0.0, 0.0};")
    w("            }")
    ind = "            "
    if p2top > 0:
        w(f"{ind}const double hk1 = ERIPRM.kethalf[kslot];")
        for e in range(2, p2top + 1):
            w(f"{ind}const double hk{e} = hk{e - 1} * hk1;")
    for n, (g, pc) in enumerate(k.ksums):
        w(f"{ind}sk[{n}] += {'hk' + str(g[2]) + ' * ' if g[2] else ''}sj[{jidx[((g[0], g[1]), pc)]}];")
    w("        }")
    ind = "        "
    if q2top > 0:
        w(f"{ind}const double wl1 = 2.0 * ERIPRM.exps[90 + l];")
        for e in range(2, q2top + 1):
            w(f"{ind}const double wl{e} = wl{e - 1} * wl1;")
    for n, (g, pc) in enumerate(k.lsums):
        w(f"{ind}sl[{n}] += {'wl' + str(g[3]) + ' * ' if g[3] else ''}sk[{kidx[((g[0], g[1], g[2]), pc)]}];")
    w("    }")
    w(f"    for (int n = 0; n < {nl}; ++n) sr[n] = sl[n][0] + sl[n][1];")
    loop_to = len(L)
    assembly_code_call("    ")
    L[general_from:] = ["    " + line if line else line for line in L[general_from:]]
    # The bound of the few-quartet form: the largest count n of primitive quartets (at most 30)
    # with n evaluations of that form no dearer than n / 2 steps of the lanes and the assembly.
    def operations(lines):
        return sum(line.count(" * ") + line.count(" + ") + line.count(" - ") + line.count("+= ") for line in lines)

    frame = 40
    per_quartet = operations(few_body) + frame
    per_step = operations(L[loop_from:loop_to]) + frame
    assembly = operations(assembly_body)
    few = max([n for n in range(1, 31) if n * per_quartet <= (n + 1) // 2 * per_step + assembly] or [0])
    k.few = few
    if few > 1:
        L[few_from:few_to] = [line.replace("@FEW@", str(few)) for line in L[few_from:few_to]]
    else:
        del L[few_from:few_to]
    w("    }")
    if len(assembly_body) >= ASSEMBLY_LINES:
        L[body_at:body_at] = assembly_lines
    # Ket transfer in every column.
    if l4 > 0:
        ncol = k.nc[0] * k.nc[1]
        w("    conf[0] = kdx;")
        w("    conf[1] = kdy;")
        w("    conf[2] = kdz;")
        if k.tail_stores:
            # A quartet of single primitives with a block: the one column's transfer stored into
            # the block with the copy-out's map and normalisation.
            w("    if (!Full && ng1 == 1 && ng2 == 1 && ng3 == 1 && ng4 == 1 && blk) {")
            for n in range(4):
                if k.ls[n] > 0:
                    w(f"        const int64_t s{n + 1} = bst[{n}];")
            w("        const double* o = out;")
            items = []
            for d in comps(1):
                q = next(x for x in (2, 1, 0) if d[x] > 0)
                for c in comps(l3):
                    up = tuple(c[x] + (1 if x == q else 0) for x in range(3))
                    items.append((row[up] - 1, row[c] - 1, q, comps(l3).index(c), comps(1).index(d)))
            stores = []
            n = 0
            while n < len(items):
                size = 1
                while (size < 4 and n + size < len(items) and items[n + size][2] == items[n][2]
                       and all(items[n + size][x] == items[n][x] + size for x in range(2))):
                    size += 1
                size = 4 if size == 4 else 2 if size >= 2 else 1
                hi, lo, q = items[n][:3]
                if size == 1:
                    w(f"        const double t{n} = o[{hi}] - conf[{q}] * o[{lo}];")
                    stores.append(block_store(k, (0, 0, items[n][3], items[n][4]), f"t{n}"))
                else:
                    vt = "EricV4" if size == 4 else "EricV2"
                    w(f"        {vt} th{n}, tl{n};")
                    w(f"        __builtin_memcpy(&th{n}, o + {hi}, sizeof th{n});")
                    w(f"        __builtin_memcpy(&tl{n}, o + {lo}, sizeof tl{n});")
                    w(f"        const {vt} t{n} = th{n} - conf[{q}] * tl{n};")
                    for j in range(size):
                        stores.append(block_store(k, (0, 0, items[n + j][3], items[n + j][4]), f"t{n}[{j}]"))
                n += size
            L.extend("        " + line for line in stores)
            w("        return;")
            w("    }")
        w(f"    for (int col = 0; col < {ncol}; ++col) {{")
        w("        double* o = out + col * ld;")
        if l4 == 1 and k.xfer_lanes:
            # One step of the transfer: result n is o[hi] - D_q o[lo]. Runs of results whose hi,
            # lo and result words all advance by one go four or two at a time in a vector (each
            # lane the scalar operations); every value is formed before the first is stored.
            items = []
            for d in comps(1):
                q = next(x for x in (2, 1, 0) if d[x] > 0)
                for c in comps(l3):
                    up = tuple(c[x] + (1 if x == q else 0) for x in range(3))
                    items.append((k.first - 1 + len(items), row[up] - 1, row[c] - 1, q))
            stores = []
            n = 0
            while n < len(items):
                size = 1
                while (size < 4 and n + size < len(items) and items[n + size][3] == items[n][3]
                       and all(items[n + size][x] == items[n][x] + size for x in range(3))):
                    size += 1
                size = 4 if size == 4 else 2 if size >= 2 else 1
                out_at, hi, lo, q = items[n]
                if size == 1:
                    w(f"        const double t{n} = o[{hi}] - conf[{q}] * o[{lo}];")
                    stores.append(f"        o[{out_at}] = t{n};")
                else:
                    vt = "EricV4" if size == 4 else "EricV2"
                    w(f"        {vt} th{n}, tl{n};")
                    w(f"        __builtin_memcpy(&th{n}, o + {hi}, sizeof th{n});")
                    w(f"        __builtin_memcpy(&tl{n}, o + {lo}, sizeof tl{n});")
                    w(f"        const {vt} t{n} = th{n} - conf[{q}] * tl{n};")
                    stores.append(f"        __builtin_memcpy(o + {out_at}, &t{n}, sizeof t{n});")
                n += size
            L.extend(stores)
        else:
            lines, res = hrr_code(l3, l4, lambda c: f"o[{row[c] - 1}]", ("conf[0]", "conf[1]", "conf[2]"), "        ",
                                  "t")
            L.extend(lines)
            n = 0
            for d in comps(l4):
                for c in comps(l3):
                    w(f"        o[{k.first - 1 + n}] = {res[(c, d)]};")
                    n += 1
        w("    }")
    w("}")
    w("")
    # The body compiled twice, each form in a routine of its own with the body's arguments; the
    # two entries read them from one record (the driver picks the entry once).
    argnames = ", ".join(a.split()[-1].lstrip("&*") for a in args.split(", "))
    w(f"[[gnu::noinline, gnu::target(\"avx2\")]] void {name}_avx2_form({args}) {{")
    w(f"    {name}_body<4, true>({argnames});")
    w("}")
    w("")
    w(f"[[gnu::noinline]] void {name}_plain_form({args}) {{")
    w(f"    {name}_body<2, true>({argnames});")
    w("}")
    w("")
    # The same body for a quartet of single primitives only: with the counts fixed at one (and a
    # block to store into) the compiler keeps the one branch and lays it out alone.
    one_names = argnames.replace("ng1, ng2, ng3, ng4", "one, one, one, one")
    if not k.stores:
        # The same body for a quartet of single primitives only: with the counts fixed at one the
        # compiler keeps the one branch and lays it out alone.
        one_args = ", ".join(a for a in args.split(", ") if a.split()[-1].lstrip("&*") not in ("ng1", "ng2", "ng3", "ng4"))
        for form, target, lanes in (("avx2", "gnu::noinline, gnu::target(\"avx2\")", 4), ("plain", "gnu::noinline", 2)):
            w(f"[[{target}]] void {name}_one_{form}_form({one_args}) {{")
            w("    const int one = 1;")
            w(f"    {name}_body<{lanes}, false>({one_names});")
            w("}")
            w("")
    w("}  // namespace")
    w("")
    fields = []
    for a in args.split(", "):
        n = a.split()[-1].lstrip("&*")
        fields.append(f"q.{n[0]}[{'xyz'.index(n[1])}]" if len(n) == 2 and n[0] in "abcd" else f"q.{n}")
    call = ", ".join(fields)
    for entry in ("avx2", "plain"):
        w(f"void {name}_{entry}(const EricCall& q) {{")
        w(f"    {name}_{entry}_form({call});")
        w("}")
        w("")
    one_call = ", ".join(f for f in fields if f not in ("q.ng1", "q.ng2", "q.ng3", "q.ng4"))
    for entry, target, lanes in (("avx2", "[[gnu::target(\"avx2\")]] ", 4), ("plain", "", 2)):
        w(f"{target if k.stores else ''}void {name}_one_{entry}(const EricCall& q) {{")
        if not k.stores:
            w(f"    {name}_one_{entry}_form({one_call});")
            w("}")
            w("")
            continue
        # A kernel storing into the caller's block: the body inlined here with the counts fixed at
        # one and a block given, the record's fields read into locals first. (Some classes with a
        # ket transfer lost more of their paired arithmetic this way than the call saved, so the
        # others keep a routine with the body's arguments.)
        w("    const int one = 1;")
        for a, f in zip(args.split(", "), fields):
            n = a.split()[-1].lstrip("&*")
            if n in ("ng1", "ng2", "ng3", "ng4"):
                continue
            w(f"    const auto {n} = {f};")
        w("    if (!blk) __builtin_unreachable();")
        w(f"    {name}_body<{lanes}, false>({one_names});")
        w("}")
        w("")
    w("}  // namespace korvid")
    return "\n".join(L) + "\n"


def gen_header(kernels):
    L = []
    w = L.append
    w("// Generated by integrals/gen/eric_gen.py from the class table; do not edit.")
    w("// The ERIC class kernels and their table: dispatch index, kernel order, the two entries, pool words, LD,")
    w("// BRAVEC and OUT offsets from the pool position before the call, first result word of a column.")
    w("#pragma once")
    w("")
    w("namespace korvid {")
    w("")
    w("// The arguments of a kernel call: primitive counts and repeated shells in kernel order, the four")
    w("// centres, the pool block's work, bra-row and result parts, and the result columns' length.")
    w("struct EricCall {")
    w("    int ng1, ng2, ng3, ng4, same12, same34;")
    w("    const double *a, *b, *c, *d;")
    w("    double *work, *bravec, *out;")
    w("    int ld;")
    w("    // A quartet of single primitives: the caller's block and the strides of the kernel-order")
    w("    // positions, which the kernel stores the integrals into with the copy-out's component map")
    w("    // and normalisation (null: into OUT as for every other quartet).")
    w("    double* blk = nullptr;")
    w("    const int* bst = nullptr;")
    w("};")
    w("using EricFn = void (*)(const EricCall&);")
    w("")
    w("// Each kernel in two forms: compiled for AVX2 (no FMA: the same bits) and for the baseline.")
    for k in kernels:
        l1, l2, l3, l4 = k.ls
        w(f"void {k.name}_avx2(const EricCall& q);")
        w(f"void {k.name}_plain(const EricCall& q);")
        w(f"void {k.name}_one_avx2(const EricCall& q);")
        w(f"void {k.name}_one_plain(const EricCall& q);")
        if k.M > 0 and l1 + l2 > 0:
            conf_arg = ", const double* conf" if l2 > 0 else ""
            w(f"void {k.name}_bcte(const double* bravec, double* out, const int& ld{conf_arg}, const int& r);")
    w("")
    w("struct EricKernel {")
    w("    const char* name;")
    w("    int index;")
    w("    int l[4];      // kernel order")
    w("    EricFn avx2, plain;")
    w("    EricFn one_avx2, one_plain;  // the two forms for a quartet of single primitives")
    w("    int pool;      // words reserved")
    w("    int ld;")
    w("    int bravec;    // offset from the pool position, 0 when there is none")
    w("    int out;")
    w("    int first;     // first result word of an OUT column")
    w("    int sums[4];   // values kept at the i, j, k and l levels")
    w("    int pieces;")
    w("    bool stores;   // a quartet of single primitives stored into the caller's block by the kernel")
    w("};")
    w("")
    w(f"inline constexpr int ERIC_KERNELS = {len(kernels)};")
    w("inline const EricKernel ERIC_TABLE[ERIC_KERNELS] = {")
    for k in kernels:
        l1, l2, l3, l4 = k.ls
        s = k.counts()
        w(f"    {{\"{k.name}\", {k.index}, {{{l1}, {l2}, {l3}, {l4}}}, &{k.name}_avx2, &{k.name}_plain, "
          f"&{k.name}_one_avx2, &{k.name}_one_plain, "
          f"{k.pool}, {k.ld}, {k.bravec_at or 0}, {k.out_at}, {k.first}, {{{s[0]}, {s[1]}, {s[2]}, {s[3]}}}, "
          f"{len(k.pieces)}, {'true' if k.stores else 'false'}}},")
    w("};")
    w("")
    w("}  // namespace korvid")
    return "\n".join(L) + "\n"


def main():
    kernels = [Kernel(*c) for c in CLASSES]
    if len(sys.argv) > 1 and sys.argv[1] == "--table":
        for k in kernels:
            print(k.name, len(k.pieces), "/".join(str(c) for c in k.counts()))
        return
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    with open(os.path.join(outdir, "eric_kernels.h"), "w") as f:
        f.write(gen_header(kernels))
    for k in kernels:
        with open(os.path.join(outdir, f"eric_k_{k.name}.cpp"), "w") as f:
            f.write(gen_kernel(k))


if __name__ == "__main__":
    main()
