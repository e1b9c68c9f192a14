# Reference of surface_water_relaxed (run by hand: PYTHONPATH=/usr/lib/x86_64-linux-gnu python3 this file, in
# a scratch directory): psi4 1.3.2, water RHF/STO-3G with O and H 2 frozen in Cartesian space and
# H 3 optimised at the O-H 2 displacements of the deck; korvid's STO-3G digits typed in.
import numpy as np
import psi4
psi4.core.set_output_file('surf_relax_psi4.out', False)
ang = 1.8897259877218677
o = np.array([0.0, 0.0, 0.0]); h2 = np.array([0.0, 1.430522676972, 1.109269235644]); h3 = np.array([0.0, -1.430522676972, 1.109269235644])
e1 = (h2 - o) / np.linalg.norm(h2 - o)
e1s = [2.227660584, 0.4057711562, 0.1098175104]; c1s = [0.1543289673, 0.5353281423, 0.4446345422]
e2 = [0.9942027296, 0.2310313333, 0.07513856]; c2s = [-0.09996722919, 0.3995128261, 0.7001154689]
c2p = [0.155916275, 0.6076837186, 0.3919573931]
def s(z): return '\n'.join(' %.16f %.10f' % (e * z * z, c) for e, c in zip(e1s, c1s))
def sp(z): return '\n'.join(' %.16f %.11f %.10f' % (e * z * z, c, d) for e, c, d in zip(e2, c2s, c2p))
bas = "cartesian\n****\nO 0\nS 3 1.00\n%s\nSP 3 1.00\n%s\n****\nH 0\nS 3 1.00\n%s\n****\n" % (s(7.66), sp(2.25), s(1.24))
psi4.basis_helper(bas, name='korvidsto', set_option=True)
psi4.set_options({'puream': False, 'scf_type': 'pk', 'e_convergence': 1e-12, 'd_convergence': 1e-10,
                  'g_convergence': 'gau_verytight', 'frozen_cartesian': '1 xyz 2 xyz', 'geom_maxiter': 100,
                  'reference': 'rhf', 'ints_tolerance': 1e-14})
x3 = h3.copy()
for d in [-0.1, 0.0, 0.1]:
    p2 = h2 + d * ang * e1
    mol = psi4.geometry("""
units bohr
symmetry c1
no_reorient
no_com
0 1
O %.12f %.12f %.12f
H %.12f %.12f %.12f
H %.12f %.12f %.12f
""" % (*o, *p2, *x3))
    e = psi4.optimize('scf', molecule=mol)
    g = np.array(mol.geometry())
    x3 = g[2].copy()
    print('DISP %5.2f E %.12f H3 %s O %s H2 %s' % (d, e, g[2], g[0], g[1]))
