#!/usr/bin/env python3
"""Writes tests/decks/semi_heats.table: MNDO, AM1 and PM3 heats of formation of small molecules at
fixed geometries, every element of every method that korvid carries, from mopac.

  semi_heats_ref.py [MOPAC_CONSTANTS_BIN]      run by hand from anywhere; overwrites the table

Reference of a row: Debian's mopac 22 (`mopac`), keywords "<METHOD> 1SCF PRECISE GEO-OK", Cartesian
input in angstrom; for the MNDO sodium and potassium sparkles, which mopac 22 replaces by a later
set, Debian's mopac7-bin (MOPAC 7.01, `run_mopac7`), "<METHOD> 1SCF PRECISE", the same geometry as
a Z-matrix (its reader takes two and three atoms so).

Offset of a row: what korvid's heat differs by from the reference for constants the two programs
do not share, so that a row checks korvid = reference + offset within 0.05 kcal/mol.
- mopac 22 rows: korvid's pair integrals take 27.21 eV per hartree and 0.529167 angstrom per bohr,
  its overlaps 1.889762589125928 bohr per angstrom and its heats 23.061 kcal/mol per eV; mopac 22
  takes 27.21138505, 0.52917721067 and 23.060548. The offset is korvid's heat minus that of korvid
  built with mopac 22's constants (A0 and EV..EV4 of semiempirical/repp.cpp, BOHR_PER_ANG of
  semiempirical/diat.cpp, the 23.061 of ATHEAT in semiempirical/moldat.cpp, SEMI_HARTREE_KCAL =
  23.060548 * 27.211652 in core/semi_hooks.h, and the tables emitted with EV = 27.21138505 by
  scripts/nddo_params.py), whose bin directory is the argument; that build agrees with mopac 22 to
  2e-5 kcal/mol on every row. Without the argument the offsets of the table are kept.
- mopac 7.01 rows: korvid's heat of formation of the sodium atom is 25.65 kcal/mol (mopac 22's,
  with which the AM1 and PM3 sodium sets were fitted), MOPAC 7.01's 25.85: -0.20 per sodium atom.

Molecules whose RHF has two solutions that the programs' first guesses part are left out: PM3 AlCl,
AlF and AlH, where mopac 22 and 7.01 stay on one 17 to 45 kcal/mol above korvid's (a pi orbital
occupied in place of the aluminium lone pair, the pi pair no longer degenerate), PM3 MgNH (0.4
kcal/mol above korvid's), and PM3 BiN, where mopac 22 finds one 3.7 kcal/mol below korvid's and
MOPAC 7.01's. PM3 Na2 and K2 start from the
core Hamiltonian, from which korvid reaches mopac's solution.
"""
import math
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TABLE = os.path.join(HERE, "semi_heats.table")
BOHR = 0.52917724924
SYMBOLS = ("H He Li Be B C N O F Ne Na Mg Al Si P S Cl Ar K Ca Sc Ti V Cr Mn Fe Co Ni Cu Zn Ga Ge As Se Br Kr "
           "Rb Sr Y Zr Nb Mo Tc Ru Rh Pd Ag Cd In Sn Sb Te I Xe Cs Ba La Ce Pr Nd Pm Sm Eu Gd Tb Dy Ho Er Tm "
           "Yb Lu Hf Ta W Re Os Ir Pt Au Hg Tl Pb Bi").split()


def di(a, b, r):
    return [(a, (0.0, 0.0, 0.0)), (b, (r, 0.0, 0.0))]


def lin(a, b, c, r):
    """b - a - c, linear, a at the origin."""
    return [(a, (0.0, 0.0, 0.0)), (b, (r, 0.0, 0.0)), (c, (-r, 0.0, 0.0))]


def chain(a, b, c, r1, r2):
    """a - b - c, linear."""
    return [(a, (0.0, 0.0, 0.0)), (b, (r1, 0.0, 0.0)), (c, (r1 + r2, 0.0, 0.0))]


def bent(a, b, c, r1, r2, ang):
    """b - a - c with the angle at a."""
    t = math.radians(ang)
    return [(a, (0.0, 0.0, 0.0)), (b, (r1, 0.0, 0.0)), (c, (round(r2 * math.cos(t), 6), round(r2 * math.sin(t), 6), 0.0))]


def methyl(x, r):
    """CH3X, C-H 1.09 A, tetrahedral."""
    s = round(1.09 / 3.0, 6)
    p = round(1.09 * math.sqrt(8.0) / 3.0, 6)
    return [(6, (0.0, 0.0, 0.0)), (x, (r, 0.0, 0.0)), (1, (-s, p, 0.0)), (1, (-s, round(-p / 2, 6), round(p * math.sqrt(3) / 2, 6))),
            (1, (-s, round(-p / 2, 6), round(-p * math.sqrt(3) / 2, 6)))]


def tetra(a, b, r):
    d = round(r / math.sqrt(3.0), 6)
    return [(a, (0.0, 0.0, 0.0)), (b, (d, d, d)), (b, (-d, -d, d)), (b, (-d, d, -d)), (b, (d, -d, -d))]


def pyramid(a, b, r, ang):
    """AB3 with the B-A-B angle ang."""
    t = math.radians(ang)
    # B atoms at (rho cos phi, rho sin phi, -h) with |B - B'| = 2 r sin(t/2)
    rho = 2 * r * math.sin(t / 2) / math.sqrt(3.0)
    h = math.sqrt(r * r - rho * rho)
    return [(a, (0.0, 0.0, 0.0))] + [(b, (round(rho * math.cos(k * 2 * math.pi / 3), 6), round(rho * math.sin(k * 2 * math.pi / 3), 6),
                                           round(-h, 6))) for k in range(3)]


def planar3(a, b, r):
    return [(a, (0.0, 0.0, 0.0))] + [(b, (round(r * math.cos(k * 2 * math.pi / 3), 6), round(r * math.sin(k * 2 * math.pi / 3), 6), 0.0))
                                     for k in range(3)]


# name -> atoms (angstrom)
MOLECULES = {
    "H2": di(1, 1, 0.74), "HF": di(1, 9, 0.92), "HCl": di(1, 17, 1.28), "HBr": di(1, 35, 1.42), "HI": di(1, 53, 1.61),
    "F2": di(9, 9, 1.42), "Cl2": di(17, 17, 1.99), "ClF": di(17, 9, 1.63), "Br2": di(35, 35, 2.28),
    "I2": di(53, 53, 2.67), "IBr": di(53, 35, 2.47), "CO": di(6, 8, 1.13), "N2": di(7, 7, 1.10), "CS": di(6, 16, 1.53),
    "HCN": chain(1, 6, 7, 1.07, 1.16), "H2O": bent(8, 1, 1, 0.96, 0.96, 104.5), "H2S": bent(16, 1, 1, 1.34, 1.34, 92.0),
    "SO2": bent(16, 8, 8, 1.43, 1.43, 119.0),
    "HOCl": [(8, (0.0, 0.0, 0.0)), (1, (0.97, 0.0, 0.0)), (17, (-0.36578, 1.64994, 0.0))],
    "BF": di(5, 9, 1.27), "BCl": di(5, 17, 1.72), "HBO": chain(1, 5, 8, 1.17, 1.20), "BCN": chain(5, 6, 7, 1.40, 1.17),
    "HBS": chain(1, 5, 16, 1.17, 1.60), "AlCl": di(13, 17, 2.13), "AlF": di(13, 9, 1.65),
    "SiO": di(14, 8, 1.51), "SiS": di(14, 16, 1.93), "PN": di(15, 7, 1.49), "P2": di(15, 15, 1.89),
    "HCP": chain(1, 6, 15, 1.07, 1.54), "ZnCl2": lin(30, 17, 17, 2.07), "ZnH2": lin(30, 1, 1, 1.53),
    "GeO": di(32, 8, 1.62), "GeS": di(32, 16, 2.01), "SnO": di(50, 8, 1.83), "SnS": di(50, 16, 2.21),
    "PbO": di(82, 8, 1.92), "PbS": di(82, 16, 2.29), "HgCl2": lin(80, 17, 17, 2.25), "HgH2": lin(80, 1, 1, 1.63),
    "CdCl2": lin(48, 17, 17, 2.24), "GaCl": di(31, 17, 2.20), "InCl": di(49, 17, 2.40), "TlCl": di(81, 17, 2.49),
    "AsN": di(33, 7, 1.62), "As2": di(33, 33, 2.10), "SbN": di(51, 7, 1.84), "Sb2": di(51, 51, 2.34),
    "BiCl": di(83, 17, 2.47), "BiF": di(83, 9, 2.05), "Bi2": di(83, 83, 2.66),
    "H2Se": bent(34, 1, 1, 1.46, 1.46, 91.0), "H2Te": bent(52, 1, 1, 1.66, 1.66, 90.3), "CSe": di(6, 34, 1.68),
    "BeO": di(4, 8, 1.33), "BeH2": lin(4, 1, 1, 1.33), "BeCl2": lin(4, 17, 17, 1.80), "BeF2": lin(4, 9, 9, 1.40),
    "CH3Br": methyl(35, 1.94), "CH3I": methyl(53, 2.14), "CH2Cl2": [(6, (0.0, 0.0, 0.0)), (17, (1.46, 0.0, 1.03)),
                                                                     (17, (-1.46, 0.0, 1.03)), (1, (0.0, 0.9, -0.63)),
                                                                     (1, (0.0, -0.9, -0.63))],
    "PH3": pyramid(15, 1, 1.42, 93.5), "SiH4": tetra(14, 1, 1.48), "AlCl3": planar3(13, 17, 2.06),
    # the light metals, with the partners that carry pair factors
    "LiH": di(3, 1, 1.60), "LiF": di(3, 9, 1.56), "LiCl": di(3, 17, 2.02), "LiBr": di(3, 35, 2.17),
    "LiI": di(3, 53, 2.39), "Li2": di(3, 3, 2.67), "LiOH": chain(3, 8, 1, 1.58, 0.96), "LiCN": chain(3, 6, 7, 1.93, 1.17),
    "LiNC": chain(3, 7, 6, 1.76, 1.17), "LiSH": bent(16, 3, 1, 2.15, 1.34, 95.0),
    "NaH": di(11, 1, 1.89), "NaF": di(11, 9, 1.93), "NaCl": di(11, 17, 2.36), "NaBr": di(11, 35, 2.50),
    "NaI": di(11, 53, 2.71), "Na2": di(11, 11, 3.08), "NaOH": chain(11, 8, 1, 1.95, 0.96),
    "NaCN": chain(11, 6, 7, 2.25, 1.17), "NaNC": chain(11, 7, 6, 2.20, 1.17), "NaSH": bent(16, 11, 1, 2.50, 1.34, 95.0),
    "KH": di(19, 1, 2.24), "KF": di(19, 9, 2.17), "KCl": di(19, 17, 2.67), "KBr": di(19, 35, 2.82), "KI": di(19, 53, 3.05),
    "K2": di(19, 19, 3.91), "KOH": chain(19, 8, 1, 2.21, 0.96), "KCN": chain(19, 6, 7, 2.60, 1.17),
    "KSH": bent(16, 19, 1, 2.85, 1.34, 95.0),
    "MgH2": lin(12, 1, 1, 1.70), "MgO": di(12, 8, 1.75), "MgF2": lin(12, 9, 9, 1.77), "MgCl2": lin(12, 17, 17, 2.18),
    "MgBr2": lin(12, 35, 35, 2.34), "MgI2": lin(12, 53, 53, 2.52), "MgS": di(12, 16, 2.14),
    "MgNH": chain(12, 7, 1, 1.85, 1.02), "Mg2": di(12, 12, 3.89), "HMgF": chain(1, 12, 9, 1.70, 1.77),
    "CaH2": lin(20, 1, 1, 2.00), "CaO": di(20, 8, 1.82), "CaF2": lin(20, 9, 9, 2.01), "CaCl2": lin(20, 17, 17, 2.48),
    "CaBr2": lin(20, 35, 35, 2.62), "CaI2": lin(20, 53, 53, 2.84), "CaS": di(20, 16, 2.32),
    "CaNH": chain(20, 7, 1, 2.00, 1.02), "Ca2": di(20, 20, 4.28),
}

CARRIED = {
    "MNDO": {1, 3, 4, 5, 6, 7, 8, 9, 11, 13, 14, 15, 16, 17, 19, 30, 32, 35, 50, 53, 80, 82},
    "AM1": {1, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 19, 20, 30, 32, 35, 53, 80},
    "PM3": {1, 3, 4, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 19, 20, 30, 31, 32, 33, 34, 35, 48, 49, 50, 51, 52, 53, 80,
            81, 82, 83},
}
# Molecules left out of a method (see the docstring), and the $SCF/$GUESS words of a row when they
# are other than DIIS=.TRUE.
LEFT_OUT = {("PM3", n) for n in ("AlCl", "AlF", "MgNH")} | {("MNDO", n) for n in ("Na2", "K2", "NaI", "KI")}
WORDS = {("AM1", "K2"): "SOSCF=.TRUE.", ("PM3", "Na2"): "SOSCF=.TRUE. GUESS=HCORE",
         ("PM3", "K2"): "SOSCF=.TRUE. GUESS=HCORE"}
# The molecules whose SCF stalls at NCONV=8 without a converger: each converger gets its own row.
BOTH = {("PM3", "HOCl"), ("AM1", "HOCl"), ("MNDO", "SiH4"), ("AM1", "MgO"), ("AM1", "CaO"), ("PM3", "PbO"),
        ("PM3", "AsN"), ("PM3", "MgS")}


def number(v):
    """A coordinate as written: at most six decimals, which every coordinate above has."""
    assert abs(v - round(v, 6)) < 1e-12
    t = f"{v:.6f}".rstrip("0").rstrip(".")
    return "0" if t in ("", "-0") else t


def mopac22(method, atoms):
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "m.mop")
        with open(path, "w") as f:
            f.write(f"{method} 1SCF PRECISE GEO-OK\nkorvid reference\n\n")
            for z, (x, y, w) in atoms:
                f.write(f"{SYMBOLS[z - 1]} {x:.10f} 0 {y:.10f} 0 {w:.10f} 0\n")
        subprocess.run(["mopac", path], cwd=d, capture_output=True, env=dict(os.environ, OMP_NUM_THREADS="1"),
                       timeout=120)
        text = open(os.path.join(d, "m.out")).read()
    return float(re.search(r"FINAL HEAT OF FORMATION =\s+(-?\d+\.\d+)", text).group(1))


def mopac7(method, atoms):
    a = [p for _, p in atoms]
    lines = [f"{method} 1SCF PRECISE", "korvid reference", "", SYMBOLS[atoms[0][0] - 1],
             f"{SYMBOLS[atoms[1][0] - 1]} {math.dist(a[0], a[1]):.10f} 1"]
    if len(atoms) == 3:
        r12, r13 = math.dist(a[0], a[1]), math.dist(a[0], a[2])
        c = sum((a[1][k] - a[0][k]) * (a[2][k] - a[0][k]) for k in range(3)) / (r12 * r13)
        ang = math.degrees(math.acos(max(-1.0, min(1.0, c))))
        lines.append(f"{SYMBOLS[atoms[2][0] - 1]} {r13:.10f} 1 {ang:.10f} 1 0.0 0 1 2")
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "m.dat"), "w") as f:
            f.write("\n".join(lines) + "\n\n")
        subprocess.run(["run_mopac7", "m"], cwd=d, capture_output=True, timeout=120)
        text = open(os.path.join(d, "m.OUT")).read()
    return float(re.search(r"FINAL HEAT OF FORMATION =\s+(-?\d+\.\d+)", text).group(1))


def korvid_heat(bin_dir, method, atoms, words):
    """korvid's heat, or None, from the binaries of bin_dir (None: this tree's build)."""
    sys.path.insert(0, HERE)
    from semi_heats import deck
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "h.inp")
        with open(path, "w") as f:
            f.write(deck(method, atoms, words))
        env = dict(os.environ, KORVID_NO_BUILD="1", KORVID_END_PAUSE="0", OPENBLAS_NUM_THREADS="1")
        if bin_dir:
            env["KORVID_BIN"] = bin_dir
        out = subprocess.run([os.path.join(ROOT, "korvid-run"), path], cwd=d, capture_output=True, text=True,
                             env=env).stdout
    m = re.search(r"HEAT OF FORMATION IS\s+(-?\d+\.\d+)", out)
    return float(m.group(1)) if m else None


def rows():
    for method in ("MNDO", "AM1", "PM3"):
        for name, atoms in MOLECULES.items():
            if (method, name) in LEFT_OUT or not all(z in CARRIED[method] for z, _ in atoms):
                continue
            words = WORDS.get((method, name), "DIIS=.TRUE.")
            yield method, name, atoms, words
            if (method, name) in BOTH:
                yield method, name, atoms, "SOSCF=.TRUE."


def main():
    constants_bin = sys.argv[1] if len(sys.argv) > 1 else None
    kept = {}
    if not constants_bin:
        sys.path.insert(0, HERE)
        from semi_heats import read_table
        kept = {(r["method"], r["name"], r["words"]): r["offset"] for r in read_table(TABLE)}
    version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "mopac"], capture_output=True, text=True).stdout
    version7 = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "mopac7-bin"], capture_output=True, text=True).stdout
    out = [
        "# MNDO, AM1 and PM3 heats of formation (kcal/mol) at fixed geometries (angstrom), written by",
        "# semi_heats_ref.py; korvid runs each row at NCONV=8 with the default MAXIT and the $SCF (and",
        "# $GUESS) words of the row, and must give reference + offset within 0.05 kcal/mol.",
        f"# mopac22: Debian's mopac {version}, \"<METHOD> 1SCF PRECISE GEO-OK\", Cartesian input.",
        f"# mopac7: Debian's mopac7-bin {version7} (MOPAC 7.01), \"<METHOD> 1SCF PRECISE\", the geometry as",
        "#   a Z-matrix: the MNDO sodium and potassium sparkles, which mopac 22 replaces by a later set.",
        "# offset: mopac22 rows, korvid's heat minus that of korvid built with mopac 22's constants",
        "#   (27.21138505 eV/hartree, 0.52917721067 A/bohr, 23.060548 kcal/mol/eV), which agrees with",
        "#   mopac 22 to 2e-5 on every row; mopac7 rows, -0.20 per sodium atom (korvid's heat of the",
        "#   sodium atom 25.65 kcal/mol, mopac 22's; MOPAC 7.01 has 25.85).",
        "# method | name | $SCF words | reference | heat | offset | Z x y z; ...",
    ]
    for method, name, atoms, words in rows():
        sparkle = method == "MNDO" and any(z in (11, 19) for z, _ in atoms)
        if sparkle:
            ref, heat = "mopac7", mopac7(method, atoms)
            offset = -0.20 * sum(1 for z, _ in atoms if z == 11)
        else:
            ref, heat = "mopac22", mopac22(method, atoms)
            if constants_bin:
                mine, theirs = korvid_heat(None, method, atoms, words), korvid_heat(constants_bin, method, atoms, words)
                if mine is None or theirs is None:
                    raise SystemExit(f"{method} {name} {words}: korvid gave no heat")
                if abs(theirs - heat) > 2e-4:
                    raise SystemExit(f"{method} {name}: the build with mopac's constants gives {theirs}, mopac {heat}")
                offset = round(mine - theirs, 5)
            else:
                offset = kept[(method, name, words)]
        geometry = "; ".join(f"{z} " + " ".join(number(v) for v in xyz) for z, xyz in atoms)
        out.append(f"{method} | {name} | {words} | {ref} | {heat:.5f} | {offset:+.5f} | {geometry}")
    with open(TABLE, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
