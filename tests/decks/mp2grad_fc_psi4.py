# Frozen-core RHF-MP2/6-31G(d) gradients of ammonia and formaldehyde (the geometries of
# mp2grad_nh3_fc.inp and mp2grad_h2co_fc.inp, bohr, Cartesian d) as five-point central
# differences (h = 0.001 bohr) of psi4's conventional frozen-core MP2 energies: psi4 1.3.2 has no
# conventional frozen-core MP2 gradient. Run from a scratch directory:
#   PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 mp2grad_fc_psi4.py
import math
import psi4

psi4.core.set_output_file("mp2grad_fc_psi4.out", False)
psi4.set_memory("1 GB")
psi4.set_options({"basis": "6-31G*", "puream": False, "scf_type": "pk", "mp2_type": "conv",
                  "freeze_core": True, "e_convergence": 1e-12, "d_convergence": 1e-10,
                  "r_convergence": 1e-10})

c3, s3 = math.cos(2 * math.pi / 3), math.sin(2 * math.pi / 3)
hx, hz = 1.7763424285, -0.5291232766
molecules = {
    "ammonia": [("N", 0.0, 0.0, 0.1889725988), ("H", hx, 0.0, hz), ("H", hx * c3, hx * s3, hz),
                ("H", hx * c3, -hx * s3, hz)],
    "formaldehyde": [("C", 0.0, 0.0, -1.14), ("O", 0.0, 0.0, 1.14), ("H", 0.0, 1.77, -2.23),
                     ("H", 0.0, -1.77, -2.23)],
}


def energy(atoms):
    text = "\n".join("%s %.12f %.12f %.12f" % a for a in atoms)
    mol = psi4.geometry("0 1\n" + text + "\nunits bohr\nno_com\nno_reorient\nsymmetry c1\n")
    psi4.core.clean()
    return psi4.energy("mp2", molecule=mol)


h = 0.001
for name, atoms in molecules.items():
    print(name, "E(MP2) = %.12f" % energy(atoms))
    for i, a in enumerate(atoms):
        g = []
        for k in range(3):
            e = {}
            for s in (-2, -1, 1, 2):
                moved = [list(b) for b in atoms]
                moved[i][k + 1] += s * h
                e[s] = energy([tuple(b) for b in moved])
            g.append((e[-2] - 8 * e[-1] + 8 * e[1] - e[2]) / (12 * h))
        print("  %s (%.6f, %.6f, %.6f): %.12f %.12f %.12f" % (a[0], a[1], a[2], a[3], *g))
