# References of the morokuma_* decks. python3 morokuma_psi4.py writes the psi4 1.3.2 inputs
# morokuma_<set>.in; run each with  psi4 -i X.in -o X.out  and read its REF lines. Bohr geometry
# of the decks in C1, korvid's own basis digits typed into psi4's basis block (STO-3G from
# basis/data/sto.cpp with korvid's scale factors; 6-31G from prop_psi4_inputs without the d
# shell), Cartesian functions, scf_type pk, tight convergence.
#   REF emon1, emon2   each monomer in its own basis (EMON is their sum)
#   REF edimer         the complex (E4)
#   REF ecp1, ecp2     each monomer in the complex's basis, the partner's atoms as ghosts (EFULL)
#   REF es             the frozen-density Coulomb interaction of the two monomer densities,
#                      nuclei included (ES)
#   REF e3             the energy of the antisymmetrised product of the two monomer determinants
#                      (their occupied orbitals in the complex's basis, D = C (C^T S C)^-1 C^T)
#   REF ex             e3 - emon1 - emon2 - es (EX), REF de = edimer - EMON (DELTA-E),
#   REF ebsse          EMON - EFULL, REF debsse = edimer - EFULL
import os, sys
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import psi4_ref_common as P

dimer = [('O', 0.0, 0.0, 0.0), ('H', 1.809, 0.0, 0.0), ('H', -0.453, 1.7514, 0.0),
         ('O', 5.6, 0.0, 0.0), ('H', 6.707, 0.0, 1.430), ('H', 6.707, 0.0, -1.430)]


def sto3g_block():
    s1s = ([2.227660584, 0.4057711562, 0.1098175104], [0.1543289673, 0.5353281423, 0.4446345422])
    s2sp = ([0.9942027296, 0.2310313333, 0.07513856], [-0.09996722919, 0.3995128261, 0.7001154689],
            [0.155916275, 0.6076837186, 0.3919573931])
    out = ['basis {', '****', 'H 0', 'S 3 1.00']
    out += [' %.17g %.17g' % (1.24 ** 2 * e, c) for e, c in zip(*s1s)]
    out += ['****', 'O 0', 'S 3 1.00']
    out += [' %.17g %.17g' % (7.66 ** 2 * e, c) for e, c in zip(*s1s)]
    out += ['SP 3 1.00'] + [' %.17g %.17g %.17g' % (2.25 ** 2 * e, c, p) for e, c, p in zip(*s2sp)]
    out += ['****', '}']
    return '\n'.join(out)


def n31g_block():
    lines = P.basis_block(['H', 'O']).split('\n')
    out, skip = [], False
    for k, l in enumerate(lines):
        if l.startswith('D 1'):
            skip = True
            continue
        if skip:
            skip = False
            continue
        out.append(l)
    return '\n'.join(out)


def mol(name, atoms, ghost=()):
    lines = []
    for k, (e, x, y, z) in enumerate(atoms):
        lab = ('@' + e) if k in ghost else e
        lines.append('%s %.10f %.10f %.10f' % (lab, x, y, z))
    return 'molecule %s {\n%s\n0 1\n%s\n}\n' % (name, P.BOHR_C1, '\n'.join(lines))


analysis = r'''
import numpy as np
runs = {}
for name in ['ab', 'a', 'b', 'a_in_ab', 'b_in_ab']:
    e, w = energy('scf', molecule=globals()[name], return_wfn=True)
    runs[name] = (e, w)
    print_out('REF %s %.12f\n' % ({'ab': 'edimer', 'a': 'emon1', 'b': 'emon2', 'a_in_ab': 'ecp1', 'b_in_ab': 'ecp2'}[name], e))
wab = runs['ab'][1]
mints = core.MintsHelper(wab.basisset())
S = np.asarray(mints.ao_overlap()); T = np.asarray(mints.ao_kinetic()); H = np.asarray(mints.ao_potential()) + T
I = np.asarray(mints.ao_eri())
na = runs['a'][1].nso(); nb = runs['b'][1].nso(); n = na + nb
def embed(w, off):
    c = np.asarray(w.Ca_subset('AO', 'OCC'))
    out = np.zeros((n, c.shape[1])); out[off:off + c.shape[0], :] = c
    return out
Ca = embed(runs['a'][1], 0); Cb = embed(runs['b'][1], na)
Da = 2 * Ca @ Ca.T; Db = 2 * Cb @ Cb.T
Va = np.asarray(runs['a_in_ab'][1].H()) - T; Vb = np.asarray(runs['b_in_ab'][1].H()) - T
J = lambda D: np.einsum('ijkl,kl->ij', I, D)
K = lambda D: np.einsum('ikjl,kl->ij', I, D)
enab = ab.nuclear_repulsion_energy() - a.nuclear_repulsion_energy() - b.nuclear_repulsion_energy()
es = np.sum(Da * Vb) + np.sum(Db * Va) + np.sum(Da * J(Db)) + enab
C = np.hstack([Ca, Cb])
D = 2 * C @ np.linalg.inv(C.T @ S @ C) @ C.T
e3 = ab.nuclear_repulsion_energy() + np.sum(D * H) + 0.5 * np.sum(D * (J(D) - 0.5 * K(D)))
emon = runs['a'][0] + runs['b'][0]
efull = runs['a_in_ab'][0] + runs['b_in_ab'][0]
print_out('REF es %.12f\n' % es)
print_out('REF e3 %.12f\n' % e3)
print_out('REF ex %.12f\n' % (e3 - emon - es))
print_out('REF de %.12f\n' % (runs['ab'][0] - emon))
print_out('REF ebsse %.12f\n' % (emon - efull))
print_out('REF debsse %.12f\n' % (runs['ab'][0] - efull))
'''

for tag, block in [('sto3g', sto3g_block()), ('n31g', n31g_block())]:
    with open('morokuma_%s.in' % tag, 'w') as f:
        f.write('memory 2 gb\nset_num_threads(2)\n')
        f.write(mol('ab', dimer) + mol('a', dimer[:3]) + mol('b', dimer[3:]) + mol('a_in_ab', dimer, (3, 4, 5)) +
                mol('b_in_ab', dimer, (0, 1, 2)))
        f.write(block + '\nset {\n' + P.scf_options() + '\n}\n' + analysis)
