#!/usr/bin/env python3
"""Reference for the QM/MM identity decks (mm_opt_identity_imomm, mm_opt_identity_simomm): the
RHF/STO-3G energy of their QM molecule (the methyl group of n-butane and its link hydrogen), which
with every MM term off is the coupled energy. Run by hand (psi4 1.3.2 as a module):
  PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 qmmm_identity_psi4.py
The STO-3G digits are this program's own (basis/sto.cpp, basis/data/sto.cpp: the published
expansions scaled by the squared Slater exponents 5.67 and 1.72 for C, 1.24 for H)."""
import psi4

# The decks' $DATA, in bohr.
ATOMS = [("C", -0.0351262267, -0.0292586275, -0.0532808242), ("H", -0.6480682994, -0.9115868089, 1.7148356270),
         ("H", -0.6977945490, 1.9084134880, -0.0306513555), ("H", -0.7114950625, -1.0195563033, -1.6513294955),
         ("H", 1.9858170534, -0.0136875168, 0.0104163225)]

S1S = ([2.227660584, 0.4057711562, 0.1098175104], [0.1543289673, 0.5353281423, 0.4446345422])
S2SP = ([0.9942027296, 0.2310313333, 0.07513856], [-0.09996722919, 0.3995128261, 0.7001154689],
        [0.155916275, 0.6076837186, 0.3919573931])


def shell(kind, exps, zeta, *coefs):
    lines = ["%s %d 1.00" % (kind, len(exps))]
    for k, e in enumerate(exps):
        lines.append("  %.15e " % (e * zeta * zeta) + " ".join("%.15e" % c[k] for c in coefs))
    return lines


def basis(mol, role):
    mol.set_basis_all_atoms("korvid_sto3g", role=role)
    c = shell("S", S1S[0], 5.67, S1S[1]) + shell("SP", S2SP[0], 1.72, S2SP[1], S2SP[2])
    h = shell("S", S1S[0], 1.24, S1S[1])
    return {"korvid_sto3g": "\n".join(["cartesian", "****", "C 0"] + c + ["****", "H 0"] + h + ["****"])}


psi4.qcdb.libmintsbasisset.basishorde["KORVID_STO3G"] = basis
psi4.set_memory("1 GB")
psi4.core.set_output_file("qmmm_identity_psi4.log", False)
geom = "\n".join("%s %.10f %.10f %.10f" % a for a in ATOMS)
mol = psi4.geometry("0 1\n" + geom + "\nunits bohr\nsymmetry c1\nno_com\nno_reorient\n")
psi4.set_options({"basis": "korvid_sto3g", "scf_type": "pk", "puream": False, "e_convergence": 1e-12,
                  "d_convergence": 1e-10})
e = psi4.energy("scf")
print("energy %.10f" % e)
print("nuclear repulsion %.10f" % mol.nuclear_repulsion_energy())
