#!/usr/bin/env python3
"""hi_guess.py MONOMER.dat N DECK.inp: puts a GUESS=MOREAD start into the (HI)N deck written by
make_hi_chain.py. The occupied orbitals of the converged HI monomer (its punched $VEC, same
primitive basis, same orientation) are repeated on every molecule of the chain (block-diagonal
vectors, 27 per molecule); the run re-orthonormalises them in the chain's overlap metric. The
molecules are 8 bohr apart, so this is close to the converged chain, where the core-Hamiltonian
guess puts the iodine electrons into the wrong shells."""
import re, sys

dat, n, deck = sys.argv[1], int(sys.argv[2]), sys.argv[3]
NOCC, NBF = 27, 90
text = open(dat).read()
groups = re.findall(r"^ \$VEC\s*\n(.*?)^ \$END", text, re.S | re.M)
if not groups:
    sys.exit("no $VEC group in " + dat)
cols = {}
for line in groups[-1].splitlines():
    if not line.strip():
        continue
    i = int(line[0:2])
    vals = [float(line[5 + 15 * k:20 + 15 * k]) for k in range((len(line.rstrip()) - 5) // 15)]
    cols.setdefault(i, []).append(vals)
# Orbital numbers wrap at 100; the first NOCC orbitals are numbered 1..NOCC without wrapping.
mono = []
for i in range(1, NOCC + 1):
    v = [x for row in cols[i][:(NBF + 4) // 5] for x in row]
    if len(v) != NBF:
        sys.exit("orbital %d of the monomer has %d coefficients, not %d" % (i, len(v), NBF))
    mono.append(v)
nbf = NBF * n
out = [" $VEC"]
orb = 0
for k in range(n):
    for v in mono:
        orb += 1
        full = [0.0] * nbf
        full[NBF * k:NBF * (k + 1)] = v
        for line, j in enumerate(range(0, nbf, 5), start=1):
            out.append("%2d%3d" % (orb % 100, line % 1000) + "".join("%15.8E" % x for x in full[j:j + 5]))
out.append(" $END")
src = open(deck).read()
src = src.replace(" $GUESS GUESS=HCORE $END", " $GUESS GUESS=MOREAD NORB=%d $END" % (NOCC * n))
open(deck, "w").write(src.rstrip("\n") + "\n" + "\n".join(out) + "\n")
