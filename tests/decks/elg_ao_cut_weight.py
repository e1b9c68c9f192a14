#!/usr/bin/env python3
"""elg_ao_cut_weight.py ELGDAT ELGVEC SPACING PRINTED [UHF PRINTED_BETA]: the active weight on the
oldest unit, recomputed from the files a step of an STO-3G H2 chain (bond 1.4 bohr, units SPACING
bohr apart along z) wrote, against the value the step printed after "FCUT,CTHRSH=".

With UHF the chain is the UHF doublet H(H2)n (an H atom SPACING bohr before the first unit) and
each spin's weight (region-B sets in ELGVEC records 3 and 4) is checked against its printed value
(after "FCUTA,FCUTB,CTHRSH=").

The overlap is built here from the STO-3G hydrogen contraction (zeta 1.24, the published exponents); the region-B orbitals
(ELGVEC record 2, JWW columns of NAAO rows, ELGDAT record 1 words 1-3) and the oldest unit's
size (the first entries of the step history, ELGDAT record 3) come from the files. The weight is
the sum over orbitals k and the unit's functions i, j of |C(i,k) S(i,j) C(j,k)|. Exit status 1
when the two differ by more than half a unit in the printed third digit.
"""
import math
import struct
import sys

EXPS = [3.42525091, 0.62391373, 0.16885540]
COEF = [0.15432897, 0.53532814, 0.44463454]


def records(path):
    out = []
    with open(path, "rb") as f:
        data = f.read()
    pos = 0
    while pos < len(data):
        (n,) = struct.unpack_from("<q", data, pos)
        out.append(data[pos + 8:pos + 8 + n])
        pos += 16 + n
    return out


def overlap(za, zb):
    """Overlap of two normalised contracted 1s functions at z positions za, zb."""
    r2 = (za - zb) ** 2
    s = 0.0
    for a, ca in zip(EXPS, COEF):
        for b, cb in zip(EXPS, COEF):
            p = a + b
            s += ca * cb * (2 * math.sqrt(a * b) / p) ** 1.5 * math.exp(-a * b / p * r2)
    return s


def main():
    dat, vec, spacing, printed = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
    d = records(dat)
    jxx, jww, naao = struct.unpack_from("<3i", d[0])
    kelg = struct.unpack_from("<10i", d[1])[4]
    hist = struct.unpack_from(f"<{2 * kelg}i", d[2])
    nctao = hist[0] + hist[kelg]
    uhf = len(sys.argv) > 5 and sys.argv[5] == "UHF"
    z = [spacing * (i // 2) + 1.4 * (i % 2) for i in range(naao)]
    if uhf:
        z = [-spacing] + z[:-1]
    weights = []
    for rec in ((2, 3) if uhf else (1,)):
        c = struct.unpack_from(f"<{jww * naao}d", records(vec)[rec])
        w = 0.0
        for k in range(jww):
            col = c[k * naao:(k + 1) * naao]
            for i in range(nctao):
                for j in range(nctao):
                    w += abs(col[i] * overlap(z[i], z[j]) * col[j])
        weights.append(w)
    shown = [printed, float(sys.argv[6])] if uhf else [printed]
    ok = True
    for w, p in zip(weights, shown):
        unit = 10.0 ** (math.floor(math.log10(p)) - 2)
        ok = ok and abs(w - p) <= 0.51 * unit
    each = " ".join(f"{w:.6e}" for w in weights)
    print(f"FCUT recomputed {each}, printed {' '.join(f'{p:.3e}' for p in shown)} (JWW {jww}, NAAO {naao}, cut unit {nctao} functions)")
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
