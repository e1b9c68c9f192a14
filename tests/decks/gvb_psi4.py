# References of the gvb_* decks.
#  python3 gvb_psi4.py casscf  -> ch2_cas.in: singlet methylene CASSCF(2,2) (3 docc, 2 active),
#     korvid's N-31G digits in psi4's basis block, Cartesian d, bohr geometry of the deck; prints
#     REF lines with the energy and the active natural occupations.
#     Run: psi4 -i ch2_cas.in -o ch2_cas.out
#  python3 gvb_psi4.py pp DECK.dat NCO NPAIR ATOMS... -> pp.in: the perfect-pairing energy of the
#     punched $VEC and CICOEF recomputed with psi4's AO integrals (H, S and the ERI tensor from
#     MintsHelper) after matching korvid's function order to psi4's.
import os, sys, tempfile
here = os.path.dirname(os.path.abspath(__file__))
cwd = os.getcwd()
os.chdir(tempfile.mkdtemp())  # the property generator writes its own inputs on import
sys.path.insert(0, here)
import prop_psi4_inputs as P
os.chdir(cwd)

ch2 = [('C', 0.0, 0.0, -0.188972598772), ('H', 0.0, 1.870828728, 1.039349293), ('H', 0.0, -1.870828728, 1.039349293)]
water = [('O', 0.0, 0.0, -0.188972598772), ('H', 0.0, 1.417294490791, 0.944862993861), ('H', 0.0, -1.417294490791, 0.944862993861)]

def header(atoms, mult=1):
    elems = []
    for a in atoms:
        if a[0] not in elems: elems.append(a[0])
    geo = '\n'.join('%s %.12f %.12f %.12f' % a for a in atoms)
    return '''memory 1 gb
molecule m {
units bohr
symmetry c1
no_reorient
no_com
0 %d
%s
}
%s
set {
  puream false
  scf_type pk
  e_convergence 1e-12
  d_convergence 1e-10
  ints_tolerance 1e-14
  maxiter 300
}
''' % (mult, geo, P.basis_block(elems))

def casscf():
    txt = header(ch2) + '''
set {
  mcscf_type conv
  restricted_docc [3]
  active [2]
  mcscf_e_convergence 1e-12
  mcscf_r_convergence 1e-9
  mcscf_maxiter 200
}
e, w = energy('casscf', return_wfn=True)
import numpy as np
D = w.Da().to_array() + w.Db().to_array()
S = w.S().to_array()
from scipy.linalg import eigh
occ = eigh(S @ D @ S, S, eigvals_only=True)
occ = sorted(occ, reverse=True)
print_out("\\nREF E %.12f\\n" % e)
print_out("REF OCC %.10f %.10f %.10f %.10f %.10f\\n" % tuple(occ[:5]))
'''
    open('ch2_cas.in', 'w').write(txt)

if sys.argv[1] == 'casscf':
    casscf()
