#!/usr/bin/env python3
"""elg_ao_cut_files.py CUT UNCUT DECK [TOL]: the step files of an STO-3G elongation step that cut
its oldest unit off (CUT: the path of its ELGDAT, ELGVEC and ELGCUT files without the
.F71e/.F75e/.F74e endings) against the files of the same step run with NCT=0 (UNCUT), from which
everything the cut writes follows. DECK is the step's input ($DATA in bohr, neutral chain).

- ELGDAT: the frozen set shorter by the unit's orbitals (h_occ(1) + h_vac(1) of the history),
  rows shorter by as many functions, the frozen occupied counts (alpha and beta) shorter by
  h_occ(1); the cut count and the cut-step index 1 in record 2;
- ELGVEC: each frozen column = the uncut column it comes from (the unit's occupied and vacant
  columns dropped), each active column = the uncut one, both without the cut rows; the density
  (less the terminal functions) without the cut rows and columns; then 2 C C^T of the cut
  occupied columns over the kept rows;
- ELGCUT: the unit's atoms (NATCT of step 1) with the deck's charges and coordinates and their
  masses, the electrons (nuclear charge rounded down to pairs), shells of those atoms only whose
  components add up to the cut functions and whose primitives to the primitive count (an H
  shell: the published STO-3G exponents), the density columns from the uncut density (its
  rows of terminal functions, which the uncut files do not keep, only counted).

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
TOL = float(sys.argv[4]) if len(sys.argv) > 4 else 1e-12
MASS = {"H": 1.00782503, "C": 12.0}
H_EXPS = [3.42525091, 0.62391373, 0.16885540]


def near(what, got, want, tol=None):
    tol = TOL if tol is None else tol
    if len(got) != len(want):
        bad.append(f"{what}: {len(got)} values, expected {len(want)}")
        return
    for i, (g, w) in enumerate(zip(got, want)):
        if abs(g - w) > tol:
            bad.append(f"{what} [{i}]: {g!r} expected {w!r}")
            return


def deck_atoms(path):
    """(symbol, charge, x, y, z) of every atom of the deck's $DATA (C1, bohr)."""
    lines = open(path).read().splitlines()
    i = next(k for k, l in enumerate(lines) if l.strip().upper().startswith("$DATA")) + 3
    out = []
    while not lines[i].strip().upper().startswith("$END"):
        f = lines[i].split()
        out.append((f[0], float(f[1]), float(f[2]), float(f[3]), float(f[4])))
        i += 1
    return out


def main():
    cut, uncut, deck = sys.argv[1], sys.argv[2], sys.argv[3]
    ud, cd = records(uncut + ".F71e"), records(cut + ".F71e")
    uv, cv = records(uncut + ".F75e"), records(cut + ".F75e")
    cc = records(cut + ".F74e")
    u1, c1, u2, c2 = ints(ud[0]), ints(cd[0]), ints(ud[1]), ints(cd[1])
    jxx, jww, naao, nocc1 = u1[:4]
    nhb = u1[8]
    kelg = u2[4]
    hist = ints(ud[2])
    nocut, nvcut = hist[0], hist[kelg]
    natc = ints(ud[4])[0]
    k = nocut + nvcut
    n = naao - k
    near("ELGDAT record 1", c1, [jxx - k, jww, n, nocc1 - nocut, u1[4], u1[5] - nocut] + u1[6:], 0)
    # Words 8-10 are the position of this process's own integral file, which its share of the
    # quartets decides: not the one-process run's on several processes.
    near("ELGDAT record 2", c2[:7], [u2[0], k, 1, k] + u2[4:7], 0)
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
    near("ELGVEC kept density", reals(cv[2]), [pk(i, j) for i in range(k, naao - nhb) for j in range(k, i + 1)])
    near("ELGVEC cut occupied density", reals(cv[3]),
         [2 * sum(areg[c * naao + i] * areg[c * naao + j] for c in range(nocut)) for i in range(k, naao)
          for j in range(k, i + 1)])
    atoms = deck_atoms(deck)[:natc]
    r1, r2 = ints(cc[0]), ints(cc[1])
    nshc, nprc = r1[2], r1[4]
    zsum = int(sum(round(a[1]) for a in atoms))
    near("ELGCUT records 1-2", r1 + r2, [natc, k, nshc, zsum // 2 * 2, nprc, naao] * 2, 0)
    near("ELGCUT masses", reals(cc[2]), [MASS[a[0]] for a in atoms], 1e-6)
    near("ELGCUT atoms", reals(cc[3]), [x for a in atoms for x in a[1:]])
    sh = ints(cc[5])
    shells = [sh[5 * s:5 * s + 5] for s in range(len(sh) // 5)]
    if len(shells) != nshc:
        bad.append(f"ELGCUT: {len(shells)} shells where record 1 counts {nshc}")
    at = [s[0] for s in shells]
    if at != sorted(at) or not shells or at[0] != 1 or at[-1] != natc:
        bad.append(f"ELGCUT shell atoms {at}: not the atoms 1..{natc} in order")
    if sum(s[4] - s[3] + 1 for s in shells) != k:
        bad.append(f"ELGCUT shells: {sum(s[4] - s[3] + 1 for s in shells)} components, {k} functions cut")
    if sum(s[2] for s in shells) != nprc:
        bad.append(f"ELGCUT shells: {sum(s[2] for s in shells)} primitives, record 1 counts {nprc}")
    prim = reals(cc[4])
    p0 = 0
    for s in shells:
        if atoms[s[0] - 1][0] == "H":
            near(f"ELGCUT exponents of H atom {s[0]}", [prim[6 * (p0 + p)] for p in range(s[2])], H_EXPS, 1e-7)
        p0 += s[2]
    # The uncut files keep the density without the terminal rows: those rows are counted only.
    cols = reals(cc[6])
    if len(cols) != k * (k + 1) // 2 + (naao - k) * k:
        bad.append(f"ELGCUT density columns: {len(cols)} values for {k} columns of {naao} rows")
    ncmp = k * (k + 1) // 2 + (naao - nhb - k) * k
    near("ELGCUT density columns", cols[:ncmp], [pk(i, j) for i in range(naao - nhb) for j in range(min(i + 1, k))])
    for line in bad:
        print(line)
    print(f"cut files: {natc} atoms, {k} functions, {nocut} occupied and {nvcut} vacant orbitals cut, "
          f"{len(bad)} differences")
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
