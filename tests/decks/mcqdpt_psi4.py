# References of the mcqdpt_* decks: psi4 1.3.2 energy('casscf') with mcscf_type conv, korvid's
# own 6-31G(d) digits in psi4's basis block (tests/decks/prop_psi4_inputs.py), Cartesian d
# (puream false), symmetry c1, the decks' bohr geometries (no_com, no_reorient), scf_type pk
# with e_convergence 1e-12 and d_convergence 1e-10 for the RHF start, casscf from those orbitals
# with mcscf_e_convergence 1e-12 and mcscf_r_convergence 1e-9; then a CAS-CI of all roots in the
# CASSCF orbitals (energy('detci', ref_wfn=...) with the same restricted_docc and active).
#   python3 mcqdpt_psi4.py      writes ch2_s_cas22_ci.in and water_rhf.in; run each with
#   psi4 -i NAME.in -o NAME.out  (under taskset -c 2-14)
# The output carries REF lines:
#   REF E  energy          the CASSCF energy
#   REF CI k energy        CAS-CI root k in the CASSCF orbitals (all symmetries in c1)
#   REF FOCK class e...    eigenvalues of the class blocks (doubly occupied, active, virtual) of
#                          F = h + J[P] - K[P]/2 over the CASSCF orbitals, P = 2 sum_core C C^T +
#                          C_act D C_act^T with D the CASSCF active density (numpy, outside psi4's
#                          own Fock builds)
import psi4_ref_common as P

ch2 = [('C', 0.0, 0.0, 0.0), ('H', 0.0, 1.635, 1.314), ('H', 0.0, -1.635, 1.314)]
geo = '\n'.join('%s %.12f %.12f %.12f' % a for a in ch2)
txt = '''memory 1 gb
%s
%s
set {
%s
  mcscf_type conv
  restricted_docc [3]
  active [2]
%s
}
e, w = energy('casscf', return_wfn=True)
print_out("\\nREF E %%.12f\\n" %% e)
import numpy as np
C = w.Ca().to_array(dense=True)
D = w.get_opdm(-1, -1, "SUM", False).to_array(dense=True)
mints = MintsHelper(w.basisset())
eri = mints.ao_eri().to_array(dense=True)
H = w.H().to_array(dense=True)
nc, na = 3, 2
P = 2 * C[:, :nc] @ C[:, :nc].T + C[:, nc:nc + na] @ D @ C[:, nc:nc + na].T
J = np.einsum('pqrs,rs->pq', eri, P)
K = np.einsum('prqs,rs->pq', eri, P)
F = C.T @ (H + J - 0.5 * K) @ C
for name, lo, hi in (('DOC', 0, nc), ('ACT', nc, nc + na), ('VIR', nc + na, C.shape[1])):
    print_out("REF FOCK %%s " %% name + " ".join("%%.10f" %% x for x in np.linalg.eigvalsh(F[lo:hi, lo:hi])) + "\\n")
set num_roots 3
set r_convergence 1e-10
set e_convergence 1e-12
energy('detci', ref_wfn=w)
for k in range(3):
    print_out("REF CI %%d %%.12f\\n" %% (k + 1, core.variable("CI ROOT %%d TOTAL ENERGY" %% k)))
''' % (P.molecule(geo), P.basis_block(['C', 'H']), P.scf_options(), P.mcscf_convergence('1e-12', '1e-9'))
open('ch2_s_cas22_ci.in', 'w').write(txt)

# Water RHF (mcqdpt_water_rhf): REF E and REF EPS, the orbital energies in increasing order.
water = '''O 0.0 0.0 0.0
H 0.0 1.430522676972 1.109269235644
H 0.0 -1.430522676972 1.109269235644'''
txt = '''memory 1 gb
%s
%s
set {
%s
}
e, w = energy('scf', return_wfn=True)
print_out("\\nREF E %%.12f\\n" %% e)
print_out("REF EPS " + " ".join("%%.10f" %% x for x in w.epsilon_a().to_array()) + "\\n")
''' % (P.molecule(water), P.basis_block(['O', 'H']), P.scf_options(maxiter=None))
open('water_rhf.in', 'w').write(txt)
