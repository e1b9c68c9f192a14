#!/usr/bin/env python3
"""By-hand comparison of a PETYP=QFF run with the DIRECT grid energies of the same molecule.

usage: vscf_qff_check.py QFF_OUTPUT.log DIRECT_IRCDATA [NGRID] [AMP]

Reads the force constants the QFF run prints (HII, TIII, UIIII per mode; TIIJ, TJJI, UIIIJ,
UJJJI, UIIJJ per pair), evaluates the quartic polynomial at the grid points x = sqrt(c) Q of
the DIRECT run (Q from HII, NGRID points between the turning points of level AMP) and prints,
in cm-1, its difference from the DIAGV and COUPV values of the DIRECT IRCDATA: on the central
points and over the whole grid, and along the diagonal g1 = g2 of every pair. A force field
whose steps or differences were wrong would miss already on the central points; a correct one
drifts away from the grid energies only as the displacement grows.
"""
import re
import sys

import numpy as np

C = 1.0 / 1822.9
CM = 219474.7


def num(s):
    return float(s.replace("D", "E"))


def read_qff(path):
    single, pair, mode, cur = {}, {}, None, None
    for l in open(path):
        m = re.match(r"^ QFF>  MODE=\s+(\d+)", l)
        if m:
            mode, cur = int(m.group(1)), None
            single[mode] = {}
            continue
        m = re.match(r"^ QFF>  MODE \(I,J\)=\(\s*(\d+),\s*(\d+)\)", l)
        if m:
            cur, mode = (int(m.group(1)), int(m.group(2))), None
            pair[cur] = {}
            continue
        m = re.match(r"^ QFF>\s+(HII|TIII|UIIII|TIIJ|TJJI|UIIIJ|UJJJI|UIIJJ)=\s+(\S+)", l)
        if m:
            (single[mode] if mode is not None else pair[cur])[m.group(1)] = num(m.group(2))
    return single, pair


def read_irc(path):
    lines = open(path).read().splitlines()
    diag, coup = {}, {}
    for i in range(2, len(lines) - 2, 3):
        if not lines[i].startswith("MODE="):
            break
        ks = [int(lines[i][5 + 4 * j:9 + 4 * j]) for j in range(3) if lines[i][5 + 4 * j:9 + 4 * j].strip()]
        gs = [int(lines[i + 1][6 + 4 * j:10 + 4 * j]) for j in range(len(ks))]
        v = float(lines[i + 2][9:29])
        if len(ks) == 1:
            diag[(ks[0], gs[0])] = v
        elif len(ks) == 2:
            coup[(ks[0], ks[1], gs[0], gs[1])] = v
    return diag, coup


def main():
    single, pair = read_qff(sys.argv[1])
    diag, coup = read_irc(sys.argv[2])
    ngrid = int(sys.argv[3]) if len(sys.argv) > 3 else 16
    amp = float(sys.argv[4]) if len(sys.argv) > 4 else 7.0
    mid = ngrid // 2
    centre = range(mid - 1, mid + 3)  # the four central points (1-based)

    def x_of(k):
        f = np.sqrt(single[k]["HII"] * C)
        q = np.sqrt(1.9999999918768345 * (amp + 0.5) / f)
        return np.sqrt(C) * np.array([(g - 1) * 2 * q / (ngrid - 1) - q for g in range(1, ngrid + 1)])

    for k, f in single.items():
        x = x_of(k)
        v = 0.5 * f["HII"] * x ** 2 + f["TIII"] * x ** 3 / 6 + f["UIIII"] * x ** 4 / 24
        d = np.array([diag[(k, g)] for g in range(1, ngrid + 1)])
        err = np.abs(v - d) * CM
        print(f"mode {k}: |QFF - DIRECT| {max(err[g - 1] for g in centre):.2f} cm-1 on the central points, "
              f"{err.max():.1f} cm-1 on the whole grid")
    for (k1, k2), f in pair.items():
        x1, x2 = x_of(k1), x_of(k2)

        def v2(a, b):
            xi, xj = x1[a - 1], x2[b - 1]
            return (0.5 * (xi * xi * xj * f["TIIJ"] + xi * xj * xj * f["TJJI"]) + xi ** 3 * xj * f["UIIIJ"] / 6 +
                    xi * xj ** 3 * f["UJJJI"] / 6 + 0.25 * xi * xi * xj * xj * f["UIIJJ"])

        inner = max(abs(v2(a, b) - coup[(k1, k2, a, b)]) for a in centre for b in centre) * CM
        print(f"pair {k1},{k2}: |QFF - DIRECT| {inner:.2f} cm-1 on the central 4x4 points")
        row = " ".join(f"{g - mid - 0.5:+.1f}: {coup[(k1, k2, g, g)] * CM:.2f}/{v2(g, g) * CM:.2f}"
                       for g in range(mid + 1, ngrid + 1))
        print(f"  along g1=g2 (grid steps from the centre: DIRECT/QFF cm-1) {row}")


if __name__ == "__main__":
    main()
