# References of the morokuma_* decks. python3 morokuma_psi4.py writes the psi4 1.3.2 inputs
# morokuma_<set>.in; run each with  psi4 -i X.in -o X.out  and read its REF lines. Bohr geometry
# of the decks in C1, korvid's own basis digits typed into psi4's basis block (STO-3G from
# basis/data/sto.cpp with korvid's scale factors; 6-31G from prop_psi4_inputs without the d
# shell, B and F from basis/data/n31.cpp with the default scale factors of basis/n31.cpp),
# Cartesian functions, scf_type pk, tight convergence. Sets: sto3g and n31g (water dimer),
# hf3_n31g (cyclic HF trimer, three monomers), hf2_n31g (cyclic HF dimer, monomer 2 the inversion
# image of monomer 1), nh3bh3_n31g (ammonia-borane).
#   REF emonK          monomer K in its own basis (EMON is their sum)
#   REF edimer         the complex (E4)
#   REF ecpK           monomer K in the complex's basis, the other monomers' atoms as ghosts (EFULL)
#   REF es             the frozen-density Coulomb interaction of the monomer densities, summed over
#                      the pairs, nuclei included (ES)
#   REF e3             the energy of the antisymmetrised product of the monomer determinants
#                      (their occupied orbitals in the complex's basis, D = C (C^T S C)^-1 C^T)
#   REF ex             e3 - EMON - es (EX), REF de = edimer - EMON (DELTA-E),
#   REF ebsse          EMON - EFULL, REF debsse = edimer - EFULL
import os, sys
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import psi4_ref_common as P

dimer = [('O', 0.0, 0.0, 0.0), ('H', 1.809, 0.0, 0.0), ('H', -0.453, 1.7514, 0.0),
         ('O', 5.6, 0.0, 0.0), ('H', 6.707, 0.0, 1.430), ('H', 6.707, 0.0, -1.430)]
hf3 = [('F', 0.0, 2.9445, 0.0), ('H', -1.1643, 1.6514, 0.0), ('F', -2.55, -1.4722, 0.0),
       ('H', -0.848, -1.834, 0.0), ('F', 2.55, -1.4722, 0.0), ('H', 2.0123, 0.1826, 0.0)]
hf2 = [('F', -2.5, 0.0, 0.0), ('H', -1.1724, 1.114, 0.0), ('F', 2.5, 0.0, 0.0), ('H', 1.1724, -1.114, 0.0)]
nh3bh3 = [('N', 0.0, 0.0, 0.0), ('H', 1.7881, 0.0, -0.6685), ('H', -0.8941, 1.5485, -0.6685),
          ('H', -0.8941, -1.5485, -0.6685), ('B', 0.0, 0.0, 3.14), ('H', 1.1071, 1.9175, 3.7126),
          ('H', -2.2142, 0.0, 3.7126), ('H', 1.1071, -1.9175, 3.7126)]

# korvid's N-31G digits of B and F (basis/data/n31.cpp); exponents are stored divided by the
# square of the default scale factor of their shell (1.03/1.12 for B, 1.0 for F).
P.sets['B'] = dict(ex=[2068.88225, 310.64957, 70.683033, 19.8610803, 6.29930484, 2.12702697, 4.456566190027336,
                       1.122007480441135, 0.3387799819964181, 0.10104531800063775],
                   cs=[0.00186627459, 0.0142514817, 0.0695516185, 0.232572933, 0.467078712, 0.36343144,
                       -0.1303937974, -0.1307889514, 1.130944484, 1.0],
                   cp=[0, 0, 0, 0, 0, 0, 0.07459757992, 0.3078466771, 0.7434568342, 1.0],
                   shells=[('S', 6, 1.0), ('SP', 3, 1.03), ('SP', 1, 1.12)])
P.sets['F'] = dict(ex=[7001.71309, 1051.36609, 239.28569, 67.3974453, 21.5199573, 7.4031013, 20.8479528,
                       4.80830834, 1.34406986, 0.358151393],
                   cs=[0.001819616901, 0.01391607961, 0.06840532453, 0.2331857601, 0.4712674392, 0.3566185462,
                       -0.1085069751, -0.1464516581, 1.128688581, 1.0],
                   cp=[0, 0, 0, 0, 0, 0, 0.07162872424, 0.3459121027, 0.7224699564, 1.0],
                   shells=[('S', 6, 1.0), ('SP', 3, 1.0), ('SP', 1, 1.0)])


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


def n31g_block(elems):
    lines = P.basis_block(elems).split('\n')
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


# psi4-side: NMON monomers m1.., the same monomers with the others as ghosts g1.., the complex cx.
analysis = r"""
import numpy as np
runs = {}
names = ['cx'] + ['m%d' % k for k in range(1, NMON + 1)] + ['g%d' % k for k in range(1, NMON + 1)]
label = {'cx': 'edimer'}
for k in range(1, NMON + 1):
    label['m%d' % k] = 'emon%d' % k
    label['g%d' % k] = 'ecp%d' % k
for name in names:
    e, w = energy('scf', molecule=globals()[name], return_wfn=True)
    runs[name] = (e, w)
    print_out('REF %s %.12f\n' % (label[name], e))
wcx = runs['cx'][1]
mints = core.MintsHelper(wcx.basisset())
S = np.asarray(mints.ao_overlap()); H = np.asarray(mints.ao_potential()) + np.asarray(mints.ao_kinetic())
I = np.asarray(mints.ao_eri())
n = S.shape[0]
J = lambda D: np.einsum('ijkl,kl->ij', I, D)
K = lambda D: np.einsum('ikjl,kl->ij', I, D)
cs, ds, off = [], [], 0
for k in range(1, NMON + 1):
    w = runs['m%d' % k][1]
    c = np.asarray(w.Ca_subset('AO', 'OCC'))
    ce = np.zeros((n, c.shape[1])); ce[off:off + c.shape[0], :] = c
    off += c.shape[0]
    cs.append(ce); ds.append(2 * ce @ ce.T)
assert off == n
enuc = cx.nuclear_repulsion_energy()
emon = sum(runs['m%d' % k][0] for k in range(1, NMON + 1))
efull = sum(runs['g%d' % k][0] for k in range(1, NMON + 1))
# Hartree product of the monomer determinants (no exchange between monomers) minus EMON.
Dp = sum(ds)
e1 = enuc + np.sum(Dp * H) + 0.5 * np.sum(Dp * J(Dp)) - 0.25 * sum(np.sum(d * K(d)) for d in ds)
es = e1 - emon
C = np.hstack(cs)
D = 2 * C @ np.linalg.inv(C.T @ S @ C) @ C.T
e3 = enuc + np.sum(D * H) + 0.5 * np.sum(D * (J(D) - 0.5 * K(D)))
print_out('REF es %.12f\n' % es)
print_out('REF e3 %.12f\n' % e3)
print_out('REF ex %.12f\n' % (e3 - emon - es))
print_out('REF de %.12f\n' % (runs['cx'][0] - emon))
print_out('REF ebsse %.12f\n' % (emon - efull))
print_out('REF debsse %.12f\n' % (runs['cx'][0] - efull))
"""


def write(tag, atoms, sizes, block):
    """The input of one set: the complex, its monomers (atom counts in sizes) alone and with ghosts."""
    cuts, a = [], 0
    for k in sizes:
        cuts.append(range(a, a + k))
        a += k
    assert a == len(atoms)
    with open('morokuma_%s.in' % tag, 'w') as f:
        f.write('memory 2 gb\nset_num_threads(2)\n')
        f.write(mol('cx', atoms))
        for k, r in enumerate(cuts, 1):
            f.write(mol('m%d' % k, [atoms[i] for i in r]))
        for k, r in enumerate(cuts, 1):
            f.write(mol('g%d' % k, atoms, [i for i in range(len(atoms)) if i not in r]))
        f.write(block + '\nset {\n' + P.scf_options() + '\n}\n' + analysis.replace('NMON', str(len(sizes))))


write('sto3g', dimer, [3, 3], sto3g_block())
write('n31g', dimer, [3, 3], n31g_block(['H', 'O']))
write('hf3_n31g', hf3, [2, 2, 2], n31g_block(['H', 'F']))
write('hf2_n31g', hf2, [2, 2], n31g_block(['H', 'F']))
write('nh3bh3_n31g', nh3bh3, [4, 4], n31g_block(['H', 'B', 'N']))
