#!/usr/bin/env python3
"""Reference for opt_water_virial: the energy and gradient of water at the geometry where the
virial-scaled RHF/STO-3G search of korvid ends, with every STO-3G exponent multiplied by the total
scaling korvid reports. Run by hand (psi4 1.3.2 as a module, in a scratch directory):
  PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 opt_water_virial_psi4.py
The STO-3G digits are this program's own (basis/data/sto.cpp: the published expansions scaled by
the squared Slater exponents 7.66 and 2.25 for O, 1.24 for H). If the scaled basis is what korvid
used and the point is a minimum in it, psi4 gives the same energy and a gradient near zero."""
import psi4

BOHR = 0.52917724924
# Final coordinates printed by korvid (angstrom) and its final "TOTAL SCALING SO FAR".
ATOMS = [("O", 0.0, 0.0, -0.0318897124), ("H", 0.0, 0.7567086837, 0.6029448990),
         ("H", 0.0, -0.7567086837, 0.6029448990)]
SCALE = 1.00649478

S1S = ([2.227660584, 0.4057711562, 0.1098175104], [0.1543289673, 0.5353281423, 0.4446345422])
S2SP = ([0.9942027296, 0.2310313333, 0.07513856], [-0.09996722919, 0.3995128261, 0.7001154689],
        [0.155916275, 0.6076837186, 0.3919573931])


def shell(kind, exps, zeta, *coefs):
    lines = ["%s %d 1.00" % (kind, len(exps))]
    for k, e in enumerate(exps):
        lines.append("  %.15e " % (e * zeta * zeta * SCALE) + " ".join("%.15e" % c[k] for c in coefs))
    return lines


def basis(mol, role):
    mol.set_basis_all_atoms("korvid_sto3g", role=role)
    o = shell("S", S1S[0], 7.66, S1S[1]) + shell("SP", S2SP[0], 2.25, S2SP[1], S2SP[2])
    h = shell("S", S1S[0], 1.24, S1S[1])
    return {"korvid_sto3g": "\n".join(["cartesian", "****", "O 0"] + o + ["****", "H 0"] + h + ["****"])}


psi4.qcdb.libmintsbasisset.basishorde["KORVID_STO3G"] = basis
psi4.set_memory("1 GB")
psi4.core.set_output_file("opt_water_virial_psi4.log", False)
geom = "\n".join("%s %.15f %.15f %.15f" % (s, x / BOHR, y / BOHR, z / BOHR) for s, x, y, z in ATOMS)
psi4.geometry("0 1\n" + geom + "\nunits bohr\nsymmetry c1\nno_com\nno_reorient\n")
psi4.set_options({"basis": "korvid_sto3g", "scf_type": "pk", "puream": False, "e_convergence": 1e-12,
                  "d_convergence": 1e-10})
g, wfn = psi4.gradient("scf", return_wfn=True)
print("energy %.12f" % wfn.energy())
print("largest gradient component %.3e" % max(abs(v) for row in g.np for v in row))
