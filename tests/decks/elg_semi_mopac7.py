#!/usr/bin/env python3
"""The MOPAC 7.01 heats of formation of the first steps of tests/decks/elg_semi_chain.sh.

MOPAC 7.01 (Debian's mopac7-bin, run_mopac7) gets each first-step chain with the geometry of its
deck, bohr to angstrom through 0.52917724924 (the factor korvid's semi-empirical code takes),
1SCF PRECISE GEO-OK, UHF for the doublet. Its Cartesian input needs the first three atoms off a
line, so the linear H2 chains start with a dummy atom (XX) off the axis.
Run by hand from tests/decks: python3 elg_semi_mopac7.py (prints one heat a chain).
"""
import os
import re
import subprocess
import tempfile

BOHR = 0.52917724924
HERE = os.path.dirname(os.path.abspath(__file__))


def run_mopac7(lines):
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "m.dat"), "w") as f:
            f.write("\n".join(lines) + "\n\n")
        subprocess.run(["run_mopac7", "m"], cwd=d, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        text = open(os.path.join(d, "m.OUT")).read()
    return float(re.search(r"FINAL HEAT OF FORMATION =\s+(-?\d+\.\d+)", text).group(1))


def h2_chain(keys, units, radical):
    lines = [keys, "h2 chain", "korvid reference", "XX 1.0 0 0.0 0 0.0 0"]
    z = ([-5.0] if radical else []) + [v for k in range(units) for v in (5.0 * k, 5.0 * k + 1.4)]
    return lines + [f"H 0.0 0 0.0 0 {w * BOHR:.10f} 0" for w in z]


def polyethylene(units):
    deck = subprocess.run(["python3", os.path.join(HERE, "elg_polyethylene.py"), str(units), "0", "0", "PM3"],
                          capture_output=True, text=True, check=True).stdout
    lines = ["PM3 1SCF PRECISE GEO-OK", "polyethylene", "korvid reference"]
    for row in deck.splitlines():
        t = row.split()
        if len(t) == 5 and t[0] in ("H", "C"):
            lines.append(f"{t[0]} " + " ".join(f"{float(x) * BOHR:.10f} 0" for x in t[2:]))
    return lines


print("AM1 (H2)3", run_mopac7(h2_chain("AM1 1SCF PRECISE GEO-OK", 3, False)))
print("PM3 H-(C2H4)4-H", run_mopac7(polyethylene(4)))
print("AM1 UHF H(H2)3", run_mopac7(h2_chain("AM1 1SCF PRECISE GEO-OK UHF DOUBLET", 3, True)))
