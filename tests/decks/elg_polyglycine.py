"""Decks of polyglycine H-(NH-CH2-CO)n-OH (PM3, bohr), for tests/decks/elg_semi_chain.sh.

usage: elg_polyglycine.py RESIDUES NELONG NATM   (NELONG 0: no $ELG group)
An extended chain along x; each amide H stands 0.3 A out of the plane of its peptide group, so
that the peptide torsion correction of the semi-empirical energy is not zero. The terminal OH is
the last two atoms (NTMLB=2): the next residue's N takes the place of its O.
"""
import sys

BOHR = 0.52917724924
n, mode, natm = int(sys.argv[1]), sys.argv[2], sys.argv[3]
atoms = [("H", (-1.0, 0.9, 0.0))]
x = 0.0
for i in range(n):
    s = 1 if i % 2 == 0 else -1
    atoms += [("N", (x, 0.0, 0.0)), ("H", (x, 1.0 * s, 0.3)), ("C", (x + 1.2, -0.75 * s, 0.0)),
              ("H", (x + 1.2, -1.4 * s, 0.89)), ("H", (x + 1.2, -1.4 * s, -0.89)), ("C", (x + 2.45, 0.1 * s, 0.0)),
              ("O", (x + 2.45, 1.32 * s, 0.0))]
    x += 3.65
atoms += [("O", (x, -0.5, 0.0)), ("H", (x + 0.6, 0.25, 0.0))]
Z = {"H": 1, "C": 6, "N": 7, "O": 8}
print(" $CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR $END\n $BASIS GBASIS=PM3 $END\n $SCF NCONV=10 $END")
if mode != "0":
    print(f" $ELG NELONG={mode} NATM={natm} NTMLB=2 $END")
print(f" $DATA\nPOLYGLYCINE H-(GLY){n}-OH\nC1")
for a, p in atoms:
    print(f"{a} {Z[a]}.0 {p[0] / BOHR:.10f} {p[1] / BOHR:.10f} {p[2] / BOHR:.10f}")
print(" $END")
