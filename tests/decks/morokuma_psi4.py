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
# and the constrained stages, from the same monomer orbitals and psi4's integrals (numpy, written
# from the stage definitions): each SCF in the basis of the monomer orbitals (occupied of 1..N,
# then virtual of 1..N), the metric, Hamiltonian and every Fock matrix stripped of the couplings
# the stage forbids, the energy Enuc + sum P (H + F):
#   REF e1, e2         first and converged energy without intermonomer overlap and exchange; pl
#   REF e6start, e6_K, ct_K, ct   charge transfer from K without polarisation
#   REF e2s_K, pl_K    K polarised alone (intermonomer-free set)
#   REF e7_K, cpx_K    every occupied orbital into K's virtual ones; cpx_K = e7_K - e3
#   REF e8_K, pol_K, e9_K   RVS: K relaxed alone and K's occupied into every virtual orbital, in
#                      the orbitals orthonormalised with K's between the others' occupied and
#                      virtual ones (unit metric); pol_K = e8_K - e3
#   REF ebvir_K, eocc_K, eallvir_K   monomer K's nuclei in the complex's basis, K's occupied
#                      orbitals into the partners' virtual ones, rotated among all occupied
#                      ones, into every virtual one; delct_K = emonK - ebvir_K, delex_K = emonK -
#                      eocc_K, bssevir_K = eallvir_K - emonK; REF rvsct_K = e9_K - e8_K - bssevir_K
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

# The constrained stages, from the same monomer orbitals: the SCF runs in the basis of the
# reference orbitals (occupied of monomer 1..N, then virtual of 1..N), the metric, Hamiltonian and
# each two-electron Fock matrix transformed into it and stripped of the couplings the stage
# forbids; the energy is Enuc + sum P (H + F) with P = c c^T over the occupied columns.
vs, slot = [], []
for k in range(1, NMON + 1):
    w = runs['m%d' % k][1]
    c = np.asarray(w.Ca_subset('AO', 'ALL'))
    off = sum(runs['m%d' % j][1].nso() for j in range(1, k))
    ce = np.zeros((n, c.shape[1])); ce[off:off + c.shape[0], :] = c
    vs.append((ce, w.nalpha()))
occ = [(v[:, :no], k) for k, (v, no) in enumerate(vs, 1)]
vir = [(v[:, no:], k) for k, (v, no) in enumerate(vs, 1)]
V = np.hstack([c for c, _ in occ] + [c for c, _ in vir])
kind = [(0, k) for c, k in occ for _ in range(c.shape[1])] + [(1, k) for c, k in vir for _ in range(c.shape[1])]
na = sum(c.shape[1] for c, _ in occ)
def mask(rule):
    M = np.zeros((n, n))
    for p in range(n):
        for q in range(p + 1):
            a, b = kind[p], kind[q]
            M[p, q] = M[q, p] = 1.0 if rule(a, b, p == q) else 0.0
    return M
def ct_from(m):  # monomer m's occupied orbitals into the partners' virtual ones, no polarisation
    def rule(a, b, diag):
        if a[0] == 0 and b[0] == 0:
            return a[1] == b[1] and (a[1] == m or diag)
        if a[0] == 1 and b[0] == 1:
            if a[1] == b[1]:
                return a[1] != m or diag
            return a[1] != m and b[1] != m
        v, o = (a, b) if a[0] == 1 else (b, a)
        return o[1] == m and v[1] != m
    return rule
def pl_of(m):  # monomer m polarised alone
    def rule(a, b, diag):
        if a[0] == b[0]:
            return a[1] == b[1] and (a[1] == m or diag)
        return a[1] == m and b[1] == m
    return rule
def scf(h, s, eri, keep, maxit=200, ref=None, unit=False, en=None, nocc=None, first=0):
    # The first-iteration and the converged energy; keep None: an AO-basis SCF from the monomer
    # orbitals (the E1/E2 stage), else the reference-basis SCF from the unit matrix.
    Jx = lambda D: np.einsum('ijkl,kl->ij', eri, D)
    Kx = lambda D: np.einsum('ikjl,kl->ij', eri, D)
    R = V if ref is None else ref
    if keep is None:
        T = np.eye(n); hs, ss = h, s
    else:
        T = R; hs = keep * (R.T @ h @ R); ss = np.eye(n) if unit else keep * (R.T @ s @ R)
    w_, u_ = np.linalg.eigh(ss); X = u_ @ np.diag(w_ ** -0.5) @ u_.T
    no = na if nocc is None else nocc
    en = enuc if en is None else en
    c = V[:, :no] if keep is None else np.eye(n)[:, first:first + no]
    e_first, e_old, fs, es_ = None, None, [], []
    for it in range(maxit):
        P = c @ c.T
        D = 2 * T @ P @ T.T
        G = Jx(D) - 0.5 * Kx(D)
        Gs = G if keep is None else keep * (R.T @ G @ R)
        F = hs + Gs
        e = en + np.sum(P * (hs + F))
        if e_first is None:
            e_first = e
        if e_old is not None and abs(e - e_old) < 1e-12:
            return e_first, e
        e_old = e
        err = F @ P @ ss - ss @ P @ F
        fs.append(F); es_.append(err); fs, es_ = fs[-8:], es_[-8:]
        if len(fs) > 1:
            m = len(fs); B = -np.ones((m + 1, m + 1)); B[m, m] = 0
            for i in range(m):
                for j in range(m):
                    B[i, j] = np.sum(es_[i] * es_[j])
            r = np.zeros(m + 1); r[m] = -1
            x = np.linalg.solve(B, r)
            F = sum(x[i] * fs[i] for i in range(m))
        eps, cp = np.linalg.eigh(X.T @ F @ X)
        c = (X @ cp)[:, :no]
    raise RuntimeError('stage SCF did not converge')
# E1 and E2: overlap, Hamiltonian and integrals without intermonomer coupling.
mon = np.zeros(n, int)
for k, (v, no) in enumerate(vs, 1):
    mon[np.abs(v).sum(axis=1) > 0] = k
same = (mon[:, None] == mon[None, :]).astype(float)
hz, sz = H * same, S * same
Iz = I * same[:, :, None, None] * same[None, None, :, :]
e1, e2 = scf(hz, sz, Iz, None)
print_out('REF e1 %.12f\n' % e1)
print_out('REF e2 %.12f\n' % e2)
print_out('REF es_from_e1 %.12f\n' % (e1 - emon))
print_out('REF pl %.12f\n' % (e2 - e1))
ct = 0
for k in range(1, NMON + 1):
    e6s, e6 = scf(H, S, I, mask(ct_from(k)))
    print_out('REF e6start %.12f\n' % e6s)
    print_out('REF e6_%d %.12f\n' % (k, e6))
    print_out('REF ct_%d %.12f\n' % (k, e6 - e6s))
    ct += e6 - e6s
print_out('REF ct %.12f\n' % ct)
for k in range(1, NMON + 1):
    e1s, e2s = scf(hz, sz, Iz, mask(pl_of(k)))
    print_out('REF e2s_%d %.12f\n' % (k, e2s))
    print_out('REF pl_%d %.12f\n' % (k, e2s - e1s))
def into_virt_of(m):  # every occupied orbital into monomer m's virtual ones (CTPLX)
    def rule(a, b, diag):
        if a[0] == 0 and b[0] == 0:
            return True
        if a[0] == 1 and b[0] == 1:
            return diag or (a[1] == m and b[1] == m)
        v = a if a[0] == 1 else b
        return v[1] == m
    return rule
for k in range(1, NMON + 1):
    e7 = scf(H, S, I, mask(into_virt_of(k)))[1]
    print_out('REF e7_%d %.12f\n' % (k, e7))
    print_out('REF cpx_%d %.12f\n' % (k, e7 - e3))
# RVS: the reference orbitals Gram-Schmidt orthonormalised in the overlap metric in the order the
# others' occupied, m's occupied, m's virtual, the others' virtual, put back in their places; the
# metric of the stage is then the unit matrix.
def rvs_orbitals(m):
    order = [p for p in range(n) if kind[p][0] == 0 and kind[p][1] != m]
    order += [p for p in range(n) if kind[p][1] == m and kind[p][0] == 0]
    order += [p for p in range(n) if kind[p][1] == m and kind[p][0] == 1]
    order += [p for p in range(n) if kind[p][0] == 1 and kind[p][1] != m]
    W = V[:, order].copy()
    for j in range(n):
        for i in range(j):
            W[:, j] -= (W[:, i] @ S @ W[:, j]) * W[:, i]
        W[:, j] /= np.sqrt(W[:, j] @ S @ W[:, j])
    out = np.zeros_like(W)
    out[:, order] = W
    return out
def relax_alone(m):  # RVS polarisation of m
    def rule(a, b, diag):
        if a[0] == b[0]:
            return diag or (a[1] == m and b[1] == m)
        return a[1] == m and b[1] == m
    return rule
def occ_of_into_all(m):  # RVS: m's occupied orbitals into every virtual one
    def rule(a, b, diag):
        if a[0] == 0 and b[0] == 0:
            return diag or (a[1] == m and b[1] == m)
        if a[0] == 1 and b[0] == 1:
            return True
        o = a if a[0] == 0 else b
        return o[1] == m
    return rule
# The full-basis monomer stages: monomer K's nuclei only (the ghost run's Hamiltonian), its
# occupied orbitals relaxed in the reference basis of the complex.
def bsse_vir(m):  # m's occupied orbitals into the partners' virtual ones
    def rule(a, b, diag):
        if a[0] == 0 and b[0] == 0:
            return a[1] == b[1]
        if a[0] == 1 and b[0] == 1:
            return a[1] == b[1] or (a[1] != m and b[1] != m)
        v, o = (a, b) if a[0] == 1 else (b, a)
        return o[1] == m and v[1] != m
    return rule
def bsse_occ(m):  # rotations among the occupied orbitals only
    def rule(a, b, diag):
        if a[0] == 0 and b[0] == 0:
            return True
        if a[0] == 1 and b[0] == 1:
            return diag
        return False
    return rule
def all_vir(m):  # m's occupied orbitals into every virtual one
    def rule(a, b, diag):
        if a[0] == 0 and b[0] == 0:
            return a[1] == b[1]
        if a[0] == 1 and b[0] == 1:
            return True
        o = a if a[0] == 0 else b
        return o[1] == m
    return rule
bvir = {}
for k in range(1, NMON + 1):
    hk = np.asarray(runs['g%d' % k][1].H())
    enk = globals()['m%d' % k].nuclear_repulsion_energy()
    nok = vs[k - 1][1]
    firstk = sum(vs[j][1] for j in range(k - 1))
    emk = runs['m%d' % k][0]
    ev = scf(hk, S, I, mask(bsse_vir(k)), en=enk, nocc=nok, first=firstk)[1]
    eo = scf(hk, S, I, mask(bsse_occ(k)), en=enk, nocc=nok, first=firstk)[1]
    ea = scf(hk, S, I, mask(all_vir(k)), en=enk, nocc=nok, first=firstk)[1]
    print_out('REF ebvir_%d %.12f\n' % (k, ev))
    print_out('REF eocc_%d %.12f\n' % (k, eo))
    print_out('REF eallvir_%d %.12f\n' % (k, ea))
    print_out('REF delct_%d %.12f\n' % (k, emk - ev))
    print_out('REF delex_%d %.12f\n' % (k, emk - eo))
    print_out('REF bssevir_%d %.12f\n' % (k, ea - emk))
    bvir[k] = ea - emk
for k in range(1, NMON + 1):
    W = rvs_orbitals(k)
    e8 = scf(H, S, I, mask(relax_alone(k)), ref=W, unit=True)[1]
    e9 = scf(H, S, I, mask(occ_of_into_all(k)), ref=W, unit=True)[1]
    print_out('REF e8_%d %.12f\n' % (k, e8))
    print_out('REF pol_%d %.12f\n' % (k, e8 - e3))
    print_out('REF e9_%d %.12f\n' % (k, e9))
    print_out('REF rvsct_%d %.12f\n' % (k, e9 - e8 - bvir[k]))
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
