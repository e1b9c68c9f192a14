# Writes the psi4 1.3.2 inputs behind the energies of the aimpac_* decks: the decks' bohr
# geometries (no_com, no_reorient, c1), korvid's N-31G(d) digits in psi4's basis block
# (psi4_ref_common.py), Cartesian d, scf_type pk, tight convergence.
#   aimpac_water_cisd: CISD with the oxygen 1s frozen (detci, as $CIDRT NFZC=1 IEXCIT=2)
#   aimpac_water_mp2:  conventional RHF-MP2 with the oxygen 1s frozen (korvid's default core)
#   aimpac_ch2_gvb:    the one-pair GVB of singlet CH2 as CASSCF(2,2) over 3a1 and 1b1 under three
#                      doubly occupied orbitals in C2v (the open-shell singlet of the pair is B1 and
#                      takes no part in the A1 state), STO-3G
# Run: python3 aimpac_psi4.py && for f in aimpac_*.in mp2_water_lmomp2.in; do psi4 -i $f -o ${f%.in}.out; done
# Each output carries "REF E".
import psi4_ref_common as P
water = 'O 0.0 0.0 0.0\nH 0.0 1.430522676972 1.109269235644\nH 0.0 -1.430522676972 1.109269235644'
ch2 = 'C 0.0 0.0 -0.18\nH 0.0 1.878 0.617\nH 0.0 -1.878 0.617'
cases = {
    'aimpac_water_cisd': (water, P.bohr_frame(), P.basis_block(['O', 'H']), "  freeze_core true\n  r_convergence 1e-9\n",
                          "e = energy('cisd')"),
    'aimpac_water_mp2': (water, P.bohr_frame(), P.basis_block(['O', 'H']), "  freeze_core true\n  mp2_type conv\n",
                         "e = energy('mp2')"),
    'aimpac_ch2_gvb': (ch2, P.bohr_frame('c2v'), 'set basis sto-3g', "  restricted_docc [2, 0, 0, 1]\n  active [1, 0, 1, 0]\n"
                       + P.mcscf_convergence('1e-12', '1e-9') + "\n  mcscf_type conv\n", "e = energy('casscf')"),
}
for name, (geo, frame, basis, extra, call) in cases.items():
    open(name + '.in', 'w').write('memory 1 gb\n%s\n%s\nset {\n%s\n%s}\n%s\nprint_out("REF E %%.12f\\n" %% e)\n'
                                  % (P.molecule(geo, frame), basis, P.scf_options('rhf'), extra, call))

# mp2_water_lmomp2: the RHF-MP2 of aimpac_water_mp2 analysed over psi4's Boys orbitals of the four
# valence orbitals (Localizer BOYS, local_convergence 1e-12): the canonical amplitudes and
# integrals (mints.mo_eri) turned to the localized orbitals, e(I,J) = sum_ab T'ab(I,J)
# [2K'ab(I,J) - K'ab(J,I)]; prints the diagonal pair energies, the off-diagonal ones and the
# orbital sums, each sorted (the order of the Boys orbitals is the localizer's).
lmomp2 = r'''
e, w = energy('scf', return_wfn=True)
import numpy as np
C = np.asarray(w.Ca()); eps = np.asarray(w.epsilon_a()); no = w.nalpha(); nf = 1
Co, Cv = C[:, nf:no], C[:, no:]
core.set_global_option('LOCAL_CONVERGENCE', 1e-12)
loc = core.Localizer.build('BOYS', w.basisset(), core.Matrix.from_array(Co))
loc.localize()
L = np.asarray(loc.L)
S = np.asarray(core.MintsHelper(w.basisset()).ao_overlap())
U = Co.T @ S @ L
mints = core.MintsHelper(w.basisset())
K = np.asarray(mints.mo_eri(core.Matrix.from_array(Co), core.Matrix.from_array(Cv), core.Matrix.from_array(Co), core.Matrix.from_array(Cv)))
eo, ev = eps[nf:no], eps[no:]
T = K / (eo[:, None, None, None] - ev[None, :, None, None] + eo[None, None, :, None] - ev[None, None, None, :])
Kl = np.einsum('iI,jJ,iajb->IaJb', U, U, K)
Tl = np.einsum('iI,jJ,iajb->IaJb', U, U, T)
P = np.einsum('IaJb,IaJb->IJ', Tl, 2 * Kl) - np.einsum('IaJb,JaIb->IJ', Tl, Kl)
print_out("REF E2 %.10f\n" % P.sum())
n = P.shape[0]
print_out("REF PAIR DIAGONAL %s\n" % " ".join("%.8f" % x for x in sorted(np.diag(P))))
print_out("REF PAIR OFFDIAGONAL %s\n" % " ".join("%.8f" % x for x in sorted(P[i, j] for i in range(n) for j in range(i))))
print_out("REF ORBITAL SUMS %s\n" % " ".join("%.8f" % x for x in sorted(P.sum(axis=1))))
'''
open('mp2_water_lmomp2.in', 'w').write('memory 1 gb\n%s\n%s\nset {\n%s\n}\n%s' % (
    P.molecule(water), P.basis_block(['O', 'H']), P.scf_options('rhf'), lmomp2))
