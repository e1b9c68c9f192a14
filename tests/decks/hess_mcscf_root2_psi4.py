# Reference of hess_mcscf_ch2_root2: the Cartesian Hessian of the second 1A1 state of methylene,
# state-specific CASSCF(2,2)/6-31G(d) (3a1 and 1b1 active), at the ground-state CAS(2,2) minimum of
# hess_mcscf_ch2_min, by finite differences of psi4 1.3.2 energy('casscf') (mcscf_type conv,
# korvid's 6-31G(d) digits in psi4's basis block, puream false, scf_type pk, mcscf_e_convergence
# 1e-11, mcscf_r_convergence 1e-7, the CI diagonalised whole: diag_method rsp, as psi4's Davidson
# iterations break down for two roots of a two-determinant space) along the orthonormal Cartesian
# symmetry coordinates, each with the orbital arrays of the subgroup the displacement keeps and
# the root of that subgroup which is the state (singlets only):
#   A1 in C2v (restricted_docc [2,0,0,1], active [1,0,1,0], root 2 of 2),
#   B2 in Cs, the molecular plane yz ([3,0], [1,1], root 2 of 2),
#   A2 in C2 ([2,1], [1,1], root 2 of 2);
# h = 0.005 bohr, five-point diagonal differences and Richardson-extrapolated four-point mixed
# differences (steps h and 2h). The two B1 coordinates (C x and the H x sum) are the x translation
# and the rotation about y: there the state is a saddle point in orbital space (in the xz plane
# group the 3a1 and 1b1 orbitals share an irrep, and psi4's root 3 falls to -38.8186 at every
# displacement), so that block comes from the invariances instead: zero along the translation and
# v.H.v = sum_A g_Az z_A along the rotation v (the second derivative along the exact rotation
# vanishes), with the gradient g from the five-point first differences of the A1 energies. The
# single A2 coordinate is the rotation about z, where the same rule (v.H.v = sum_A g_Ay y_A) checks
# the C2 differences (printed as A2CHECK). The Hessian rows are printed as HROW.
#   python3 hess_mcscf_root2_psi4.py   writes ch2_root2_hess.in; run psi4 -i ch2_root2_hess.in
import psi4_ref_common as P
TEMPLATE = r'''memory 1 gb
import numpy as np
@MOLECULE@
@BASIS@
set {
@SCF@
  mcscf_type conv
@MCSCF@
  diag_method rsp
}
cz, hy, hz = 0.0072688072, 1.6190164041, 1.3103655964
# Cartesian order: C x y z, H1 (at -y) x y z, H2 (at +y) x y z.
x0 = np.array([0, 0, cz, 0, -hy, hz, 0, hy, hz])
@COORDS@
A2 = [vec([(3, -s2), (6, s2)])]
# docc, active, roots, the state's root (from 0)
ARRAYS = {'c2v': ([2, 0, 0, 1], [1, 0, 1, 0], 2, 1), 'cs_yz': ([3, 0], [1, 1], 2, 1), 'c2': ([2, 1], [1, 1], 2, 1)}
def energy_at(d, sym):
    x = x0 + d
    g = "units bohr\nno_reorient\nno_com\n0 1\nC %.12f %.12f %.12f\nH %.12f %.12f %.12f\nH %.12f %.12f %.12f\n" % tuple(x)
    mol = geometry(g)
    activate(mol)
    core.clean()
    docc, act, nroot, root = ARRAYS[sym]
    core.set_global_option('RESTRICTED_DOCC', docc)
    core.set_global_option('ACTIVE', act)
    core.set_global_option('NUM_ROOTS', nroot)
    core.set_global_option('AVG_STATES', [root])
    core.set_global_option('AVG_WEIGHTS', [1.0])
    # psi4's DIIS now and then ends in NaN or a failed DSYEV: the same point again with the
    # augmented-Hessian steps, then with DIIS off.
    for algo, diis in (('TS', 3), ('AH', 3), ('TS', 1000)):
        core.set_global_option('MCSCF_ALGORITHM', algo)
        core.set_global_option('MCSCF_DIIS_START', diis)
        try:
            e = energy('casscf')
        except Exception:
            core.clean()
            continue
        if np.isfinite(e):
            return e
    raise RuntimeError('no CASSCF energy at %s' % sym)
h = 0.005
H = np.zeros((9, 9))
e0 = energy_at(np.zeros(9), 'c2v')
grad = np.zeros(9)
for block, sym in ((A1, 'c2v'), (B2, 'cs_yz'), (A2, 'c2')):
    n = len(block)
    hb = np.zeros((n, n))
    for i in range(n):
        f = lambda s: energy_at(s * block[i], sym)
        fm2, fm1, fp1, fp2 = f(-2 * h), f(-h), f(h), f(2 * h)
        hb[i, i] = (-fp2 + 16 * fp1 - 30 * e0 + 16 * fm1 - fm2) / (12 * h * h)
        if sym == 'c2v':
            grad += block[i] * (fm2 - 8 * fm1 + 8 * fp1 - fp2) / (12 * h)
        for j in range(i):
            g = lambda a, b: energy_at(a * block[i] + b * block[j], sym)
            m1 = (g(h, h) - g(h, -h) - g(-h, h) + g(-h, -h)) / (4 * h * h)
            m2 = (g(2 * h, 2 * h) - g(2 * h, -2 * h) - g(-2 * h, 2 * h) + g(-2 * h, -2 * h)) / (16 * h * h)
            hb[i, j] = hb[j, i] = (4 * m1 - m2) / 3
    U = np.array(block).T
    H += U @ hb @ U.T
# The B1 block from the translation and the rotation about y.
z = x0[2::3]
t = np.zeros(9); t[0::3] = 1 / np.sqrt(3)
v = np.zeros(9); v[0::3] = z
u = v - t * (t @ v)
lam = (grad[2::3] @ z) / (u @ u) ** 2
H += lam * np.outer(u, u)
print_out("\nGRAD %s\n" % " ".join("%.9f" % g for g in grad))
w = np.zeros(9); w[0::3] = -x0[1::3]
print_out("A2CHECK %.9f %.9f\n" % (w @ H @ w, grad[1::3] @ x0[1::3]))
print_out("\nREF E %.12f\n" % e0)
for i in range(9):
    print_out("HROW %d %s\n" % (i + 1, " ".join("%.9f" % v for v in H[i])))
'''
open('ch2_root2_hess.in', 'w').write(TEMPLATE.replace('@BASIS@', P.basis_block(['C', 'H'])).replace('@COORDS@', P.C2V_COORDINATES)
                                    .replace('@MOLECULE@', P.molecule('C 0.0 0.0 0.0\nH 0.0 -1.0 1.0\nH 0.0 1.0 1.0', P.BOHR))
                                    .replace('@SCF@', P.scf_options()).replace('@MCSCF@', P.mcscf_convergence('1e-11', '1e-7')))
