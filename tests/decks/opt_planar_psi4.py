#!/usr/bin/env python3
"""References for opt_ethylene_321g and opt_hexatriyne_321g: psi4's RHF/3-21G minima from the same
bohr starts in C1, by Cartesian steps to gau_verytight. Run by hand (psi4 1.3.2 as a module):
  PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 opt_planar_psi4.py SCRATCHDIR
It prints each final energy and geometry (bohr). optking lets the molecule drift, so the .expect
files take the coordinates relative to the mean of the atoms, where korvid's search keeps it."""
import sys

import psi4

BOHR = 0.52917724924
STARTS = {
    "ethylene": [("C", 0.0, 0.0, 1.26), ("C", 0.0, 0.0, -1.26), ("H", 0.0, 1.75, 2.33), ("H", 0.0, -1.75, 2.33),
                 ("H", 0.0, 1.75, -2.33), ("H", 0.0, -1.75, -2.33)],
    "hexatriyne": [("C", 0.0, 0.0, z) for z in (1.15, -1.15, 3.75, -3.75, 6.05, -6.05)] +
                  [("H", 0.0, 0.0, 8.05), ("H", 0.0, 0.0, -8.05)],
}

psi4.core.IOManager.shared_object().set_default_path(sys.argv[1])
psi4.set_num_threads(1)
psi4.core.set_output_file(sys.argv[1] + "/opt_planar_psi4.out", False)
psi4.set_options({"basis": "3-21g", "scf_type": "pk", "reference": "rhf", "puream": False,
                  "e_convergence": 1e-12, "d_convergence": 1e-10, "g_convergence": "gau_verytight",
                  "opt_coordinates": "cartesian", "geom_maxiter": 100})
for name, atoms in STARTS.items():
    mol = psi4.geometry("units bohr\nsymmetry c1\nno_com\nno_reorient\n" +
                        "\n".join("%s %.10f %.10f %.10f" % a for a in atoms), name=name)
    e = psi4.optimize("scf", molecule=mol)
    xyz = mol.geometry().np
    mean = xyz.mean(axis=0)
    print("%s final energy %.12f" % (name, e))
    for (sym, *_), r in zip(atoms, xyz):
        print("  %s bohr %14.8f %14.8f %14.8f   from the mean, angstrom %12.7f %12.7f %12.7f" %
              ((sym, *r) + tuple((r - mean) * BOHR)))
    psi4.core.clean()
