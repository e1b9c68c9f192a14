#!/usr/bin/env python3
"""Least-squares Gaussian expansions of unit-exponent Slater orbitals.

The expansions that no published molecular basis set carries (single-type 2s ... 5d fits, and
all one-Gaussian fits) are computed here: the residual || STO - sum_i c_i g_i ||^2 is minimised
over the exponents, with the coefficients solved linearly, s functions expanded in s Gaussians,
p in p and d in d Gaussians; a shared-exponent fit minimises the sum of the residuals of its
angular parts. Coefficients are scaled so the contraction is normalised. The result is written
to sto_fits.json beside this script (mpmath needed; run once, the JSON is committed).

Check: the 1s fit reproduces the published 1s expansions (2.227660584, 0.4057711562,
0.1098175104 for N = 3; 0.2709498091 for N = 1) to all their digits.
"""
import json
import os
import sys

import mpmath as mp

mp.mp.dps = 32


def radial_overlap(m, a):
    # integral_0^inf r^m exp(-r - a r^2) dr, through the parabolic cylinder function
    nu = m + 1
    return (2 * a) ** (-mp.mpf(nu) / 2) * mp.gamma(nu) * mp.exp(1 / (8 * a)) * mp.pcfd(-nu, 1 / mp.sqrt(2 * a))


def gauss_norm2(l, p):
    k = l + 1
    return mp.gamma(k + mp.mpf(1) / 2) / (2 * p ** (k + mp.mpf(1) / 2))


def slater_norm2(n):
    return mp.factorial(2 * n) / mp.mpf(2) ** (2 * n + 1)


def overlaps(n, l, a):
    N = len(a)
    s = mp.matrix([radial_overlap(n + l + 1, a[i]) / mp.sqrt(slater_norm2(n) * gauss_norm2(l, 2 * a[i]))
                   for i in range(N)])
    S = mp.matrix(N, N)
    for i in range(N):
        for j in range(N):
            S[i, j] = gauss_norm2(l, a[i] + a[j]) / mp.sqrt(gauss_norm2(l, 2 * a[i]) * gauss_norm2(l, 2 * a[j]))
    return s, S


def residual(n, ls, x):
    a = [mp.exp(t) for t in x]
    tot = mp.mpf(0)
    for l in ls:
        s, S = overlaps(n, l, a)
        tot += 1 - (s.T * mp.lu_solve(S, s))[0]
    return tot


def minimise(n, ls, a0):
    x = [mp.log(mp.mpf(v)) for v in a0]
    N = len(x)
    f = lambda y: residual(n, ls, y)
    h = mp.mpf('1e-12')
    lam = mp.mpf('1e-3')
    fx = f(x)
    for _ in range(80):
        g = mp.matrix(N, 1)
        H = mp.matrix(N, N)
        for i in range(N):
            xp = list(x); xp[i] += h
            xm = list(x); xm[i] -= h
            fp, fm = f(xp), f(xm)
            g[i] = (fp - fm) / (2 * h)
            H[i, i] = (fp - 2 * fx + fm) / h ** 2
        for i in range(N):
            for j in range(i + 1, N):
                v = []
                for si, sj in ((1, 1), (1, -1), (-1, 1), (-1, -1)):
                    y = list(x); y[i] += si * h; y[j] += sj * h
                    v.append(f(y))
                H[i, j] = H[j, i] = (v[0] - v[1] - v[2] + v[3]) / (4 * h * h)
        while True:
            A = H + lam * mp.eye(N)
            dx = mp.lu_solve(A, -g)
            y = [x[i] + dx[i] for i in range(N)]
            fy = f(y)
            if fy <= fx:
                x, fx = y, fy
                lam = max(lam / 4, mp.mpf('1e-30'))
                break
            lam *= 8
            if lam > 1e20:
                break
        if mp.norm(dx) < mp.mpf('1e-22') or lam > 1e20:
            break
    a = [mp.exp(t) for t in x]
    order = sorted(range(N), key=lambda i: -a[i])
    a = [a[i] for i in order]
    coefs = []
    for l in ls:
        s, S = overlaps(n, l, a)
        c = mp.lu_solve(S, s)
        q = (c.T * S * c)[0]
        coefs.append([c[i] / mp.sqrt(q) for i in range(N)])
    return a, coefs, fx


# Extra starting points where the general ones only reach degenerate stationary points: the
# published shared-exponent 5sp expansions.
SEEDS = {('s5s', 5): [0.4822618265, 0.1813516259, 0.08588912731, 0.04617413271, 0.02582552664],
         ('s5s', 6): [0.7701420258, 0.2756268915, 0.130184748, 0.0695344194, 0.04002545502, 0.0234838831]}


def starts(n, N, prev, name=''):
    # several starting points: the previous optimum grown by one tighter or one more diffuse
    # exponent, and even-tempered sequences of a few spans; the lowest residual wins
    base = {1: 0.27, 2: 0.10, 3: 0.05, 4: 0.035, 5: 0.025}[n]
    out = [SEEDS[(name, N)]] if (name, N) in SEEDS else []
    if prev is not None:
        out.append([prev[0] * 4] + prev)
        out.append(prev + [prev[-1] / 3])
    if N == 1:
        return [[base], [base * 3], [base / 3]]
    for top in (base * 4, base * 30):
        for ratio in (3.0,):
            seq = [top / mp.mpf(ratio) ** i for i in range(N)]
            out.append(seq)
    return out


def sig(v, digits=10):
    return mp.nstr(v, digits, strip_zeros=False, min_fixed=-mp.inf, max_fixed=mp.inf)


def main():
    jobs = {
        's1s': (1, [0]), 's2s': (2, [0]), 's2p': (2, [1]), 's3s': (3, [0]), 's3p': (3, [1]), 's3d': (3, [2]),
        's4s': (4, [0]), 's4p': (4, [1]), 's4d': (4, [2]), 's5s': (5, [0]), 's5p': (5, [1]), 's5d': (5, [2]),
        's3sp': (3, [0, 1]),
    }
    want = sys.argv[1:] or list(jobs)
    out = {}
    path = os.environ.get('FIT_OUT') or os.path.join(os.path.dirname(os.path.abspath(__file__)), 'sto_fits.json')
    top_n = int(os.environ.get('FIT_MAX_N', '6'))
    if os.path.exists(path):
        out = json.load(open(path))
    for name in want:
        n, ls = jobs[name]
        out.setdefault(name, {})
        prev = None
        for N in range(1, top_n + 1):
            best, fallback = None, None
            for a0 in starts(n, N, prev, name):
                try:
                    a, c, r = minimise(n, ls, a0)
                except (ZeroDivisionError, ValueError):
                    continue
                if any(a[i] / a[i + 1] < 1.05 for i in range(N - 1)):
                    # two exponents ran together: a degenerate stationary point, kept only
                    # when no start finds anything else
                    if fallback is None or r < fallback[2]:
                        fallback = (a, c, r)
                    continue
                if best is None or r < best[2]:
                    best = (a, c, r)
            a, c, r = best or fallback
            prev = list(a)
            out[name][str(N)] = {'exponents': [sig(v) for v in a],
                                 'coefficients': [[sig(v) for v in cc] for cc in c],
                                 'residual': mp.nstr(r, 8)}
            print(name, N, out[name][str(N)], flush=True)
            json.dump(out, open(path, 'w'), indent=1, sort_keys=True)


if __name__ == '__main__':
    main()
