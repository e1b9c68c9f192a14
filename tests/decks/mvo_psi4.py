# References of the mvo_* decks. python3 mvo_psi4.py writes mvo_water.in; run it with
#   psi4 -i mvo_water.in -o mvo_water.out
# Water RHF/6-31G(d) at the decks' bohr geometry with korvid's N-31G digits typed into psi4's basis
# block (Cartesian d, scf_type pk, tight convergence). From psi4's H, T, ERI tensor and converged
# orbitals it forms, in numpy, each replacement operator and prints the eigenvalues of its
# projection on the RHF virtual space (REF lines):
#   MVOQ=n>0: H + J(D) - K(D)/2 with D = 2 * sum of the first (10-n)/2 orbitals
#   MVOQ=-1:  the same with occupation 2 on the O 1s orbital and 1 on the four valence orbitals
#   ACAVO:    -K(Dv)/2, Dv the valence density (total minus 2 * O 1s), K(D)_mn = sum (ml|ns) D_ls
# (J and K here are the plain sums over the density; the Fock build and the separate J/K build
# of korvid carry their own factors, which are those above.)
import psi4_ref_common as P

water = [('O', 0.0, 0.0, -0.12), ('H', 0.0, 1.43, 0.98), ('H', 0.0, -1.43, 0.98)]
geo = '\n'.join('%s %.12f %.12f %.12f' % a for a in water)
txt = '''memory 1 gb
%s
%s
set {
%s
}
e, w = energy('scf', return_wfn=True)
import numpy as np
mints = core.MintsHelper(w.basisset())
H = w.H().to_array(); T = mints.ao_kinetic().to_array(); I = mints.ao_eri().to_array()
C = w.Ca().to_array(); eps = w.epsilon_a().to_array()
nocc = 5
Cv = C[:, nocc:]
def J(D): return np.einsum('mnls,ls->mn', I, D)
def K(D): return np.einsum('mlns,ls->mn', I, D)
def dens(occ): return (C[:, :len(occ)] * np.array(occ)) @ C[:, :len(occ)].T
def vir(F): return np.linalg.eigvalsh(Cv.T @ F @ Cv)
def show(tag, ev):
    print_out('REF %%s' %% tag + ''.join(' %%.10f' %% x for x in ev) + '\\n')
print_out('REF E %%.12f\\n' %% e)
show('RHF', eps)
for q in (6, 3, 2):
    D = dens([2.0] * ((10 - q) // 2))
    show('MVOQ=%%d' %% q, vir(H + J(D) - 0.5 * K(D)))
D = dens([2.0, 1.0, 1.0, 1.0, 1.0])
show('MVOQ=-1', vir(H + J(D) - 0.5 * K(D)))
Dv = dens([2.0] * 5) - dens([2.0])
show('ACAVO', vir(-0.5 * K(Dv)))
''' % (P.molecule(geo), P.basis_block(['O', 'H']), P.scf_options(reference=None))
open('mvo_water.in', 'w').write(txt)
