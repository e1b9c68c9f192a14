# References of the MCSCF and GVB gradient decks: five-point central differences (h = 0.005 bohr)
# of psi4 1.3.2 energy('casscf') with mcscf_type conv, korvid's own N-31G and d digits in psi4's
# basis block (tests/decks/prop_psi4_inputs.py), Cartesian d (puream false), symmetry c1,
# no_com, no_reorient, scf_type pk (e_convergence 1e-12, d_convergence 1e-10) for the RHF start,
# mcscf_e_convergence 1e-12, mcscf_r_convergence 1e-9. Every displacement keeps C2v: the
# heavy atom along z, both hydrogens along z together, the hydrogens along +-y mirrored, so each
# difference is the sum of the symmetric gradient components it moves.
#   python3 mcgrad_psi4.py [case]   writes NAME.in; run psi4 -i NAME.in -o NAME.out
# Each output carries REF E (the undisplaced energy) and REF G Xz Hy Hz: the gradient of the
# heavy atom along z and of the hydrogen at +y along y and z (hartree/bohr).
#   python3 mcgrad_psi4.py ch2_hess  writes ch2_hess.in: psi4's frequency('casscf',
# dertype='energy') (its central differences of energies, 3-point) of methylene CAS(2,2) at the
# geometry mcgrad_ch2_seminum gives; the frequencies are in psi4's vibrational table.
import sys
import psi4_ref_common as P

CASES = {
    # name: heavy atom, hydrogen y, z, restricted_docc, active
    'water_cas44': ('O', 1.52, 1.02, 3, 4),
    'ch2_s_cas22': ('C', 1.635, 1.314, 3, 2),
}

def write(name):
    x, hy, hz, docc, act = CASES[name]
    atoms = '%s 0.0 0.0 0.0\nH 0.0 %.12f %.12f\nH 0.0 %.12f %.12f' % (x, hy, hz, -hy, hz)
    txt = '''memory 1 gb
%s
%s
set {
%s
  mcscf_type conv
  restricted_docc [%d]
  active [%d]
%s
}
def energy_at(dx, dy, dz):
    m = geometry("""
units bohr
symmetry c1
no_reorient
no_com
0 1
%s 0.0 0.0 %%.12f
H 0.0 %%.12f %%.12f
H 0.0 %%.12f %%.12f
""" %% (dx, %.12f + dy, %.12f + dz, -%.12f - dy, %.12f + dz))
    activate(m)
    core.clean()
    return energy('casscf')
%s''' % (P.molecule(atoms), P.basis_block([x, 'H']), P.scf_options(), docc, act,
       P.mcscf_convergence('1e-12', '1e-9'), x, hy, hz, hy, hz, P.C2V_GRADIENT)
    open(name + '.in', 'w').write(txt)

def write_hess():
    atoms = 'C 0.0 0.0 0.0072688072\nH 0.0 1.6190164041 1.3103655964\nH 0.0 -1.6190164041 1.3103655964'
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
e, wfn = frequency('casscf', dertype='energy', return_wfn=True)
''' % (P.molecule(atoms), P.basis_block(['C', 'H']), P.scf_options(maxiter=None), P.mcscf_convergence('1e-12', '1e-9'))
    open('ch2_hess.in', 'w').write(txt)

for name in (sys.argv[1:] or list(CASES) + ['ch2_hess']):
    write_hess() if name == 'ch2_hess' else write(name)
