# References of hess_mcscf_water_cas44 and hess_mcscf_water_cas44_min: the Cartesian Hessian of
# water CAS(4,4)/6-31G(d) over the OH bonds (C2v restricted_docc [2,0,1,0], active [2,0,0,2]) by
# finite differences of psi4 1.3.2 energy('casscf') (mcscf_type conv, korvid's 6-31G(d) digits in
# psi4's basis block, puream false, scf_type pk, mcscf_e_convergence 1e-11, mcscf_r_convergence
# 1e-7) along the orthonormal Cartesian symmetry coordinates of the in-plane irreps, with the
# orbital arrays of the subgroup each displacement keeps: A1 in C2v, B2 in Cs (the molecular
# plane, restricted_docc [2,1], active [4,0]); h = 0.005 bohr, five-point diagonal differences and
# Richardson-extrapolated four-point mixed differences (steps h and 2h). The Hessian rows are
# printed as HROW; the out-of-plane (x) rows and columns are left zero: they are no reference
# (at the displacements of B1 and A2 symmetry psi4's CASSCF falls onto the lone-pair active
# space, and psi4's own frequency() stops on the C2v arrays at lower-symmetry displacements).
#   python3 hess_mcscf_psi4.py   writes water_cas44_hess.in (O (0,0,0), H (0,+-1.52,1.02) bohr)
#   and water_cas44_min_hess.in (korvid's CASSCF minimum, its angstrom digits in korvid's bohr);
#   run psi4 -i NAME.in -o NAME.out
import psi4_ref_common as P
TEMPLATE = r'''memory 1 gb
import numpy as np
@GEOMETRY@
@MOLECULE@
@BASIS@
set {
@SCF@
  mcscf_type conv
@MCSCF@
}
# Cartesian order: O x y z, H1 (at -y) x y z, H2 (at +y) x y z.
x0 = np.array([0, 0, oz, 0, -hy, hz, 0, hy, hz])
@COORDS@
ARRAYS = {'c2v': ([2, 0, 1, 0], [2, 0, 0, 2]), 'cs_yz': ([2, 1], [4, 0])}
def energy_at(d, sym):
    x = x0 + d
    g = "units bohr\nno_reorient\nno_com\n0 1\nO %.12f %.12f %.12f\nH %.12f %.12f %.12f\nH %.12f %.12f %.12f\n" % tuple(x)
    mol = geometry(g)
    activate(mol)
    core.clean()
    docc, act = ARRAYS[sym]
    core.set_global_option('RESTRICTED_DOCC', docc)
    core.set_global_option('ACTIVE', act)
    e = energy('casscf')
    return e
h = 0.005
H = np.zeros((9, 9))
e0 = energy_at(np.zeros(9), 'c2v')
for block, sym in ((A1, 'c2v'), (B2, 'cs_yz')):
    n = len(block)
    hb = np.zeros((n, n))
    for i in range(n):
        f = lambda s: energy_at(s * block[i], sym)
        hb[i, i] = (-f(2 * h) + 16 * f(h) - 30 * e0 + 16 * f(-h) - f(-2 * h)) / (12 * h * h)
        for j in range(i):
            g = lambda a, b: energy_at(a * block[i] + b * block[j], sym)
            m1 = (g(h, h) - g(h, -h) - g(-h, h) + g(-h, -h)) / (4 * h * h)
            m2 = (g(2 * h, 2 * h) - g(2 * h, -2 * h) - g(-2 * h, 2 * h) + g(-2 * h, -2 * h)) / (16 * h * h)
            hb[i, j] = hb[j, i] = (4 * m1 - m2) / 3
    U = np.array(block).T
    H += U @ hb @ U.T
print_out("\nREF E %.12f\n" % e0)
for i in range(9):
    print_out("HROW %d %s\n" % (i + 1, " ".join("%.9f" % v for v in H[i])))
'''
GEOMETRIES = {
    'water_cas44_hess': 'oz, hy, hz = 0.0, 1.52, 1.02',
    # korvid's bohr, so that the geometry is the deck's to 1e-10
    'water_cas44_min_hess': 'ANG = 0.52917724924\noz, hy, hz = -0.0439009418 / ANG, 0.7586624279 / ANG, 0.5617112651 / ANG',
}
for name, geom in GEOMETRIES.items():
    open(name + '.in', 'w').write(TEMPLATE.replace('@BASIS@', P.basis_block(['O', 'H'])).replace('@GEOMETRY@', geom).replace('@COORDS@', P.C2V_COORDINATES)
                                  .replace('@MOLECULE@', P.molecule('O 0.0 0.0 0.0\nH 0.0 -1.0 1.0\nH 0.0 1.0 1.0', P.BOHR))
                                  .replace('@SCF@', P.scf_options()).replace('@MCSCF@', P.mcscf_convergence('1e-11', '1e-7')))
