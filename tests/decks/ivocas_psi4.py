# Reference values for the IVO-CAS front end on water RHF/6-31G(d) (korvid's basis digits,
# Cartesian d, bohr geometry of the ivocas decks), written from psi4 1.3.2's RHF orbitals and AO
# integrals with numpy; nothing of korvid's code is used. Improved virtual orbitals: within each
# representation, the eigenvectors over the SCF virtual orbitals of F - J[h], F = h + 2J[D] - K[D]
# the closed-shell Fock operator of the five doubly occupied orbitals and J[h] the Coulomb
# operator of the HOMO (1b1). The CAS-CI over the 1b1 and the lowest a1 improved orbital is the
# 2x2 CI of the closed-shell determinants |..b1 b1| and |..a a| (the open-shell singlet is B1).
#   PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 ivocas_psi4.py
# prints REF lines:
#   REF RHF e                     the RHF energy
#   REF IVO irrep e1 e2 ...       the improved virtual energies of each representation, ascending
#   REF CAS22 irrep e MRMP2 e2 E(CAS) e  the CAS(2,2) over the HOMO and the lowest IVO of irrep
#                                 (2x2 CI; and the CI and MRMP2 energies of the determinant sum)
import os, sys, tempfile
import numpy as np
here = os.path.dirname(os.path.abspath(__file__))
cwd = os.getcwd()
os.chdir(tempfile.mkdtemp())
sys.path.insert(0, here)
import prop_psi4_inputs as P
os.chdir(cwd)
import psi4
psi4.set_memory('1 GB')
psi4.core.set_output_file(os.path.join(tempfile.mkdtemp(), 'ivocas.out'), False)
psi4.core.set_num_threads(1)

mol = psi4.geometry('''units bohr
no_reorient
no_com
0 1
O 0.0 0.0 0.0
H 0.0 1.430522676972 1.109269235644
H 0.0 -1.430522676972 1.109269235644
''')
block = P.basis_block(['O', 'H']).split('\n')[1:-1]
psi4.basis_helper('\n'.join(['cartesian'] + block), name='KV')
psi4.set_options({'reference': 'rhf', 'scf_type': 'pk', 'e_convergence': 1e-12, 'd_convergence': 1e-10,
                  'puream': False})
e, wfn = psi4.energy('scf', return_wfn=True)
print('REF RHF %.10f' % e)
nirrep = wfn.nirrep()
names = [wfn.molecule().irrep_labels()[h] for h in range(nirrep)]
# MO coefficients in the AO basis, irrep by irrep, and their energies.
aotoso = wfn.aotoso()
mints = psi4.core.MintsHelper(wfn.basisset())
hao = np.asarray(mints.ao_kinetic()) + np.asarray(mints.ao_potential())
eri = np.asarray(mints.ao_eri())
cols, eps, lab = [], [], []
for h in range(nirrep):
    ch = np.asarray(wfn.Ca().nph[h])
    if ch.size == 0:
        continue
    u = np.asarray(aotoso.nph[h])
    c = u @ ch
    for k in range(c.shape[1]):
        cols.append(c[:, k]); eps.append(wfn.epsilon_a().nph[h][k]); lab.append(h)
order = np.argsort(eps)
C = np.array(cols).T[:, order]
eps = np.array(eps)[order]
lab = np.array(lab)[order]
nocc = wfn.nalpha()
D = C[:, :nocc] @ C[:, :nocc].T
J = np.einsum('pqrs,rs->pq', eri, D)
K = np.einsum('prqs,rs->pq', eri, D)
F = hao + 2 * J - K
ch = C[:, nocc - 1]
Jh = np.einsum('pqrs,r,s->pq', eri, ch, ch)
G = F - Jh
Cn = C.copy()
ivo = {}
for h in range(nirrep):
    v = [k for k in range(nocc, C.shape[1]) if lab[k] == h]
    if not v:
        continue
    Cv = C[:, v]
    w, U = np.linalg.eigh(Cv.T @ G @ Cv)
    ivo[h] = w
    Cn[:, v] = Cv @ U
    print('REF IVO %s %s' % (names[h], ' '.join('%.10f' % x for x in w)))
# The CAS(2,2) over the HOMO and the lowest improved orbital of representation h (A1 by default;
# B2 in the $IVOORB deck that makes that orbital active): the four lower doubly occupied orbitals
# as core, the 2x2 CI of the closed-shell determinants.
import mcqdpt_detsum as S


def cas22(h):
    a = next(k for k in range(nocc, C.shape[1]) if lab[k] == h)
    core = Cn[:, :nocc - 1]
    Dc = core @ core.T
    Fc = hao + 2 * np.einsum('pqrs,rs->pq', eri, Dc) - np.einsum('prqs,rs->pq', eri, Dc)
    ecore = mol.nuclear_repulsion_energy() + np.sum(Dc * (hao + Fc))
    act = Cn[:, [nocc - 1, a]]
    hact = act.T @ Fc @ act
    g = np.einsum('pqrs,pi,qj,rk,sl->ijkl', eri, act, act, act, act)
    H = np.array([[ecore + 2 * hact[0, 0] + g[0, 0, 0, 0], g[0, 1, 0, 1]],
                  [g[0, 1, 0, 1], ecore + 2 * hact[1, 1] + g[1, 1, 1, 1]]])
    # The MRMP2 energy: the determinant second-order sum of mcqdpt_detsum.py over the improved
    # orbitals in class order (frozen 1a1; 2a1 1b2 3a1; the two active; the rest), made canonical
    # class by class for the CAS-CI density (IFORB=1).
    rest = [k for k in range(nocc, C.shape[1]) if k != a]
    Cc = np.column_stack([Cn[:, :nocc - 1], Cn[:, nocc - 1], Cn[:, a], Cn[:, rest]])
    ev, ecas, _ = S.run_case(Cc, hao, eri, mol.nuclear_repulsion_energy(), 1, 3, 2, 2, [0], [1.0], 0)
    return np.linalg.eigvalsh(H)[0], ev[0], ecas[0]


for h in (0, 3):
    e2, emp, ecas = cas22(h)
    print('REF CAS22 %s %.10f MRMP2 %.10f E(CAS) %.10f' % (names[h], e2, emp, ecas))
