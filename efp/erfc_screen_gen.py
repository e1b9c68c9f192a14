#!/usr/bin/env python3
# Writes efp/erfc_screen_table.inc: erfc(x) exp(x^2) on [0, 7) in eighths, each interpolated at
# 10 Chebyshev nodes in 40-digit arithmetic and written as the monomial coefficients of degree
# 0..9 in t = (x - centre) / 0.0625. Run: python3 efp/erfc_screen_gen.py > efp/erfc_screen_table.inc
import mpmath as mp

mp.mp.dps = 40
LO, HI, W, DEG = 0.0, 7.0, 0.125, 9
n = int(round((HI - LO) / W))
N = DEG + 1
nodes = [mp.cos(mp.pi * (k + mp.mpf(1) / 2) / N) for k in range(N)]
A = mp.matrix([[t**j for j in range(N)] for t in nodes])
print("// Made by efp/erfc_screen_gen.py: erfc(x) exp(x^2), a row of monomials in t per eighth of [0, 7).")
for i in range(n):
    c, h = mp.mpf(LO + i * W + W / 2), mp.mpf(W / 2)
    f = mp.matrix([mp.erfc(c + h * t) * mp.exp((c + h * t) ** 2) for t in nodes])
    x = mp.lu_solve(A, f)
    print("{" + ", ".join(repr(float(x[j])) for j in range(N)) + "},")
