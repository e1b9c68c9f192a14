# References of the ROHF mvo decks: triplet CH2 ROHF/6-31G(d) at the decks' bohr geometry, korvid's
# N-31G digits typed into psi4's basis block (Cartesian d, scf_type pk, tight convergence). Run as
#   PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 mvo_rohf_psi4.py
# From psi4's H, ERI tensor and converged ROHF orbitals (3 doubly, 2 singly occupied) it prints the
# eigenvalues, within the ROHF virtual space, of
#   MVOQ=2: H + J(D) - K(D)/2 with D = 2 * the doubly occupied projector ((8-2)/2 = 3 orbitals; the
#           doubly occupied space of ROHF is fixed, whatever canonicalisation each program uses)
#   ACAVO with PACAVO=1,1,2,2,-1,-1: H + J(Dt) - K(Dt)/2, Dt = alpha + beta density (core and
#           valence parts summed, so the reference does not depend on which orbital is the core;
#           korvid's J and K of a density are half the plain sums written here)
import os, sys, tempfile
import numpy as np
here = os.path.dirname(os.path.abspath(__file__))
cwd = os.getcwd()
os.chdir(tempfile.mkdtemp())  # psi4 and the basis generator write scratch files
sys.path.insert(0, here)
import prop_psi4_inputs as P
import psi4
psi4.set_output_file('mvo_rohf.out', False)
psi4.set_memory('1 GB')
psi4.geometry('''
units bohr
symmetry c1
no_reorient
no_com
0 3
C 0.0 0.0 -0.1309963324
H 0.0 1.8227391376 0.7504981662
H 0.0 -1.8227391376 0.7504981662
''')
block = P.basis_block(['C', 'H'])
psi4.basis_helper('\n'.join(block.split('\n')[1:-1]), name='korvid631gd')
psi4.set_options({'reference': 'rohf', 'puream': False, 'scf_type': 'pk', 'e_convergence': 1e-12,
                  'd_convergence': 1e-10, 'ints_tolerance': 1e-14, 'maxiter': 300})
e, w = psi4.energy('scf', return_wfn=True)
mints = psi4.core.MintsHelper(w.basisset())
H = w.H().to_array(); I = mints.ao_eri().to_array()
C = w.Ca().to_array()
ndocc, nsocc = w.doccpi()[0], w.soccpi()[0]
Cv = C[:, ndocc + nsocc:]
def J(D): return np.einsum('mnls,ls->mn', I, D)
def K(D): return np.einsum('mlns,ls->mn', I, D)
def vir(F): return np.linalg.eigvalsh(Cv.T @ F @ Cv)
Dd = 2 * C[:, :ndocc] @ C[:, :ndocc].T
Ds = C[:, ndocc:ndocc + nsocc] @ C[:, ndocc:ndocc + nsocc].T
print('REF E %.12f' % e)
print('REF MVOQ=2' + ''.join(' %.10f' % x for x in vir(H + J(Dd) - 0.5 * K(Dd))))
Dt = Dd + Ds
print('REF ACAVO' + ''.join(' %.10f' % x for x in vir(H + J(Dt) - 0.5 * K(Dt))))
