#!/usr/bin/env python3
"""Generates integrals/genr70_classes.h: the bra loops, the transfer into the class
intermediates and the local-frame assembly of the six s, p, L classes of the rotated-axis engine.

Everything is derived from four tables: the classes (bra and ket pair types, Boys order), the bra
expansion of each pair of bra components over bra groups, the ket expansion of each pair of ket
components over ket monomials, and the Hermite polynomials.

In the local frame, A at the origin, AB along z and D - C = (dx, 0, dz):
  bra:  (r-A)_i (r-B)_j = sum over groups f(pair) * (derivatives wrt P, each times h = 1/(2 zeta))
  ket:  (r-C)_k (r-D)_l = sum over monomials m(ket pair) * (derivatives wrt Q) * (displacements)
and the Coulomb kernel of Hermite Gaussians at P and Q depends on u = P - Q = (-Qx, -Cy, dz).
An intermediate (group, monomial, Hermite component n) collects, over all primitive quartets,
  monomial * sum_pairs G_m f * prod_axes He_(n_a)(u_a),
every unit of degree a pairing removes lowering the Boys order by one (G_m = F_m (2 rho)^m w / sqrt(zeta+eta)).
The integral of components (i j | k l) is then
  sum over bra terms and ket terms of (-1)^(bra order) * displacements * intermediate.

Usage: genr70_gen.py OUTPUT.h
"""
import re
import sys

X, Y, Z = 0, 1, 2
AXIS = "xyz"

# class: (bra pair type, ket pair type, highest Boys order)
CLASSES = {
    1: ("ss", "ss", 0),
    2: ("ss", "sp", 1),
    3: ("ss", "pp", 2),
    4: ("sp", "sp", 2),
    5: ("sp", "pp", 3),
    6: ("pp", "pp", 4),
}

# Bra groups: factor per bra pair (C++ over the pair arrays at index k) and bra order.
GROUPS = {
    "one": ("1.0", 0),
    "w1": ("b.w1[k]", 0),
    "PBz": ("b.pbz[k]", 0),
    "h": ("b.h[k]", 0),
    "w2PBz": ("b.w2[k] * b.pbz[k]", 0),
    "w3PAz": ("b.w3[k] * b.paz[k]", 0),
    "PAzPBz": ("b.paz[k] * b.pbz[k]", 0),
    "w2h": ("b.w2[k] * b.h[k]", 1),
    "w3h": ("b.w3[k] * b.h[k]", 1),
    "PBzh": ("b.pbz[k] * b.h[k]", 1),
    "PAzh": ("b.paz[k] * b.h[k]", 1),
    "hh": ("b.h[k] * b.h[k]", 2),
}
# Order of a group as a bra term is the number of derivative axes it carries in the expansion
# below; "h" appears with one derivative in (s p) and with none in (p p), so the order is taken
# from the expansion, not from this table.


def bra_terms(kind, i, j):
    """(group, derivative axes) of bra components i, j (0 = s, 1..3 = x, y, z)."""
    if kind == "ss":
        return [("one", ())]
    if kind == "sp":
        if j == 0:
            return [("w1", ())]
        a = j - 1
        return ([("PBz", ())] if a == Z else []) + [("h", (a,))]
    if i == 0 and j == 0:
        return [("w1", ())]
    if i == 0:
        a = j - 1
        return ([("w2PBz", ())] if a == Z else []) + [("w2h", (a,))]
    if j == 0:
        a = i - 1
        return ([("w3PAz", ())] if a == Z else []) + [("w3h", (a,))]
    a, b = i - 1, j - 1
    t = []
    if a == Z and b == Z:
        t.append(("PAzPBz", ()))
    if a == b:
        t.append(("h", ()))
    if a == Z:
        t.append(("PAzh", (b,)))
    if b == Z:
        t.append(("PBzh", (a,)))
    t.append(("hh", (a, b)))
    return t


# Ket monomials (C++ over the ket pair's J products, g = 1/(2 eta), kappa = c/eta, lambda = d/eta).
MONOMIALS = {
    "J1": "q.j[0]",
    "mkJ2": "-q.kappa * q.j[1]",
    "gJ2": "g * q.j[1]",
    "lJ3": "q.lambda * q.j[2]",
    "gJ3": "g * q.j[2]",
    "mklJ4": "-q.kappa * q.lambda * q.j[3]",
    "gJ4": "g * q.j[3]",
    "mgkJ4": "-g * q.kappa * q.j[3]",
    "glJ4": "g * q.lambda * q.j[3]",
    "ggJ4": "g * g * q.j[3]",
}


def ket_terms(kind, k, l):
    """(monomial, derivative axes, displacement axes) of ket components k, l."""
    if k == 0 and l == 0:
        return [("J1", (), ())]
    if k == 0:
        b = l - 1
        return [("mkJ2", (), (b,)), ("gJ2", (b,), ())]
    if l == 0:
        a = k - 1
        return [("lJ3", (), (a,)), ("gJ3", (a,), ())]
    a, b = k - 1, l - 1
    t = [("mklJ4", (), (a, b))]
    if a == b:
        t.append(("gJ4", (), ()))
    t += [("mgkJ4", (a,), (b,)), ("glJ4", (b,), (a,)), ("ggJ4", (a, b), ())]
    return t


# Hermite polynomials He_n(v): coefficient of v^d.
HERMITE = {0: {0: 1}, 1: {1: 1}, 2: {2: 1, 0: -1}, 3: {3: 1, 1: -3}, 4: {4: 1, 2: -6, 0: 3}}


def components(kind, pure):
    if kind == "s":
        return [0]
    return [1, 2, 3] if pure else [0, 1, 2, 3]


def herm_key(axes):
    n = [0, 0, 0]
    for a in axes:
        n[a] += 1
    return tuple(n)


def hermite_terms(n):
    """(coefficient, power of -Qx, power of -Cy, power of dz, Boys order) of component n."""
    tot = sum(n)
    out = []
    for dx_, cx in HERMITE[n[0]].items():
        for dy_, cy in HERMITE[n[1]].items():
            for dz_, cz in HERMITE[n[2]].items():
                deg = dx_ + dy_ + dz_
                out.append((cx * cy * cz, dx_, dy_, dz_, (tot + deg) // 2))
    return out


def fmt(c):
    return repr(float(c))


def power(var, p):
    return " * ".join([var] * p)


def gen_class(cls, pure):
    """pure: every p-type shell is a pure p shell, so no s component of it is formed."""
    bra, ket, mtop = CLASSES[cls]
    name = f"{cls}p" if pure else f"{cls}"
    shells = [bra[0], bra[1], ket[0], ket[1]]
    # elements: (offset in the block, {(group, mono, herm, px, pz): coefficient})
    elements = []
    for i in components(shells[0], pure):
        for j in components(shells[1], pure):
            for k in components(shells[2], pure):
                for l in components(shells[3], pure):
                    terms = {}
                    for grp, ba in bra_terms(bra, i, j):
                        sign = -1 if len(ba) % 2 else 1
                        for mono, ka, disp in ket_terms(ket, k, l):
                            if Y in disp:
                                continue
                            px = sum(1 for d in disp if d == X)
                            pz = sum(1 for d in disp if d == Z)
                            key = (grp, mono, herm_key(ba + ka), px, pz)
                            terms[key] = terms.get(key, 0) + sign
                    terms = {key: c for key, c in terms.items() if c != 0}
                    elements.append((64 * i + 16 * j + 4 * k + l, terms))
    inter = []
    index = {}
    for _, terms in elements:
        for grp, mono, herm, _, _ in terms:
            key = (grp, mono, herm)
            if key not in index:
                index[key] = len(inter)
                inter.append(key)
    # Hermite parts per (group, component) and the sums they need.
    parts = []
    pindex = {}
    for grp, _, herm in inter:
        if (grp, herm) not in pindex:
            pindex[(grp, herm)] = len(parts)
            parts.append((grp, herm))
    sums = []
    sindex = {}
    for grp, herm in parts:
        for _, _, _, pz, m in hermite_terms(herm):
            key = (grp, m, pz)
            if key not in sindex:
                sindex[key] = len(sums)
                sums.append(key)
    sums.sort(key=lambda s: (list(GROUPS).index(s[0]), s[1], s[2]))
    sindex = {s: n for n, s in enumerate(sums)}
    out = []
    w = out.append
    what = "pure p shells" if pure else "p or L shells"
    w(f"// Class {cls} ({bra},{ket}) with {what}: {len(sums)} bra sums, {len(inter)} intermediates, {len(elements)} elements.")
    w(f"inline constexpr int KI3_SIZE_{name} = {len(inter)};")
    w("template <BoysSource S, bool ONE>")
    w(f"[[gnu::always_inline]] inline void sp0s1s_{name}_in(const G70Bra& b, const G70Ket& q, double* ki3) {{")
    bra_from = len(out)
    w(f"    double s[{len(sums)}] = {{}};")
    w("    for (int k = 0; k < (ONE ? 1 : b.n); ++k) {")
    w("        if (b.flag[k] + q.flag > 1) continue;")
    w(f"        double gm[{mtop + 1}], dz;")
    w(f"        g70_boys<S, {mtop}>(b, k, q, gm, dz);")
    groups_used = []
    for s in sums:
        if s[0] not in groups_used:
            groups_used.append(s[0])
    for grp in groups_used:
        expr = GROUPS[grp][0]
        for m in range(mtop + 1):
            pows = sorted(p for (g_, mm, p) in sums if g_ == grp and mm == m)
            if not pows:
                continue
            base = f"gm[{m}]" if grp == "one" else f"gm[{m}] * ({expr})"
            w("        {")
            w(f"            double v = {base};")
            last = 0
            for p in pows:
                for _ in range(p - last):
                    w("            v *= dz;")
                last = p
                w(f"            s[{sindex[(grp, m, p)]}] += v;")
            w("        }")
    w("    }")
    bra_lines = out[bra_from:]
    w("    const double g = 0.5 * q.reta;")
    w("    const double mqx = -q.qx, mcy = -q.cy;")
    w("    (void)g, (void)mqx, (void)mcy;")
    monos = []
    for _, mono, _ in inter:
        if mono not in monos:
            monos.append(mono)
    for mono in monos:
        w(f"    const double m_{mono} = {MONOMIALS[mono]};")
    pdefs = []
    for n, (grp, herm) in enumerate(parts):
        terms = []
        for c, ax, ay, az, m in hermite_terms(herm):
            f = [f"s[{sindex[(grp, m, az)]}]"]
            if ax:
                f.append(power("mqx", ax))
            if ay:
                f.append(power("mcy", ay))
            prod = " * ".join(f)
            terms.append((c, prod))
        expr = ""
        for c, prod in terms:
            if c == 1:
                expr += f" + {prod}" if expr else prod
            elif c == -1:
                expr += f" - {prod}" if expr else f"-{prod}"
            else:
                sgn = "-" if c < 0 else "+"
                t = f"{fmt(abs(c))} * {prod}"
                expr += f" {sgn} {t}" if expr else (f"-{t}" if c < 0 else t)
        w(f"    const double p{n} = {expr};")
        pdefs.append(f"    const double p{n} = {expr};")
    for n, (grp, mono, herm) in enumerate(inter):
        w(f"    put<ONE>(ki3[{n}], m_{mono} * p{pindex[(grp, herm)]});")
    w("}")
    w("template <BoysSource S, bool ONE>")
    w(f"void sp0s1s_{name}(const G70Bra& b, const G70Ket& q, double* ki3) {{")
    w(f"    sp0s1s_{name}_in<S, ONE>(b, q, ki3);")
    w("}")
    w("")
    w(f"[[gnu::always_inline]] inline void mcdav_{name}_in(const double* ki3, double dx, double dz, double* blk) {{")
    w("    (void)dx, (void)dz;")
    element_terms = []
    for off, terms in elements:
        expr = ""
        used = []
        for (grp, mono, herm, px, pz), c in sorted(terms.items(), key=lambda t: index[t[0][:3]]):
            f = [f"ki3[{index[(grp, mono, herm)]}]"]
            used.append(index[(grp, mono, herm)])
            if px:
                f.append(power("dx", px))
            if pz:
                f.append(power("dz", pz))
            prod = " * ".join(f)
            if abs(c) != 1:
                prod = f"{fmt(abs(c))} * {prod}"
            if not expr:
                expr = prod if c > 0 else f"-{prod}"
            else:
                expr += f" + {prod}" if c > 0 else f" - {prod}"
        w(f"    blk[{off}] = {expr if expr else '0.0'};")
        element_terms.append((off, expr, used))
    w("}")
    w(f"inline void mcdav_{name}(const double* ki3, double dx, double dz, double* blk) {{ mcdav_{name}_in(ki3, dx, dz, blk); }}")
    w("")
    # One primitive quartet: the same operations with every intermediate formed just before the
    # first element that reads it, so that few of them are live at a time.
    w("// One primitive quartet: the bra part, the intermediates and the assembly above in one body, each")
    w("// intermediate formed just before the first element that reads it (the same operations).")
    w("template <BoysSource S>")
    w(f"[[gnu::always_inline]] inline void one_{name}_in(const G70Bra& b, const G70Ket& q, double dx, double dz, double* blk) {{")
    w("    (void)dx, (void)dz;")
    # The bra part's own z separation is uz here: dz is the ket pair's. With one bra pair each
    # sum takes one value, so it is set to it (a screened-out pair leaves every sum zero).
    w(f"    double s[{len(sums)}];")
    w("    if (b.flag[0] + q.flag > 1) {")
    w(f"        for (int i = 0; i < {len(sums)}; ++i) s[i] = 0.0;")
    w("    } else {")
    w("        constexpr int k = 0;")
    for line in bra_lines[3:-1]:
        line = re.sub(r"\bdz\b", "uz", line)
        w(re.sub(r"(s\[\d+\]) \+= v;", r"\1 = v;", line))
    w("    }")
    w("    const double g = 0.5 * q.reta;")
    w("    const double mqx = -q.qx, mcy = -q.cy;")
    w("    (void)g, (void)mqx, (void)mcy;")
    for mono in monos:
        w(f"    const double m_{mono} = {MONOMIALS[mono]};")
    # Elements in an order that keeps few intermediates live: next, the element whose new
    # intermediates less the live ranges it ends are fewest, then the one forming fewest (the
    # written order breaks ties). Each element is written once, so the order changes no value.
    uses = {}
    for _, _, used in element_terms:
        for n in set(used):
            uses[n] = uses.get(n, 0) + 1
    left, order, have = list(element_terms), [], set()
    while left:
        def cost(e):
            new = set(e[2]) - have
            ends = sum(1 for n in set(e[2]) if uses[n] == 1)
            return (len(new) - ends, len(new))
        best = min(range(len(left)), key=lambda i: cost(left[i]))
        e = left.pop(best)
        order.append(e)
        for n in set(e[2]):
            uses[n] -= 1
        have |= set(e[2])
    pdone, kdone = set(), set()
    for off, expr, used in order:
        for n in used:
            if n in kdone:
                continue
            grp, mono, herm = inter[n]
            pn = pindex[(grp, herm)]
            if pn not in pdone:
                w(pdefs[pn])
                pdone.add(pn)
            w(f"    const double k{n} = m_{mono} * p{pn};")
            kdone.add(n)
        text = re.sub(r"ki3\[(\d+)\]", r"k\1", expr)
        w(f"    blk[{off}] = {text if text else '0.0'};")
    w("}")
    w("")
    return "\n".join(out)


def main():
    parts = [
        "// Generated by integrals/gen/genr70_gen.py; do not edit. The bra loop, the transfer into the",
        "// class intermediates and the local-frame assembly of each s, p, L class of genr70.",
        "#pragma once",
        "",
        '#include "integrals/genr70_ctx.h"',
        "",
        "namespace korvid::g70 {",
        "",
        "// ONE: the quartet is one primitive quartet (one bra pair, one ket pair), so its share of an",
        "// intermediate is the intermediate and the clearing before the loops is not needed.",
        "// Each class's bra loop and assembly are written once as an always-inlined body (_in), which",
        "// the one-primitive road compiles into its own forms (one of them for AVX), and once as a",
        "// function around that body for the contracted road.",
        "template <bool ONE>",
        "inline void put(double& k, double v) {",
        "    if constexpr (ONE)",
        "        k = v;",
        "    else",
        "        k += v;",
        "}",
        "",
    ]
    for cls in sorted(CLASSES):
        parts.append(gen_class(cls, False))
    # Pure p shells (no s part) need neither the s components nor the groups that build them.
    for cls in sorted(CLASSES):
        if cls > 1:
            parts.append(gen_class(cls, True))
    parts.append("}  // namespace korvid::g70")
    text = "\n".join(parts) + "\n"
    with open(sys.argv[1], "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
