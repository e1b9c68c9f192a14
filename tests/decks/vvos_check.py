# Independent check of vvos_water: reads korvid's punch file (the QUAMBO $VEC and the final
# orbitals' $VEC) and forms, with psi4 1.3.2's integrals in korvid's N-31G digits
# (prop_psi4_inputs.py; 6-31G has only s and p functions, in korvid's order), the overlap S and the
# Fock matrix F = H + 2J - K of korvid's own occupied orbitals. Prints the largest deviations of:
# QUAMBOs orthonormal in S; occupied orbitals inside the QUAMBO span; valence virtual orbitals
# inside it too; final orbitals orthonormal; C^T F C diagonal within the occupied, valence-virtual
# and external blocks with no occupied-virtual coupling; the diagonal (orbital energies).
# Run: PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 vvos_check.py PUNCHFILE (psi4 1.3.2's module)
import sys, os
import numpy as np
import psi4
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from prop_psi4_inputs import basis_block

punch = open(sys.argv[1]).read().splitlines()
def vec_groups(lines):
    groups, cur = [], None
    for l in lines:
        if l.startswith(' $VEC'):
            cur = {}
        elif l.startswith(' $END') and cur is not None:
            groups.append(cur); cur = None
        elif cur is not None and len(l) > 5:
            j = int(l[0:2]); vals = [float(l[5 + 15 * k:20 + 15 * k]) for k in range((len(l.rstrip()) - 5) // 15)]
            cur.setdefault(j, []).extend(vals)
    return [np.array([g[k] for k in sorted(g)]).T for g in groups]
A, C = vec_groups(punch)[-2:]
psi4.core.be_quiet()
mol = psi4.geometry('''
units bohr
symmetry c1
no_reorient
no_com
0 1
O 0.0 0.0 -0.0805899913
H 0.0 1.4249790783 1.0029949956
H 0.0 -1.4249790783 1.0029949956
''')
lines = basis_block(['H', 'O']).splitlines()[1:-1]
# 6-31G: the block without its d shell (the 'D 1 1.00' card and its exponent card).
keep = [l for k, l in enumerate(lines) if not l.startswith('D 1') and not (k > 0 and lines[k - 1].startswith('D 1'))]
psi4.basis_helper('\n'.join(keep), name='korvid631g')
psi4.set_options({'puream': False})
wfn = psi4.core.Wavefunction.build(mol, psi4.core.get_global_option('BASIS'))
mints = psi4.core.MintsHelper(wfn.basisset())
S = mints.ao_overlap().to_array(); H = mints.ao_kinetic().to_array() + mints.ao_potential().to_array()
I = mints.ao_eri().to_array()
nocc, nmin = 5, 7
D = C[:, :nocc] @ C[:, :nocc].T
F = H + 2 * np.einsum('pqrs,rs->pq', I, D) - np.einsum('prqs,rs->pq', I, D)
P = A @ A.T @ S  # projector on the QUAMBO span
Fm = C.T @ F @ C
n = C.shape[1]
blocks = [range(0, nocc), range(nocc, nmin), range(nmin, n)]
def offdiag(b1, b2, same):
    return max((abs(Fm[i, j]) for i in b1 for j in b2 if not (same and i == j)), default=0.0)
print('QUAMBO orthonormality    %.1e' % abs(A.T @ S @ A - np.eye(nmin)).max())
print('occupied in QUAMBO span  %.1e' % abs(P @ C[:, :nocc] - C[:, :nocc]).max())
print('VVOs in QUAMBO span      %.1e' % abs(P @ C[:, nocc:nmin] - C[:, nocc:nmin]).max())
print('orbitals orthonormal     %.1e' % abs(C.T @ S @ C - np.eye(n)).max())
for name, b in zip(('occupied', 'valence virtual', 'external'), blocks):
    print('F off-diagonal in %-16s %.1e' % (name, offdiag(b, b, True)))
print('F occupied-virtual       %.1e' % offdiag(blocks[0], range(nocc, n), False))
print('F valence-external       %.1e (need not vanish)' % offdiag(blocks[1], blocks[2], False))
print('orbital energies', ' '.join('%.6f' % Fm[i, i] for i in range(n)))
print('energy %.10f' % (np.sum(D * (H + F)) + mol.nuclear_repulsion_energy()))
