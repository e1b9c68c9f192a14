#!/usr/bin/env python3
"""elg_ao_cut_files.py CUT UNCUT [TOL]: the step files of a step of an STO-3G H2 chain (bond 1.4 bohr,
units along z, no terminal atoms) that cut its oldest unit off (CUT: the ELGDAT, ELGVEC and
ELGCUT paths of its job, without the .F71e/.F75e/.F74e endings) against the files of the same step
run with NCT=0 (UNCUT), from which everything the cut writes follows:

- ELGDAT: the frozen set shorter by the unit's orbitals (h_occ(1) + h_vac(1) of the history),
  rows shorter by as many functions, the frozen occupied counts (alpha and beta) shorter by h_occ(1); the cut count
  and the cut-step index 1 in record 2;
- ELGVEC: each frozen column = the uncut column it comes from (the unit's occupied and vacant
  columns dropped), each active column = the uncut one, both without the cut rows; the density
  without the cut rows and columns; then 2 C C^T of the cut occupied columns over the kept rows;
- ELGCUT: the unit's two atoms (charge 1, z 0 and 1.4), two contracted s shells of three
  primitives (the published STO-3G exponents), its density columns from the uncut density.

Exit status 1 and a line per difference when a real differs by more than TOL (default 1e-12;
files of a run on several processes differ from a one-process run in the last digits).
"""
import struct
import sys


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


def ints(rec):
    return list(struct.unpack(f"<{len(rec) // 4}i", rec))


def reals(rec):
    return list(struct.unpack(f"<{len(rec) // 8}d", rec))


bad = []
TOL = float(sys.argv[3]) if len(sys.argv) > 3 else 1e-12


def near(what, got, want, tol=None):
    tol = TOL if tol is None else tol
    if len(got) != len(want):
        bad.append(f"{what}: {len(got)} values, expected {len(want)}")
        return
    for i, (g, w) in enumerate(zip(got, want)):
        if abs(g - w) > tol:
            bad.append(f"{what} [{i}]: {g!r} expected {w!r}")
            return


def main():
    cut, uncut = sys.argv[1], sys.argv[2]
    ud, cd = records(uncut + ".F71e"), records(cut + ".F71e")
    uv, cv = records(uncut + ".F75e"), records(cut + ".F75e")
    cc = records(cut + ".F74e")
    u1, c1, u2, c2 = ints(ud[0]), ints(cd[0]), ints(ud[1]), ints(cd[1])
    jxx, jww, naao, nocc1 = u1[:4]
    kelg = u2[4]
    hist = ints(ud[2])
    nocut, nvcut = hist[0], hist[kelg]
    k = nocut + nvcut
    n = naao - k
    if u1[8] != 0:
        bad.append("the uncut step has terminal functions; this check takes none")
    near("ELGDAT record 1", c1, [jxx - k, jww, n, nocc1 - nocut, u1[4], u1[5] - nocut] + u1[6:], 0)
    near("ELGDAT record 2", c2, [u2[0], k, 1, k] + u2[4:], 0)
    near("ELGDAT records 3-5", [x for r in cd[2:5] for x in ints(r)], [x for r in ud[2:5] for x in ints(r)], 0)
    areg, breg, dens = reals(uv[0]), reals(uv[1]), reals(uv[2])
    natoc = u2[0]
    want = []
    for c in range(jxx - k):
        old = nocut + c if c < natoc - nocut else nocut + nvcut + c
        want += areg[old * naao + k:(old + 1) * naao]
    near("ELGVEC frozen set", reals(cv[0]), want)
    near("ELGVEC active set", reals(cv[1]), [x for c in range(jww) for x in breg[c * naao + k:(c + 1) * naao]])
    pk = lambda i, j: dens[i * (i + 1) // 2 + j]
    near("ELGVEC kept density", reals(cv[2]), [pk(i, j) for i in range(k, naao) for j in range(k, i + 1)])
    near("ELGVEC cut occupied density", reals(cv[3]),
         [2 * sum(areg[c * naao + i] * areg[c * naao + j] for c in range(nocut)) for i in range(k, naao)
          for j in range(k, i + 1)])
    near("ELGCUT records 1-2", ints(cc[0]) + ints(cc[1]), [2, k, 2, 2, 6, naao] * 2, 0)
    m = reals(cc[2])
    near("ELGCUT masses", m, [1.00782503] * 2, 1e-6)
    near("ELGCUT atoms", reals(cc[3]), [1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 1.4])
    prim = reals(cc[4])
    near("ELGCUT exponents", [prim[6 * p] for p in range(6)], [3.42525091, 0.62391373, 0.16885540] * 2, 1e-7)
    near("ELGCUT shells", ints(cc[5]), [1, 1, 3, 1, 1, 2, 1, 3, 1, 1], 0)
    near("ELGCUT density columns", reals(cc[6]), [pk(i, j) for i in range(naao) for j in range(min(i + 1, k))])
    for line in bad:
        print(line)
    print(f"cut files: {k} functions, {nocut} occupied and {nvcut} vacant orbitals cut, "
          f"{len(bad)} differences")
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
