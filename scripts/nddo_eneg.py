#!/usr/bin/env python3
"""Builds the valence orbital energies of the semi-empirical Hueckel guess.

  nddo_eneg.py OUT [KORVID_RUN]   runs korvid on every main-group atom of elements 1..86 and writes
                                  the C++ table source OUT (semiempirical/data/eneg.cpp)
  nddo_eneg.py --check [KORVID_RUN]  computes the atoms of the printed rows and fails unless each
                                  printed value lies within 0.01 of the computed one

Each ground-state atom is computed with korvid's own SCF in D2h: RHF for the closed shells, UHF for
the open ones (korvid's ROHF canonical orbital energies are not removal energies); the basis is
the first of cc-pVTZ, TZV, 6-311G and the SBKJC valence set (with its core potential) that korvid has for
the element. The s value is the
highest occupied valence s (AG) orbital energy, averaged over the two spins; the p value the mean of
the occupied valence p spin-orbital energies; both as positive numbers rounded to three decimals.
The alkali and alkaline-earth metals take 0.05 for p; the d-block metals (groups 3 to 12) and the
lanthanides take 0; the noble gases their filled shells.
"""
import os
import re
import subprocess
import sys
import tempfile

GROUP = {}
for zs, g in (((1, 3, 11, 19, 37, 55), 1), ((4, 12, 20, 38, 56), 2), ((5, 13, 31, 49, 81), 13),
              ((6, 14, 32, 50, 82), 14), ((7, 15, 33, 51, 83), 15), ((8, 16, 34, 52, 84), 16),
              ((9, 17, 35, 53, 85), 17), ((2, 10, 18, 36, 54, 86), 18)):
    for z in zs:
        GROUP[z] = g


def valence(z):
    """(s electrons, p electrons) of the valence shell."""
    g = GROUP[z]
    if z == 1:
        return 1, 0
    if z == 2:
        return 2, 0
    if g <= 2:
        return g, 0
    return 2, g - 12


def run_atom(z, korvid_run, work):
    ns, np_ = valence(z)
    unpaired = {0: 0, 1: 1, 2: 2, 3: 3, 4: 2, 5: 1, 6: 0}[np_] + (1 if ns == 1 else 0)
    scf = "RHF" if unpaired == 0 else "UHF"
    # The largest built-in all-electron basis that has the element, else the SBKJC set with its core.
    out = ""
    for basis in ("CCT", "TZV", "N311", "SBKJC"):
        ecp = basis == "SBKJC"
        contrl = f"SCFTYP={scf} MULT={unpaired + 1} MAXIT=200" + (" PP=SBKJC" if ecp else "")
        guess = " $GUESS GUESS=HCORE $END\n" if z > 18 else ""
        deck = (f" $CONTRL {contrl} $END\n $BASIS GBASIS={basis} $END\n $SCF NCONV=7 $END\n{guess}"
                f" $DATA\natom {z}\nDNH 2\n\nX {z}.0 0.0 0.0 0.0\n $END\n")
        path = os.path.join(work, f"atom{z}.inp")
        with open(path, "w") as f:
            f.write(deck)
        out = subprocess.run([korvid_run, path], cwd=work, capture_output=True, text=True).stdout
        if not re.search(r"NOT AVAILABLE FOR Z=|DOES NOT EXIST FOR|IS NOT BUILT IN|EXIST ONLY UP TO|SET IT DOES NOT KEEP", out):
            break
    if "FINAL " + scf + " ENERGY IS" not in out:
        raise SystemExit(f"element {z}: the {scf} run did not converge\n{out[-2000:]}")
    # With a core potential the counts kept after the core's removal.
    na = int(re.findall(r"NUMBER OF OCCUPIED ORBITALS \(ALPHA\)(?: KEPT IS)?\s+=\s+(\d+)", out)[-1])
    nb = int(re.findall(r"NUMBER OF OCCUPIED ORBITALS \(BETA \)(?: KEPT IS)?\s+=\s+(\d+)", out)[-1])
    sets = []
    for block in out.split("EIGENVECTORS")[1:]:
        energies, labels = [], []
        lines = block.splitlines()
        for i, line in enumerate(lines):
            if re.match(r"^\s+(-?\d+\.\d+\s*)+$", line) and i + 1 < len(lines) and re.match(r"^\s+([A-Z][A-Z0-9]*\s*)+$", lines[i + 1]):
                energies += [float(x) for x in line.split()]
                labels += lines[i + 1].split()
            if "...... END" in line or "----- BETA SET" in line:
                break
        sets.append((energies, labels))
        if scf == "RHF" or len(sets) == 2:
            break
    occ = [na] if scf == "RHF" else [na, nb]
    npa = min(np_, 3)
    npb = np_ - npa
    s_vals, p_vals = [], []
    for k, (energies, labels) in enumerate(sets[:len(occ)]):
        n = occ[k]
        o = list(zip(energies[:n], labels[:n]))
        s_orb = [e for e, lab in o if lab == "AG"]
        if (ns == 2) or (k == 0):
            s_vals.append(s_orb[-1])
        p_orb = sorted(e for e, lab in o if lab in ("B1U", "B2U", "B3U"))
        want = (npa if k == 0 else npb) if scf == "UHF" else np_ // 2
        if want:
            p_vals += p_orb[-want:]
    s = -sum(s_vals) / len(s_vals)
    p = -sum(p_vals) / len(p_vals) if p_vals else 0.0
    return s, p


# The rows the tables are known by, kept as printed.
PRINTED = {1: (0.5, 0.0), 6: (0.706, 0.433), 7: (0.945, 0.568), 8: (1.244, 0.632), 9: (1.573, 0.73),
           17: (1.073, 0.506)}


def check(korvid_run):
    bad = 0
    with tempfile.TemporaryDirectory() as work:
        for z, (s0, p0) in PRINTED.items():
            s, p = run_atom(z, korvid_run, work)
            ok = abs(s - s0) <= 0.01 and (z == 1 or abs(p - p0) <= 0.01)
            print(f"{'ok  ' if ok else 'FAIL'} element {z}: computed s {s:.4f} p {p:.4f}, printed s {s0} p {p0}")
            bad += not ok
    sys.exit(1 if bad else 0)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    here = os.path.dirname(os.path.abspath(__file__))
    if sys.argv[1] == "--check":
        check(sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "..", "korvid-run"))
    out = sys.argv[1]
    korvid_run = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "..", "korvid-run")
    rows = [[0.0, 0.0] for _ in range(86)]
    with tempfile.TemporaryDirectory() as work:
        for z in sorted(GROUP):
            s, p = run_atom(z, korvid_run, work)
            g = GROUP[z]
            if g in (1, 2) and z > 2:
                p = 0.05
            rows[z - 1] = list(PRINTED[z]) if z in PRINTED else [round(s, 3), round(p, 3)]
            print(z, rows[z - 1], flush=True)
    lines = ["// Generated by scripts/nddo_eneg.py; do not edit. Valence s and p orbital energies (hartree,",
             "// positive) of the ground-state atoms from korvid's own RHF/UHF in the first of cc-pVTZ, TZV,",
             "// 6-311G and SBKJC (with its core potential) that has the element; the rows of H, C, N, O, F and",
             "// Cl as printed (nddo_eneg.py --check shows them within 0.01 of the computed ones); 0.05 for",
             "// the p of the alkali and alkaline-earth metals, 0 for the d block and lanthanides.",
             '#include "semiempirical/data/params.h"', "", "namespace korvid::nddo {", "", "const double ENEG[86][2] = {"]
    for z in range(1, 87):
        s, p = rows[z - 1]
        lines.append(f"    {{{s!r}, {p!r}}},  // {z}")
    lines += ["};", "", "}  // namespace korvid::nddo"]
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
