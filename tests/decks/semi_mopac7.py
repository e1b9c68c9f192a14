#!/usr/bin/env python3
"""Writes the semi-empirical decks and their expect files from MOPAC 7.01 runs.

MOPAC 7.01 (Debian's mopac7-bin, run_mopac7) gets each molecule at the same geometry (angstrom;
two- and three-atom molecules as the equivalent Z-matrix), 1SCF PRECISE, UHF for the radicals, GRAD DCART
DEBUG for the gradient deck; korvid gets the geometry in bohr through 0.52917724924, NCONV=8.
The Hessian deck: MOPAC 7.01 optimises PM3 water (PRECISE) and runs FORCE at the geometry it
prints; korvid's semi-numerical Hessian (central differences) at that geometry, with MOPAC's
average atomic masses, gives the three frequencies.
Run by hand from tests/decks: python3 semi_mopac7.py (it overwrites semi_*.inp and semi_*.expect).
"""
import math
import os
import re
import subprocess
import tempfile

BOHR = 0.52917724924
MOLECULES = {
    "water": (0, 1, [("O", 8, (0.0, 0.0, 0.0)), ("H", 1, (0.0, 0.757, 0.587)), ("H", 1, (0.0, -0.757, 0.587))]),
    "nh3": (0, 1, [("N", 7, (0.0, 0.0, 0.1)), ("H", 1, (0.94, 0.0, -0.27)), ("H", 1, (-0.47, 0.814, -0.27)),
                   ("H", 1, (-0.47, -0.814, -0.27))]),
    "h2co": (0, 1, [("C", 6, (0.0, 0.0, 0.0)), ("O", 8, (1.21, 0.0, 0.0)), ("H1", 1, (-0.59, 0.94, 0.0)),
                    ("H2", 1, (-0.59, -0.94, 0.0))]),
    "ch3": (0, 2, [("C", 6, (0.0, 0.0, 0.0)), ("H", 1, (1.08, 0.0, 0.0)), ("H", 1, (-0.54, 0.935307, 0.0)),
                   ("H", 1, (-0.54, -0.935307, 0.0))]),
    "hcl": (0, 1, [("H", 1, (0.0, 0.0, 0.0)), ("Cl", 17, (0.0, 0.0, 1.28))]),
    "cl2": (0, 1, [("Cl", 17, (0.0, 0.0, 0.0)), ("Cl", 17, (0.0, 0.0, 1.99))]),
}
SYMBOL = {1: "H", 6: "C", 7: "N", 8: "O", 17: "Cl"}


def run_mopac7(lines):
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "m.dat"), "w") as f:
            f.write("\n".join(lines) + "\n\n")
        subprocess.run(["run_mopac7", "m"], cwd=d, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        return open(os.path.join(d, "m.OUT")).read()


def water_force():
    """MOPAC 7's optimised PM3 water (O-H in angstrom, H-O-H in degrees) and its FORCE frequencies there."""
    _, _, atoms = MOLECULES["water"]
    a, b, c = [x[2] for x in atoms]
    r = math.dist(a, b)
    ang = math.degrees(math.acos(sum((b[k] - a[k]) * (c[k] - a[k]) for k in range(3)) / r ** 2))
    text = run_mopac7(["PM3 PRECISE", "water", "korvid reference", "O", f"H {r:.10f} 1",
                       f"H {r:.10f} 1 {ang:.10f} 1 0.0 0 1 2"])
    final = text.split("FINAL HEAT OF FORMATION")[1]
    m = re.search(r"^\s+3\s+H\s+(\d+\.\d+)\s+\*\s+(\d+\.\d+)", final, re.M)
    r, ang = m.group(1), m.group(2)
    text = run_mopac7(["PM3 PRECISE FORCE", "water", "korvid reference", "O", f"H {r} 1", f"H {r} 1 {ang} 1 0.0 0 1 2"])
    freqs = [float(x) for x in re.findall(r"^ FREQ\.\s+(\d+\.\d+)", text, re.M)]
    return float(r), float(ang), freqs


def mopac7(method, mol, grad=False):
    charge, mult, atoms = MOLECULES[mol]
    keys = f"{method} 1SCF PRECISE" + (" UHF" if mult == 2 else "") + (" GRAD DCART DEBUG" if grad else "")
    lines = [keys, mol, "korvid reference"]
    if len(atoms) == 2:
        lines += [SYMBOL[atoms[0][1]], f"{SYMBOL[atoms[1][1]]} {math.dist(atoms[0][2], atoms[1][2]):.10f} 1"]
    elif len(atoms) == 3:
        a, b, c = [x[2] for x in atoms]
        r1 = math.dist(a, b)
        r2 = math.dist(a, c)
        u = [b[k] - a[k] for k in range(3)]
        v = [c[k] - a[k] for k in range(3)]
        ang = math.degrees(math.acos(sum(u[k] * v[k] for k in range(3)) / (r1 * r2)))
        lines += [SYMBOL[atoms[0][1]], f"{SYMBOL[atoms[1][1]]} {r1:.10f} 1",
                  f"{SYMBOL[atoms[2][1]]} {r2:.10f} 1 {ang:.10f} 1 0.0 0 1 2"]
    else:
        for _, z, (x, y, w) in atoms:
            lines.append(f"{SYMBOL[z]} {x:.10f} 1 {y:.10f} 1 {w:.10f} 1")
    text = run_mopac7(lines)
    heat = float(re.search(r"FINAL HEAT OF FORMATION =\s+(-?\d+\.\d+)", text).group(1))
    block = text.split("ATOM NO.   TYPE          CHARGE")[1].splitlines()[1:1 + len(atoms)]
    charges = [float(l.split()[2]) for l in block]
    dip = float(re.search(r"^ SUM\s+\S+\s+\S+\s+\S+\s+(\d+\.\d+)", text, re.M).group(1))
    grad = None
    if grad is None and "CARTESIAN COORDINATE DERIVATIVES" in text:
        rows = text.split("CARTESIAN COORDINATE DERIVATIVES")[1].splitlines()[4:4 + len(atoms)]
        grad = [[float(x) * 0.0008432969183598668 for x in r.split()[2:5]] for r in rows]
    return heat, charges, dip, grad


def deck(method, mol, runtyp="ENERGY", scftyp=None):
    charge, mult, atoms = MOLECULES[mol]
    scftyp = scftyp or ("UHF" if mult == 2 else "RHF")
    s = [f" $CONTRL SCFTYP={scftyp} RUNTYP={runtyp} UNITS=BOHR" + (f" MULT={mult} MAXIT=100" if mult != 1 else "") + " $END",
         f" $BASIS GBASIS={method} $END", " $SCF NCONV=8 $END", " $DATA", f"{mol} {method}", "C1"]
    for name, z, (x, y, w) in atoms:
        s.append(f"{name} {z}.0 {x / BOHR:.12f} {y / BOHR:.12f} {w / BOHR:.12f}")
    s.append(" $END")
    return "\n".join(s) + "\n"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for mol in MOLECULES:
        for method in ("MNDO", "AM1", "PM3"):
            heat, charges, dip, _ = mopac7(method, mol)
            name = f"semi_{mol}_{method.lower()}"
            with open(os.path.join(here, name + ".inp"), "w") as f:
                f.write(deck(method, mol))
            _, mult, atoms = MOLECULES[mol]
            e = [f"# {method} {'UHF' if mult == 2 else 'RHF'} of {mol} at a fixed geometry, NCONV=8. Reference: MOPAC 7.01",
                 "# (Debian mopac7-bin 1.15) run by semi_mopac7.py: the same geometry in angstrom, 1SCF PRECISE" +
                 (" UHF" if mult == 2 else "") + ";",
                 "# its heat of formation (five decimals), net charges (four) and dipole (three).",
                 "status 0", f"value heat|HEAT OF FORMATION IS|{heat:.5f}"]
            for i, q in enumerate(charges, 1):
                sym = SYMBOL[atoms[i - 1][1]].upper()
                e.append(f"value charge|{i:12d}{'':9s}{sym}|{q:.4f}")
            e.append(f"value pdipole|/D/  (DEBYE)>>##4|{dip:.3f}")
            if mol == "water":
                e += ["line  THERE ARE    1 HEAVY AND    2 LIGHT ATOMS,", "line  YIELDING A TOTAL OF        21 VESKA 2E- INTEGRALS."]
            with open(os.path.join(here, name + ".expect"), "w") as f:
                f.write("\n".join(e) + "\n")
    # The gradient of formaldehyde.
    heat, charges, dip, grad = mopac7("PM3", "h2co", grad=True)
    with open(os.path.join(here, "semi_h2co_pm3_grad.inp"), "w") as f:
        f.write(deck("PM3", "h2co", "GRADIENT"))
    e = ["# PM3 RHF gradient of formaldehyde, NCONV=8. Reference: MOPAC 7.01 (Debian mopac7-bin 1.15) run by",
         "# semi_mopac7.py: the same geometry in angstrom, 1SCF PRECISE GRAD DCART DEBUG; its Cartesian",
         "# derivatives (kcal/(mol A), six decimals) times 0.0008432969183598668.",
         "status 0", f"value heat|HEAT OF FORMATION IS|{heat:.5f}"]
    names = ["C            6.", "O            8.", "H1           1.", "H2           1."]
    for n, g in zip(names, grad):
        for k, suffix in enumerate(("", " ##2", " ##3")):
            e.append(f"punch-value gradient|{n}{suffix}|{g[k]:.10f}|5e-7")
    with open(os.path.join(here, "semi_h2co_pm3_grad.expect"), "w") as f:
        f.write("\n".join(e) + "\n")
    # The Hessian of water at MOPAC 7's optimised geometry.
    r, ang, freqs = water_force()
    y = r * math.sin(math.radians(ang) / 2) / BOHR
    z = r * math.cos(math.radians(ang) / 2) / BOHR
    with open(os.path.join(here, "semi_water_pm3_hess.inp"), "w") as f:
        f.write("\n".join([" $CONTRL SCFTYP=RHF RUNTYP=HESSIAN UNITS=BOHR $END", " $BASIS GBASIS=PM3 $END",
                           " $SCF NCONV=8 $END", " $FORCE NVIB=2 $END",
                           " $MASS AMASS(1)=15.9994, 1.00790, 1.00790 $END", " $DATA", "water PM3", "C1",
                           "O 8.0 0.000000000000 0.000000000000 0.000000000000",
                           f"H 1.0 0.000000000000 {y:.12f} {z:.12f}", f"H 1.0 0.000000000000 {-y:.12f} {z:.12f}",
                           " $END"]) + "\n")
    e = ["# PM3 water RUNTYP=HESSIAN: the semi-empirical run takes the semi-numerical path (gradients of the",
         "# displaced geometries, central differences) and its IR intensities come from the dipoles of the",
         "# displaced property steps (two rows of intensities for the nine modes). Reference: MOPAC 7.01",
         "# (Debian mopac7-bin 1.15) run by semi_mopac7.py: PM3 PRECISE optimisation of water, then FORCE",
         f"# at the geometry it prints (O-H {r} A, H-O-H {ang} degrees); its frequencies (two",
         "# decimals), korvid with MOPAC's average masses. The two programs' conversion constants set",
         "# the frequencies about 3e-4 apart.",
         "status 0", "prefix      METHOD=SEMINUM", "count 2     IR INTENSITY:",
         "line      FREQUENCIES IN CM**-1, IR INTENSITIES IN DEBYE**2/AMU-ANGSTROM**2,"]
    for k, v in enumerate(freqs, 2):
        e.append(f"value pfreq|FREQUENCY:@@2##{k}|{v:.2f}")
    with open(os.path.join(here, "semi_water_pm3_hess.expect"), "w") as f:
        f.write("\n".join(e) + "\n")


if __name__ == "__main__":
    main()
