#!/usr/bin/env python3
"""Writes the geometry-search decks whose basis is psi4's own library set on $DATA cards, and the
psi4 inputs that give their reference minima.

usage: opt_psi4_refs.py DECKDIR PSI4DIR
  DECKDIR  where NAME.inp is written (tests/decks)
  PSI4DIR  where NAME.psi4in is written; run each with `psi4 NAME.psi4in` and copy the final
           energy into NAME.expect (optking, Cartesian steps, gau_verytight)
Both programs then use the same digits, so the minima agree to the convergence of the searches.
"""
import math
import os
import sys

GBS = "/usr/share/psi4/basis"
Z = {"H": 1, "C": 6, "N": 7, "O": 8}


def gbs_shells(basis, sym):
    lines = open(os.path.join(GBS, basis + ".gbs")).read().splitlines()
    i = next(k for k, l in enumerate(lines) if l.split()[:2] == [sym, "0"])
    shells, i = [], i + 1
    while not lines[i].startswith("****"):
        kind, n = lines[i].split()[0], int(lines[i].split()[1])
        prims = [lines[i + 1 + k].split() for k in range(n)]
        shells.append((kind, prims))
        i += n + 1
    return shells


def deck_atom(sym, xyz, basis):
    out = ["%s %.1f %s" % (sym, Z[sym], " ".join(repr(c) for c in xyz))]
    for kind, prims in gbs_shells(basis, sym):
        out.append("%s %d" % ("L" if kind == "SP" else kind, len(prims)))
        for k, p in enumerate(prims, 1):
            out.append(" %d %s" % (k, " ".join(p)))
    out.append("")
    return out


def ethane():
    r, cc, ang = 2.06, 1.45, math.radians(110.0)
    atoms = [("C", (0.0, 0.0, cc)), ("C", (0.0, 0.0, -cc))]
    for c, sign, phase in ((0, 1, 0.0), (1, -1, 60.0)):
        for k in range(3):
            phi = math.radians(phase + 120.0 * k)
            rho, dz = r * math.sin(ang), -r * math.cos(ang)
            atoms.append(("H", (round(rho * math.cos(phi), 12), round(rho * math.sin(phi), 12),
                                round(sign * (cc + dz), 12))))
    return atoms


WATER = [("O", (0.0, 0.0, 0.0)), ("H", (0.0, 1.430522676972, 1.109269235644)),
         ("H", (0.0, -1.430522676972, 1.109269235644))]
AMMONIA = [("N", (0.0, 0.0, 0.226200217217)), ("H", (0.0, 1.771996187842, -0.527611534228)),
           ("H", (1.534646586484, -0.886092580227, -0.527611534228)),
           ("H", (-1.534646586484, -0.886092580227, -0.527611534228))]
CH2 = [("C", (0.0, 0.0, 0.0)), ("H", (0.0, 1.6, 1.1)), ("H", (0.0, -1.6, 1.1))]

# name, title, atoms, psi4 basis, scftyp, multiplicity
CASES = [
    ("opt_water_631gd", "WATER RHF/6-31G(D) OPTIMIZATION, PSI4 BASIS DIGITS", WATER, "6-31gs", "RHF", 1),
    ("opt_nh3_631gd", "AMMONIA RHF/6-31G(D) OPTIMIZATION, PSI4 BASIS DIGITS", AMMONIA, "6-31gs", "RHF", 1),
    ("opt_ethane_sto3g", "ETHANE RHF/STO-3G OPTIMIZATION, PSI4 BASIS DIGITS", ethane(), "sto-3g", "RHF", 1),
    ("opt_ethane_631gd", "ETHANE RHF/6-31G(D) OPTIMIZATION, PSI4 BASIS DIGITS", ethane(), "6-31gs", "RHF", 1),
    ("opt_ch2_uhf_631gd", "TRIPLET METHYLENE UHF/6-31G(D) OPTIMIZATION, PSI4 BASIS DIGITS", CH2, "6-31gs", "UHF", 3),
]


def main():
    deckdir, psidir = sys.argv[1], sys.argv[2]
    for name, title, atoms, basis, scf, mult in CASES:
        mult_kw = " MULT=%d" % mult if mult != 1 else ""
        lines = [" $CONTRL SCFTYP=%s%s RUNTYP=OPTIMIZE UNITS=BOHR $END" % (scf, mult_kw),
                 " $SCF NCONV=8 $END", " $STATPT OPTTOL=1.0E-5 NSTEP=40 $END", " $DATA", title, "C1"]
        for sym, xyz in atoms:
            lines += deck_atom(sym, xyz, basis)
        lines.append(" $END")
        open(os.path.join(deckdir, name + ".inp"), "w").write("\n".join(lines) + "\n")
        geo = "\n".join("%s %.12f %.12f %.12f" % (s, *x) for s, x in atoms)
        open(os.path.join(psidir, name + ".psi4in"), "w").write(f"""memory 2 gb
molecule m {{
units bohr
symmetry c1
no_reorient
no_com
0 {mult}
{geo}
}}
set {{
  basis {basis.replace('gs', 'g*')}
  puream false
  scf_type pk
  reference {'uhf' if scf == 'UHF' else 'rhf'}
  e_convergence 1e-12
  d_convergence 1e-10
  opt_coordinates cartesian
  g_convergence gau_verytight
  geom_maxiter 100
}}
e = optimize('scf')
print_out("FINAL OPTIMIZED ENERGY %.12f\\n" % e)
""")


main()
