# Writes the psi4 1.3.2 inputs behind the reference values of the er_* decks (Edmiston-Ruedenberg
# localisation and the energy decomposition): the decks' bohr geometries and korvid's N-31G
# digits in psi4's basis block (basis_block of lmo_psi4_ref.py, imported; importing it also writes
# the lmo_* inputs), puream false, scf_type pk, tight convergence. Each input prints REF lines:
#   the localisation sums D = sum_i [ii|ii], C = sum_ij [ii|jj], X = sum_ij [ij|ij] of the
#   canonical orbitals of the set, from psi4's MO integrals (mints.mo_eri); the final D from
#   five Jacobi maximisations of D over those integrals, each from its own random orthogonal
#   start (numpy seeds 1..5, converged to 1e-12 in the rotation angle), which must agree;
#   the whole-molecule energy components: kinetic tr(D T), nuclear attraction tr(D V), electron
#   repulsion E - tr(D H) - E_nuc, nuclear repulsion and the total energy.
# Run: python3 er_psi4_ref.py && for f in er_*.in; do psi4 -i $f -o ${f%.in}.out; done
import os, sys
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lmo_psi4_ref import basis_block, water, ch2, nh3

analysis = r'''
import numpy as np
mints = core.MintsHelper(w.basisset())
def sums(g):
    n = g.shape[0]
    d = sum(g[i, i, i, i] for i in range(n))
    return d, sum(g[i, i, j, j] for i in range(n) for j in range(n)), sum(g[i, j, i, j] for i in range(n) for j in range(n))
def rot(g, U): return np.einsum('pi,qj,rk,sl,pqrs->ijkl', U, U, U, U, g, optimize=True)
def jacobi(g, blocks):
    n = g.shape[0]
    for sweep in range(2000):
        big = 0.0
        for i in range(1, n):
            for l in range(i):
                if blocks[i] != blocks[l]: continue
                x = (g[i,i,i,i] + g[l,l,l,l] - 2*g[i,i,l,l])/4 - g[i,l,i,l]
                y = g[i,i,i,l] - g[i,l,l,l]
                t = 0.25*np.arctan2(y, x)
                big = max(big, abs(t))
                c, s = np.cos(t), np.sin(t)
                U = np.eye(n); U[i,i] = c; U[l,i] = s; U[i,l] = -s; U[l,l] = c
                g = rot(g, U)
        if big < 1e-12: break
    return g
for name, C, blocks in SETS:
    C = np.asarray(C)
    g = np.asarray(mints.mo_eri(core.Matrix.from_array(C), core.Matrix.from_array(C), core.Matrix.from_array(C), core.Matrix.from_array(C)))
    core.print_out("REF %s INITIAL D C X %.10f %.10f %.10f\n" % ((name,) + sums(g)))
    for seed in range(1, 6):
        rng = np.random.RandomState(seed)
        U = np.eye(C.shape[1])
        for b in set(blocks):
            idx = [k for k in range(len(blocks)) if blocks[k] == b]
            q, r = np.linalg.qr(rng.randn(len(idx), len(idx)))
            U[np.ix_(idx, idx)] = q
        gf = jacobi(rot(g, U), blocks)
        core.print_out("REF %s FINAL seed %d D C X %.10f %.10f %.10f\n" % ((name, seed) + sums(gf)))
T = np.asarray(mints.ao_kinetic()); V = np.asarray(mints.ao_potential())
D = np.asarray(w.Da_subset("AO")) + np.asarray(w.Db_subset("AO"))
enuc = w.molecule().nuclear_repulsion_energy()
ek, ev = np.sum(D*T), np.sum(D*V)
core.print_out("REF COMPONENTS KE %.8f NE %.8f EE %.8f NN %.8f TOTAL %.10f\n" % (ek, ev, w.energy() - ek - ev - enuc, enuc, w.energy()))
# attraction of the density to a unit charge on each atom: the same basis on a copy of the
# molecule whose other atoms are ghosts
mol = w.molecule()
for a in range(mol.natom()):
    lines = ['units bohr', 'symmetry c1', 'no_reorient', 'no_com', '0 %d' % (1 + int(mol.Z(a)) % 2)]
    for b in range(mol.natom()):
        lab = mol.symbol(b).capitalize()
        lines.append('%s %.12f %.12f %.12f' % (lab if b == a else 'Gh(%s)' % lab, mol.x(b), mol.y(b), mol.z(b)))
    g = geometry('\n'.join(lines), 'ghost%d' % a)
    bs = core.BasisSet.build(g, 'ORBITAL', core.get_global_option('BASIS'), puream=False)
    Va = np.asarray(core.MintsHelper(bs).ao_potential()) / mol.Z(a)
    core.print_out("REF ATOM %d UNIT-CHARGE ATTRACTION %.8f\n" % (a + 1, np.sum(D*Va)))
'''

def make(name, atoms, mult, ref, sets_, symmetry='c1'):
    elems = []
    for a in atoms:
        if a[0] not in elems: elems.append(a[0])
    geo = '\n'.join('%s %.12f %.12f %.12f' % a for a in atoms)
    txt = '''memory 1 gb
molecule m {
units bohr
symmetry %s
no_reorient
no_com
0 %d
%s
}
%s
set {
  puream false
  scf_type pk
  reference %s
  e_convergence 1e-12
  d_convergence 1e-10
  ints_tolerance 1e-14
  guess core
  maxiter 300
}
e, w = energy('scf', return_wfn=True)
SETS = %s
%s
''' % (symmetry, mult, geo, basis_block(elems), ref, sets_, analysis)
    open(name + '.in', 'w').write(txt)

# valence orbitals (FCORE leaves the oxygen core out) and all five (EDCOMP turns FCORE off)
make('er_water', water, 1, 'rhf',
     "[('VALENCE', np.asarray(w.Ca())[:, 1:5], [0]*4), ('ALL', np.asarray(w.Ca())[:, 0:5], [0]*5)]")
# ROHF triplet: the doubly occupied (core included) and the singly occupied orbitals never mix
make('er_ch2_rohf', ch2, 3, 'rohf', "[('ROHF', np.asarray(w.Ca())[:, 0:w.nalpha()], [0]*w.nbeta() + [1]*(w.nalpha()-w.nbeta()))]")
# SYMLOC: ammonia in Cs, where the two components of the e pair are orbitals of their own species
# (a' along x, a'' along y, as korvid's symmetry orbitals); the a1 valence orbitals may mix among
# themselves, each e component with nothing
make('er_nh3_symloc', nh3, 1, 'rhf',
     "(lambda C, e: [('SYMLOC', C[:, 1:5], [0 if all(abs(e[j] - e[i]) > 1e-6 for j in range(1, 5) if j != i) else 10 + i"
     " for i in range(1, 5)])])(np.asarray(w.Ca_subset('AO', 'OCC')), np.asarray(w.epsilon_a_subset('AO', 'OCC')))", 'cs')
# UHF triplet: the valence orbitals of each spin
make('er_ch2_uhf', ch2, 3, 'uhf',
     "[('ALPHA', np.asarray(w.Ca())[:, 1:w.nalpha()], [0]*(w.nalpha()-1)), ('BETA', np.asarray(w.Cb())[:, 1:w.nbeta()], [0]*(w.nbeta()-1))]")

# CASSCF orbitals (er_water_mcscf): the core valence orbitals and the active orbitals are two
# sets that never mix (the oxygen 1s kept out by FCORE); psi4's casscf as mcscf_psi4.py runs it.
import psi4_ref_common as PC
cas_sets = analysis[:analysis.index('T = np.asarray(mints.ao_kinetic())')]
def make_cas(name, atoms, docc, act, sets_):
    elems = []
    for a in atoms:
        if a[0] not in elems: elems.append(a[0])
    geo = '\n'.join('%s %.12f %.12f %.12f' % a for a in atoms)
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
e, w = energy('casscf', return_wfn=True)
print_out("REF E %%.12f\\n" %% e)
SETS = %s
%s
''' % (PC.molecule(geo), basis_block(elems), PC.scf_options('rhf'), docc, act, PC.mcscf_convergence('1e-12', '1e-9'),
       sets_, cas_sets)
    open(name + '.in', 'w').write(txt)

water_cas = [('O', 0.0, 0.0, 0.0), ('H', 0.0, 1.430522676972, 1.109269235644), ('H', 0.0, -1.430522676972, 1.109269235644)]
make_cas('er_water_mcscf', water_cas, 3, 4, "[('CAS44', np.asarray(w.Ca())[:, 1:7], [0]*2 + [1]*4)]")
