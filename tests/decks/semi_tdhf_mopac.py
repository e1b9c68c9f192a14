#!/usr/bin/env python3
"""The static polarisability of PM3 water from Debian's mopac 22.0.6, for semi_water_pm3_tdhf.

mopac runs `PM3 1SCF PRECISE AUX FIELD=(...)` at fields of +-F V/angstrom along x, y and z (F = 0.5)
on the deck's geometry (angstrom, every coordinate kept: no reorientation) and writes the dipole
vector to five figures in its .aux file. alpha(i,j) = -(mu_i(+F e_j) - mu_i(-F e_j)) / (2 F), with
the dipole from Debye to atomic units by 2.541746 and the field by 51.422067 V/angstrom per atomic
unit (mopac's FIELD enters its Hamiltonian with the sign opposite to the field of the dipole
operator, hence the minus). The central difference leaves a relative error of about gamma F^2 /
(6 alpha), below 1e-4 here; the five printed figures give about 1e-4 of the diagonal. mopac's
own POLAR keyword is not used: its tensor does not follow from its own FIELD energies and dipoles.
Run by hand: python3 semi_tdhf_mopac.py (prints the nine components).
"""
import os
import re
import subprocess
import tempfile

BOHR = 0.52917724924
DEBYE = 2.541746
FIELD_AU = 51.422067
ATOMS = [("O", (0.0, 0.0, 0.0)), ("H", (1.431689625646578, 1.10832472890808, 0.0)),
         ("H", (-1.431689625646578, 1.10832472890808, 0.0))]  # bohr, as in the deck


def dipole(field):
    lines = ["PM3 1SCF PRECISE AUX FIELD=(%g,%g,%g)" % field, "water", "korvid reference"]
    for sym, xyz in ATOMS:
        lines.append("%s %.12f 1 %.12f 1 %.12f 1" % (sym, *(c * BOHR for c in xyz)))
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "w.mop"), "w") as f:
            f.write("\n".join(lines) + "\n\n")
        env = dict(os.environ, OMP_NUM_THREADS="1")
        subprocess.run(["mopac", "w.mop"], cwd=d, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=120)
        aux = open(os.path.join(d, "w.aux")).read()
    m = re.search(r"DIP_VEC:DEBYE\[3\]=\s*(\S+)\s+(\S+)\s+(\S+)", aux)
    return [float(x.replace("D", "E")) / DEBYE for x in m.groups()]


def main():
    f = 0.5
    alpha = [[0.0] * 3 for _ in range(3)]
    for j in range(3):
        plus = [0.0, 0.0, 0.0]
        plus[j] = f
        minus = [0.0, 0.0, 0.0]
        minus[j] = -f
        mp, mm = dipole(tuple(plus)), dipole(tuple(minus))
        for i in range(3):
            alpha[i][j] = -(mp[i] - mm[i]) / (2 * f / FIELD_AU)
    for i in range(3):
        print(" ".join("%12.5f" % alpha[i][j] for j in range(3)))


if __name__ == "__main__":
    main()
