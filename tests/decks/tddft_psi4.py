# References of the TDHF decks (tddft_water_tdhf*): python3 tddft_psi4.py writes tddft_water.in and
# tddft_water_ccpvdz.in; run
#   psi4 -i tddft_water.in -o tddft_water.out   (and the same for tddft_water_ccpvdz)
# RHF/6-31G(d) of water at the decks' bohr geometry, korvid's N-31G digits typed into psi4's basis
# block (Cartesian d, scf_type pk, tight convergence). psi4 1.3.2 has no RPA excitation energies,
# so from its MO integrals the script builds the spin-adapted response blocks in numpy
#   singlet A = d_ij d_ab (e_a - e_i) + 2 (ia|jb) - (ij|ab),  B = 2 (ia|jb) - (ib|ja),
#   triplet A = d_ij d_ab (e_a - e_i) - (ij|ab),              B = -(ib|ja),
# diagonalises (A-B)^1/2 (A+B) (A-B)^1/2 in full (eigenvalues w^2) and prints REF lines: the RHF
# energy, the excitation energies, and for the singlets the transition dipoles
# -sqrt(2) sum (X+Y)_ia <i|r|a> with (X+Y)'(X-Y) = 1 and the oscillator strengths 2/3 w |mu|^2.
# As a check of the blocks, the static polarisability 4 d'(A+B)^-1 d is printed beside psi4's own
# coupled-perturbed one (REF ALPHA and the DIPOLE POLARIZABILITY lines of psi4's output).
import os, sys, tempfile
here = os.path.dirname(os.path.abspath(__file__))
cwd = os.getcwd()
os.chdir(tempfile.mkdtemp())
sys.path.insert(0, here)
import prop_psi4_inputs as P
os.chdir(cwd)

atoms = [('O', 0.0, 0.0, 0.0), ('H', 0.0, 1.430522676972, 1.109269235644), ('H', 0.0, -1.430522676972, 1.109269235644)]
body = r'''
import numpy as np
mints = core.MintsHelper(w.basisset())
I = mints.ao_eri().to_array()
C = w.Ca().to_array(); eps = w.epsilon_a().to_array()
dip = [-m.to_array() for m in mints.ao_dipole()]   # +r integrals
nmo = C.shape[1]; na = 5; o = na; v = nmo - na
print_out('REF NMO %d NBF %d\n' % (nmo, C.shape[0]))
print_out('REF E %.12f\n' % e)
Co = C[:, :na]; Cv = C[:, na:]
ovov = np.einsum('pi,qa,rj,sb,pqrs->iajb', Co, Cv, Co, Cv, I, optimize=True)
oovv = np.einsum('pi,qj,ra,sb,pqrs->ijab', Co, Co, Cv, Cv, I, optimize=True)
de = (eps[na:][None, :] - eps[:na][:, None]).reshape(-1)
K1 = ovov.reshape(o * v, o * v)                                  # (ia|jb)
K2 = oovv.transpose(0, 2, 1, 3).reshape(o * v, o * v)            # (ij|ab)
K3 = ovov.transpose(0, 3, 2, 1).reshape(o * v, o * v)            # (ib|ja)
mo = [Co.T @ d @ Cv for d in dip]
dv = [m.reshape(-1) for m in mo]
for mult in (1, 3):
    f = 2.0 if mult == 1 else 0.0
    A = np.diag(de) + f * K1 - K2
    B = f * K1 - K3
    am, U = np.linalg.eigh(A - B)
    R = U @ np.diag(np.sqrt(am)) @ U.T
    w2, Z = np.linalg.eigh(R @ (A + B) @ R)
    om = np.sqrt(w2)
    print_out('REF M%d W' % mult + ''.join(' %.12f' % x for x in om[:12]) + '\n')
    if mult == 1:
        for k in range(8):
            xpy = R @ Z[:, k] / np.sqrt(om[k])            # (X+Y)'(X-Y) = 1
            mu = np.array([-np.sqrt(2) * xpy @ dv[c] for c in range(3)])
            print_out('REF M1 STATE %d MU %.10f %.10f %.10f F %.10f\n' % (k + 1, mu[0], mu[1], mu[2],
                      2.0 / 3.0 * om[k] * mu @ mu))
        Ai = np.linalg.inv(A + B)
        alpha = np.array([[4 * dv[a] @ Ai @ dv[b] for b in range(3)] for a in range(3)])
        print_out('REF ALPHA' + ''.join(' %.8f' % alpha[c, c] for c in range(3)) + '\n')
'''
geo = '\n'.join('%s %.12f %.12f %.12f' % a for a in atoms)
def write(name, basis, puream, nmo_note):
    txt = '''memory 1 gb
molecule m {
units bohr
symmetry c1
no_reorient
no_com
0 1
%s
}
%s
set {
  puream %s
  scf_type pk
  e_convergence 1e-12
  d_convergence 1e-10
  ints_tolerance 1e-14
  maxiter 300
}
e, w = properties('scf', properties=['dipole_polarizabilities'], return_wfn=True)
''' % (geo, basis, puream) + body
    open(name, 'w').write(txt)
# 6-31G(d) with korvid's digits and Cartesian d (tddft_water.in); cc-pVDZ of psi4's library with
# spherical d (tddft_water_ccpvdz.in: 24 orbitals from 25 functions, the spherical decks).
write('tddft_water.in', P.basis_block(['H', 'O']), 'false', '')
write('tddft_water_ccpvdz.in', 'set basis cc-pvdz', 'true', '')
