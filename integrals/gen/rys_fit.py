#!/usr/bin/env python3
"""Generates integrals/data/rys_fit.cpp: the piecewise fits of the Rys roots and weights
for 1 to 5 points.

The reference values come from the general method (a Gauss-Legendre discretisation of
exp(-X t^2) dt on [0,1], the Stieltjes procedure and the eigenvalues of the Jacobi matrix),
run here in extended precision with enough points to be exact to far beyond double.

Each interval (lo, hi] holds, for every root U_i and weight W_i, either a polynomial in
Y = X - centre, or (near the asymptotic region) the asymptotic form plus exp(-X) times a
polynomial in Y. Degrees are the smallest whose Chebyshev tail is below the target.

Usage: rys_fit.py OUTPUT.cpp
"""
import sys

import mpmath as mp

mp.mp.dps = 34
QPTS = 96          # Legendre points of the extended-precision measure
NSAMP = 44         # Chebyshev samples per interval
TARGET = 2e-16     # relative truncation target of each fitted value
SMALL = mp.mpf('3e-7')

# Breakpoints and which intervals use the corrected asymptotic form, per root count.
LAYOUT = {
    1: ([1, 3, 5, 10, 15, 33], {10, 15, 33}),
    2: ([1, 3, 5, 10, 15, 33, 40], {15, 33, 40}),
    3: ([1, 3, 5, 10, 15, 20, 33, 47], {20, 33, 47}),
    4: ([1, 5, 10, 15, 20, 35, 53], {35, 53}),
    5: ([1, 5, 10, 15, 20, 25, 40, 59], {40, 59}),
}


def legendre01(q):
    """q-point Gauss-Legendre rule on [0, 1] by Newton iteration on P_q."""
    nodes, weights = [], []
    for i in range(1, q + 1):
        x = mp.cos(mp.pi * (i - mp.mpf(1) / 4) / (q + mp.mpf(1) / 2))
        for _ in range(100):
            p0, p1 = mp.mpf(1), x
            for k in range(2, q + 1):
                p0, p1 = p1, ((2 * k - 1) * x * p1 - (k - 1) * p0) / k
            dp = q * (x * p1 - p0) / (x * x - 1)
            dx = p1 / dp
            x -= dx
            if abs(dx) < mp.mpf(10) ** (-mp.mp.dps + 2):
                break
        nodes.append((1 - x) / 2)
        weights.append(1 / ((1 - x * x) * dp * dp))
    return nodes, weights


LEG_T, LEG_W = legendre01(QPTS)
LEG_Y = [t * t for t in LEG_T]


_RECURRENCE = {}


def recurrence(x):
    """Recurrence coefficients alpha, beta (5 of each) of the measure exp(-x t^2) dt on [0, 1] in
    the variable t^2; the first n serve the n-point rule, so one run serves every root count."""
    key = mp.nstr(x, mp.mp.dps)
    if key not in _RECURRENCE:
        v = [w * mp.exp(-x * y) for y, w in zip(LEG_Y, LEG_W)]
        alpha, beta = [], []
        s0 = mp.fsum(v)
        alpha.append(mp.fsum(w * y for w, y in zip(v, LEG_Y)) / s0)
        beta.append(s0)
        pm1 = [mp.mpf(0)] * QPTS
        p = [mp.mpf(1)] * QPTS
        bprev = s0
        for k in range(4):
            pn = [(y - alpha[k]) * a - beta[k] * b for y, a, b in zip(LEG_Y, p, pm1)]
            b = mp.fsum(w * t * t for w, t in zip(v, pn))
            a = mp.fsum(w * y * t * t for w, y, t in zip(v, LEG_Y, pn))
            alpha.append(a / b)
            beta.append(b / bprev)
            bprev = b
            pm1, p = p, pn
        _RECURRENCE[key] = (alpha, beta)
    return _RECURRENCE[key]


def general(n, x):
    """Roots U_i (ascending) and weights W_i of the n-point rule at argument x."""
    alpha, beta = recurrence(x)
    jac = mp.matrix(n, n)
    for i in range(n):
        jac[i, i] = alpha[i]
        if i + 1 < n:
            jac[i, i + 1] = jac[i + 1, i] = mp.sqrt(beta[i + 1])
    ev, vec = mp.eigsy(jac)
    pairs = sorted((ev[i], beta[0] * vec[0, i] ** 2) for i in range(n))
    return [y / (1 - y) for y, _ in pairs], [w for _, w in pairs]


def hermite_constants(n):
    """rho_i (squared positive nodes of the 2n-point Hermite rule) and omega_i (weights / (sqrt(pi)/2))."""
    jac = mp.matrix(2 * n, 2 * n)
    for k in range(1, 2 * n):
        jac[k - 1, k] = jac[k, k - 1] = mp.sqrt(mp.mpf(k) / 2)
    ev, vec = mp.eigsy(jac)
    xs = [ev[i] for i in range(2 * n)]
    ws = [mp.sqrt(mp.pi) * vec[0, i] ** 2 for i in range(2 * n)]
    pos = sorted((x, w) for x, w in zip(xs, ws) if x > 0)
    return [x * x for x, _ in pos], [w / (mp.sqrt(mp.pi) / 2) for _, w in pos]


def asymptotic(n, x, rho, omega):
    s = mp.sqrt(mp.pi / 4 / x)
    return [r / (x - r) for r in rho], [o * s for o in omega]


_COS = {}


def cos_table(nn):
    if nn not in _COS:
        _COS[nn] = [[mp.cos(mp.pi * j * (k + mp.mpf(1) / 2) / nn) for k in range(nn)] for j in range(nn)]
    return _COS[nn]


def cheb_fit(values, lo, hi, floor):
    """Chebyshev coefficients of the samples; truncated where the tail drops below floor.
    Returns monomial coefficients in Y = X - centre."""
    nn = len(values)
    cos = cos_table(nn)
    c = []
    for j in range(nn):
        c.append(2 * mp.fsum(values[k] * cos[j][k] for k in range(nn)) / nn)
    c[0] /= 2
    deg = nn - 1
    while deg > 0 and mp.fsum(abs(t) for t in c[deg:]) < floor:
        deg -= 1
    if deg == nn - 1:
        raise RuntimeError('fit did not converge on (%s, %s]' % (lo, hi))
    # T_j(s) as monomials in s, then s = Y / h.
    h = (mp.mpf(hi) - mp.mpf(lo)) / 2
    mono = [mp.mpf(0)] * (deg + 1)
    tprev, tcur = [mp.mpf(1)], [mp.mpf(0), mp.mpf(1)]
    for j in range(deg + 1):
        tj = tprev if j == 0 else tcur if j == 1 else None
        if j >= 2:
            nxt = [mp.mpf(0)] * (j + 1)
            for i, a in enumerate(tcur):
                nxt[i + 1] += 2 * a
            for i, a in enumerate(tprev):
                nxt[i] -= a
            tprev, tcur = tcur, nxt
            tj = tcur
        for i, a in enumerate(tj):
            mono[i] += c[j] * a
    return [m / h ** i for i, m in enumerate(mono)]


def horner(coef, y):
    r = mp.mpf(0)
    for a in reversed(coef):
        r = r * y + a
    return r


def fit_root_count(n):
    bounds, corrected = LAYOUT[n]
    rho, omega = hermite_constants(n)
    intervals = []
    lo = mp.mpf(0)
    for hi in bounds:
        hi_m = mp.mpf(hi)
        centre = (lo + hi_m) / 2
        half = (hi_m - lo) / 2
        xs = [centre + half * mp.cos(mp.pi * (k + mp.mpf(1) / 2) / NSAMP) for k in range(NSAMP)]
        samples = [general(n, x) for x in xs]
        funcs = []
        for kind in range(2):
            for i in range(n):
                vals = [s[kind][i] for s in samples]
                if hi in corrected:
                    asy = [asymptotic(n, x, rho, omega)[kind][i] for x in xs]
                    g = [(v - a) * mp.exp(x) for v, a, x in zip(vals, asy, xs)]
                    floor = TARGET * min(abs(v) * mp.exp(x) for v, x in zip(vals, xs))
                    funcs.append(cheb_fit(g, lo, hi_m, floor))
                else:
                    floor = TARGET * min(abs(v) for v in vals)
                    funcs.append(cheb_fit(vals, lo, hi_m, floor))
        intervals.append((lo, hi_m, centre, hi in corrected, funcs))
        lo = hi_m
    # Linear form below SMALL: value and slope at X = 0 of the first interval's polynomial.
    first = intervals[0]
    small = []
    for f in first[4]:
        y0 = -first[2]
        val = horner(f, y0)
        slope = horner([k * a for k, a in enumerate(f)][1:], y0)
        small.append((val, -slope))
    return rho, omega, intervals, small


def check(n, rho, omega, intervals):
    """Largest relative deviation of the fits from the general method on a grid, in extended precision."""
    worst = mp.mpf(0)
    for lo, hi, centre, corr, funcs in intervals:
        for k in range(1, 8):
            x = lo + (hi - lo) * k / 8
            u, w = general(n, x)
            asy = asymptotic(n, x, rho, omega) if corr else None
            for idx, ref in enumerate(u + w):
                kind, i = divmod(idx, n)
                v = horner(funcs[idx], x - centre)
                if corr:
                    v = asy[kind][i] + mp.exp(-x) * v
                worst = max(worst, abs(v - ref) / abs(ref))
    return worst


def fmt(v):
    return '%.17g' % float(v)


def main():
    out = sys.argv[1]
    coef = []
    lines_sets = []
    for n in range(1, 6):
        rho, omega, intervals, small = fit_root_count(n)
        err = check(n, rho, omega, intervals)
        if err > 1e-14:
            raise RuntimeError('n=%d fit deviates by %s' % (n, mp.nstr(err, 3)))
        ivs = []
        for lo, hi, centre, corr, funcs in intervals:
            fs = []
            for f in funcs:
                fs.append('{%d, %d}' % (len(coef), len(f) - 1))
                coef.extend(f)
            fs += ['{0, -1}'] * (10 - len(fs))
            ivs.append('    {%s, %s, %d, {%s}},' % (fmt(hi), fmt(centre), 1 if corr else 0, ', '.join(fs)))
        pad = lambda xs: ', '.join(fmt(v) for v in xs + [0] * (5 - len(xs)))
        lines_sets.append((n, ivs, small, rho, omega, float(intervals[-1][1])))
    o = []
    o.append('// Generated by integrals/gen/rys_fit.py; do not edit.')
    o.append('// Piecewise fits of the 1- to 5-point Rys roots and weights.')
    o.append('#include "integrals/rys_fit.h"')
    o.append('')
    o.append('namespace korvid::rysfit {')
    o.append('')
    o.append('const double kCoef[%d] = {' % len(coef))
    for i in range(0, len(coef), 4):
        o.append('    ' + ', '.join(fmt(v) for v in coef[i:i + 4]) + ',')
    o.append('};')
    for n, ivs, small, rho, omega, last in lines_sets:
        o.append('')
        o.append('static const Interval kIv%d[] = {' % n)
        o.extend(ivs)
        o.append('};')
    o.append('')
    o.append('const FitSet kSets[6] = {')
    o.append('    {0, nullptr, {}, {}, {}, {}, 0},')
    for n, ivs, small, rho, omega, last in lines_sets:
        sa = [s[0] for s in small] + [0] * (10 - len(small))
        sb = [s[1] for s in small] + [0] * (10 - len(small))
        o.append('    {%d, kIv%d,' % (len(ivs), n))
        o.append('     {%s},' % ', '.join(fmt(v) for v in sa))
        o.append('     {%s},' % ', '.join(fmt(v) for v in sb))
        o.append('     {%s}, {%s}, %s},' % (pad(rho), pad(omega), fmt(last)))
    o.append('};')
    o.append('')
    o.append('}  // namespace korvid::rysfit')
    with open(out, 'w') as f:
        f.write('\n'.join(o) + '\n')


if __name__ == '__main__':
    main()
