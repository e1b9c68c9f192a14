#!/usr/bin/env python3
"""Checks an ERICFMT table against the Boys function in high precision (mpmath).

Every block is evaluated by the engines' rule (x = T*increment, nearest point, quartic in x)
at x = n and n +- 1/2 of every point up to TMAX, and the exponential table likewise. Prints the
largest relative error per block and fails when one exceeds its bound.

Usage: check_ericfmt.py FILE [BOUND]
"""
import sys

import mpmath as mp

mp.mp.dps = 40
ORDERS = [0, 1, 2, 3, 4, 8, 12, 16]


def boys(m, t):
    t = mp.mpf(t)
    if t == 0:
        return mp.mpf(1) / (2 * m + 1)
    return mp.gammainc(m + mp.mpf(1) / 2, 0, t) / (2 * t ** (m + mp.mpf(1) / 2))


def read(path):
    with open(path) as f:
        lines = f.read().split("\n")

    def nums(line, k):
        return [float(line[25 * i:25 * i + 25].replace("D", "E")) for i in range(k)]

    pos = 2
    inc = nums(lines[pos], 3) + nums(lines[pos + 1], 3) + nums(lines[pos + 2], 2)
    pos += 4
    fgrid = []
    for _ in range(8 * 451):
        fgrid.append(nums(lines[pos], 3) + nums(lines[pos + 1], 2))
        pos += 2
    pos += 1
    xinc, tmax = nums(lines[pos], 2)
    pos += 2
    xgrid = []
    for _ in range(1001):
        xgrid.append(nums(lines[pos], 3) + nums(lines[pos + 1], 2))
        pos += 2
    return inc, fgrid, xinc, tmax, xgrid


def horner(c, x):
    return c[0] + x * (c[1] + x * (c[2] + x * (c[3] + x * c[4])))


def main():
    path = sys.argv[1]
    bound = float(sys.argv[2]) if len(sys.argv) > 2 else 0.0
    inc, fgrid, xinc, tmax, xgrid = read(path)
    ok = True
    for b, m in enumerate(ORDERS):
        worst, where = 0.0, 0.0
        npt = int(tmax * inc[b] + 0.5)
        for n in range(npt + 1):
            for x in (n - 0.5, n, n + 0.5):
                t = x / inc[b]
                if t < 0 or t > tmax:
                    continue
                k = int(x + 0.5)
                v = horner(fgrid[b * 451 + k], x)
                ref = boys(m, t)
                err = float(abs(v - ref) / ref)
                if err > worst:
                    worst, where = err, t
        print(f"F_{m:<2d} block {b + 1}: largest relative error {worst:.3e} at T = {where:.6f}")
        if bound and worst > bound:
            ok = False
    worst, where = 0.0, 0.0
    npt = int(tmax * xinc + 0.5)
    for n in range(npt + 1):
        for x in (n - 0.5, n, n + 0.5):
            t = x / xinc
            if t < 0 or t > tmax:
                continue
            v = horner(xgrid[int(x + 0.5)], x)
            ref = mp.exp(-t)
            err = float(abs(v - ref) / ref)
            if err > worst:
                worst, where = err, t
    print(f"exp(-T) table: largest relative error {worst:.3e} at T = {where:.6f}")
    print(f"TMAX = {tmax}")
    if bound and worst > bound:
        ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
