#!/usr/bin/env python3
"""semi_heats.py ROOT: every row of semi_heats.table, a small molecule of one method at a fixed
geometry, through korvid at NCONV=8 with the default MAXIT and the row's $SCF (and $GUESS) words.

Each row must converge (the heat is printed), echo the converger it asked for in the RHF flags line
(DIIS=T or SOSCF=T: a request that is dropped without a word fails), and give the heat of the
reference program plus the row's offset within 0.05 kcal/mol. The table says where each figure
comes from (semi_heats_ref.py writes it from mopac 22 and MOPAC 7.01).
"""
import os
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
BOHR = 0.52917724924
TOLERANCE = 0.05
SYMBOLS = ("H He Li Be B C N O F Ne Na Mg Al Si P S Cl Ar K Ca Sc Ti V Cr Mn Fe Co Ni Cu Zn Ga Ge As Se Br Kr "
           "Rb Sr Y Zr Nb Mo Tc Ru Rh Pd Ag Cd In Sn Sb Te I Xe Cs Ba La Ce Pr Nd Pm Sm Eu Gd Tb Dy Ho Er Tm "
           "Yb Lu Hf Ta W Re Os Ir Pt Au Hg Tl Pb Bi").split()


def read_table(path):
    rows = []
    with open(path) as f:
        for line in f:
            if not line.strip() or line.startswith("#"):
                continue
            method, name, words, ref, heat, offset, geometry = [x.strip() for x in line.split("|")]
            atoms = []
            for atom in geometry.split(";"):
                z, x, y, w = atom.split()
                atoms.append((int(z), (float(x), float(y), float(w))))
            rows.append(dict(method=method, name=name, words=words, ref=ref, heat=float(heat), offset=float(offset),
                             atoms=atoms))
    return rows


def deck(method, atoms, words):
    """The deck of one row: RHF at NCONV=8, the geometry in bohr through korvid's own factor."""
    scf = " ".join(w for w in words.split() if not w.startswith("GUESS="))
    guess = " ".join(w for w in words.split() if w.startswith("GUESS="))
    text = f" $CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR $END\n $BASIS GBASIS={method} $END\n"
    text += f" $SCF NCONV=8 {scf} $END\n"
    if guess:
        text += f" $GUESS {guess} $END\n"
    text += " $DATA\nrow of semi_heats.table\nC1\n"
    for z, xyz in atoms:
        text += f"{SYMBOLS[z - 1]} {float(z):.1f} " + " ".join(f"{v / BOHR:.12f}" for v in xyz) + "\n"
    return text + " $END\n"


def run(root, row):
    with tempfile.TemporaryDirectory(prefix="semi-heats-") as d:
        path = os.path.join(d, "row.inp")
        with open(path, "w") as f:
            f.write(deck(row["method"], row["atoms"], row["words"]))
        out = subprocess.run([os.path.join(root, "korvid-run"), path], cwd=d, capture_output=True, text=True,
                             env=dict(os.environ, KORVID_NO_BUILD="1"))
    return out.returncode, out.stdout


def check(root, row):
    """A list of what is wrong with the row's run (empty when it passes) and the line to print."""
    status, out = run(root, row)
    what = f"{row['method']:4s} {row['name']:7s} {row['words']:26s}"
    faults = []
    flags = re.search(r"EXTRAP=(\w)\s+DAMP=(\w)\s+SHIFT=(\w)\s+RSTRCT=(\w)\s+DIIS=(\w)\s+DEM=(\w)\s+SOSCF=(\w)", out)
    for word, column in (("DIIS=.TRUE.", 4), ("SOSCF=.TRUE.", 6)):
        if word in row["words"].split() and (flags is None or flags.group(column + 1) != "T"):
            faults.append(f"{word} asked for, the run's flags say {flags.group(0) if flags else 'nothing'}")
    heat = re.search(r"HEAT OF FORMATION IS\s+(-?\d+\.\d+)", out)
    if status != 0 or heat is None:
        iters = re.search(r"SCF IS UNCONVERGED, TOO MANY ITERATIONS", out)
        faults.append(f"no heat of formation (status {status}{', SCF unconverged' if iters else ''})")
        return faults, f"FAIL {what} no heat"
    got = float(heat.group(1))
    want = row["heat"] + row["offset"]
    if abs(got - want) > TOLERANCE:
        faults.append(f"heat {got:.5f} against {row['ref']} {row['heat']:.5f} + offset {row['offset']:+.5f}")
    mark = "FAIL" if faults else "ok  "
    return faults, f"{mark} {what} {got:11.5f} {row['ref']} {row['heat']:11.5f} {row['offset']:+.5f}"


def main():
    root = sys.argv[1]
    rows = read_table(os.path.join(HERE, "semi_heats.table"))
    with ThreadPoolExecutor(2) as pool:
        results = list(pool.map(lambda r: check(root, r), rows))
    failed = 0
    for row, (faults, line) in zip(rows, results):
        print(line)
        for f in faults:
            print(f"     {f}")
        failed += bool(faults)
    print(f"{len(rows) - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
