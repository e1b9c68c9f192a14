# The pair interaction decomposition of the ethane cut of fmo_energies.sh (6-31G, Cartesian,
# korvid's digits, angstrom read with korvid's bohr, the hybrid orbitals removed exactly from each
# monomer's space), recomputed in numpy on psi4 1.3.2 integrals: the FMO1 monomer loop of
# fmo_cut_spaces.py, then for the one pair (the two methyls, bonded across the cut):
#   ES = the Coulomb interaction of the two frozen monomers: their electrons and their nuclei,
#        the detached carbon's charge split 5 + 1 between them (the two parts, on one point, are
#        one nucleus of the pair and do not repel each other);
#   EX = E(both monomers' occupied orbitals made orthonormal, in ethane's basis) - E'1 - E'2 - ES;
#   total = E(RHF of ethane) - E'1 - E'2; CT+mix = total - ES - EX.
# Prints the four in kcal/mol (627.51). Found: ES %s, EX %s, CT+mix %s, total %s.
# Run: python3 fmo_pieda_cut.py (psi4 importable; about a minute).
import sys, os, tempfile, numpy as np, psi4
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
os.chdir(tempfile.mkdtemp())  # the basis module writes its psi4 inputs where it is imported
from prop_psi4_inputs import basis_block
psi4.core.be_quiet()
psi4.set_memory('1 GB'); psi4.set_num_threads(2)
A2B = 1 / 0.52917724924
ethane = """C 0.000000 0.000000 0.000000
H 0.000000 1.026720 0.363000
H 0.889165 -0.513360 0.363000
H -0.889165 -0.513360 0.363000
C 0.000000 0.000000 -1.540000
H 0.000000 -1.026720 -1.903000
H -0.889165 0.513360 -1.903000
H 0.889165 0.513360 -1.903000"""
atoms = [(l.split()[0], np.array(list(map(float, l.split()[1:]))) * A2B) for l in ethane.split('\n')]
Z = np.array([6.0 if e == 'C' else 1.0 for e, _ in atoms])
geom = 'units bohr\nno_com\nno_reorient\nsymmetry c1\n0 1\n' + '\n'.join('%s %.12f %.12f %.12f' % (e, *r) for e, r in atoms)
mol = psi4.geometry(geom)
lines = basis_block(['H', 'C']).split('\n')
blk = [l for k, l in enumerate(lines) if not l.startswith('D 1') and not (k and lines[k - 1].startswith('D 1'))]
psi4.basis_helper('cartesian\n' + '\n'.join(blk[1:-1]), name='kor631')
wfn = psi4.core.Wavefunction.build(mol, psi4.core.get_global_option('BASIS'))
bs = wfn.basisset(); nbf = bs.nbf()
mints = psi4.core.MintsHelper(bs)
S = mints.ao_overlap().to_array(); T = mints.ao_kinetic().to_array()
ERI = mints.ao_eri().to_array()
nat = len(atoms)
Vunit = []
for a in range(nat):
    for b in range(nat): mol.set_nuclear_charge(b, 1.0 if b == a else 0.0)
    Vunit.append(psi4.core.MintsHelper(bs).ao_potential().to_array())
for b in range(nat): mol.set_nuclear_charge(b, Z[b])
atom_of = np.zeros(nbf, int)
for sh in range(bs.nshell()):
    s = bs.shell(sh)
    atom_of[s.function_index:s.function_index + s.nfunction] = s.ncenter
R = np.array([r for _, r in atoms])

def enuc(q):
    e = 0.0
    for a in q:
        for b in q:
            if a < b: e += q[a] * q[b] / np.linalg.norm(R[a] - R[b])
    return e

# Hybrid set (methane frame, bond along +z); rows 1s,2s,2px,2py,2pz,3s,3px,3py,3pz.
hyb = np.array([
 [-0.069673, 0.187252, -0.000000, -0.000000, 0.378348, 0.191016, -0.000000, -0.000000, 0.192055],
 [1.005848, 0.003937, 0.000000, -0.000000, -0.000000, -0.038595, 0.000000, -0.000000, -0.000000],
 [-0.069673, 0.187252, -0.178355, 0.308919, -0.126116, 0.191016, -0.090536, 0.156812, -0.064018],
 [-0.069673, 0.187252, 0.356709, 0.000000, -0.126116, 0.191016, 0.181071, 0.000000, -0.064018],
 [-0.069673, 0.187252, -0.178355, -0.308919, -0.126116, 0.191016, -0.090536, -0.156812, -0.064018]]).T
flag0 = [0]; flag1 = [1, 2, 3, 4]
# Bond C1 -> C2 points along -z: a half turn about y (x -> -x, z -> -z) on the p rows.
rot = np.diag([1, 1, -1, 1, -1, 1, -1, 1, -1.0])
hyb = rot @ hyb
bda = 0
fA = np.where(atom_of == bda)[0]

# Fragments: (atoms whose functions it holds, own nuclear charges, removed hybrids on the BDA).
frags = [dict(funcs=np.where(np.isin(atom_of, [0, 1, 2, 3]))[0], q={0: 5.0, 1: 1.0, 2: 1.0, 3: 1.0}, rm=flag0, nel=8),
         dict(funcs=np.where(np.isin(atom_of, [0, 4, 5, 6, 7]))[0], q={4: 6.0, 5: 1.0, 6: 1.0, 7: 1.0, 0: 1.0}, rm=flag1, nel=10)]

def removed_full(fr):
    """Removed hybrid vectors in full-basis coordinates."""
    Rv = np.zeros((nbf, len(fr['rm'])))
    Rv[fA, :] = hyb[:, fr['rm']]
    return Rv

def space(fr, form):
    n = fr['funcs']
    Rv = removed_full(fr)
    if form == 'shift':
        return np.eye(nbf)[:, n]
    if form == 'carbon-only':
        SA = S[np.ix_(fA, fA)]
        # the carbon's functions S_A-orthogonal to the removed hybrids
        M = (Rv[fA].T @ SA)
        u, s, vt = np.linalg.svd(M)
        kept = vt[len(fr['rm']):].T           # 9 - nrm columns
        K = np.zeros((nbf, kept.shape[1])); K[fA] = kept
        others = [i for i in n if i not in fA]
        return np.hstack([K, np.eye(nbf)[:, others]])
    if form == 'remove':
        B = np.eye(nbf)[:, n]
        M = Rv.T @ S @ B
        u, s, vt = np.linalg.svd(M)
        return B @ vt[len(fr['rm']):].T

def jk(D):
    J = np.einsum('pqrs,rs->pq', ERI, D)
    K = np.einsum('prqs,rs->pq', ERI, D)
    return J, K

def scf(X, h, nocc, D0=None):
    Sx = X.T @ S @ X
    e, U = np.linalg.eigh(Sx)
    Q = X @ U[:, e > 1e-8] / np.sqrt(e[e > 1e-8])
    D = D0 if D0 is not None else np.zeros((nbf, nbf))
    if D0 is None:
        w, c = np.linalg.eigh(Q.T @ h @ Q); C = Q @ c[:, :nocc]; D = 2 * C @ C.T
    Eold = 0; fs, es = [], []
    for it in range(300):
        J, K = jk(D); F = h + J - 0.5 * K
        E = 0.5 * np.sum(D * (h + F))
        err = Q.T @ (F @ D @ S - S @ D @ F) @ Q
        fs.append(F); es.append(err); fs, es = fs[-8:], es[-8:]
        if len(fs) > 1:
            m = len(fs); B = -np.ones((m + 1, m + 1)); B[m, m] = 0
            for i in range(m):
                for j in range(m): B[i, j] = np.sum(es[i] * es[j])
            rhs = np.zeros(m + 1); rhs[m] = -1
            cc = np.linalg.lstsq(B, rhs, rcond=None)[0][:m]
            F = sum(c * f for c, f in zip(cc, fs))
        w, c = np.linalg.eigh(Q.T @ F @ Q); C = Q @ c[:, :nocc]; Dn = 2 * C @ C.T
        if abs(E - Eold) < 1e-12 and np.max(np.abs(Dn - D)) < 1e-9: break
        D, Eold = Dn, E
    return D, E

def fmo1(form, shift=1.0e6):
    Ds = [None, None]
    Dfull = [np.zeros((nbf, nbf)), np.zeros((nbf, nbf))]
    res = None
    for sweep in range(60):
        Eprime, Etot, pops = [], [], []
        for I, fr in enumerate(frags):
            other = frags[1 - I]
            n = fr['funcs']; P = np.zeros((nbf, nbf)); P[np.ix_(n, n)] = 1
            h = T + sum(q * Vunit[a] for a, q in fr['q'].items())
            Vemb = sum(q * Vunit[a] for a, q in other['q'].items()) + jk(Dfull[1 - I])[0]
            h = (h + Vemb) * P
            Rv = removed_full(fr)
            if form == 'shift':
                SR = S @ Rv
                h = h + shift * (SR @ SR.T) * P
            X = space(fr, form)
            D, E = scf(X, h, fr['nel'] // 2, Ds[I])
            Ds[I] = D; Dfull[I] = D
            E += enuc(fr['q'])
            Etot.append(E)
            Eprime.append(E - np.sum(D * (Vemb * P)))
            # electrons in the removed hybrids (S-orthonormalised)
            Rs = Rv @ np.linalg.inv(np.linalg.cholesky(Rv.T @ S @ Rv)).T
            pops.append(np.trace(Rs.T @ S @ D @ S @ Rs))
        if res is not None and max(abs(a - b) for a, b in zip(Etot, res[1])) < 1e-10: break
        res = (Eprime, Etot, pops)
    return sum(Eprime), Etot, pops


def monomers():
    """The FMO1 loop in the removed form: each monomer's density, occupied orbitals and E'."""
    Ds = [None, None]
    Dfull = [np.zeros((nbf, nbf)), np.zeros((nbf, nbf))]
    Cs = [None, None]
    last = None
    for sweep in range(60):
        Eprime, Etot = [], []
        for I, fr in enumerate(frags):
            other = frags[1 - I]
            n = fr['funcs']; P = np.zeros((nbf, nbf)); P[np.ix_(n, n)] = 1
            h = T + sum(q * Vunit[a] for a, q in fr['q'].items())
            Vemb = sum(q * Vunit[a] for a, q in other['q'].items()) + jk(Dfull[1 - I])[0]
            h = (h + Vemb) * P
            X = space(fr, 'remove')
            D, E = scf(X, h, fr['nel'] // 2, Ds[I])
            Ds[I] = D; Dfull[I] = D
            # occupied orbitals of the density (its natural orbitals of occupation 2)
            w, v = np.linalg.eigh(S @ D @ S)
            Sh = np.linalg.cholesky(S)
            M = Sh.T @ D @ Sh
            w, u = np.linalg.eigh(M)
            Cs[I] = np.linalg.solve(Sh.T, u[:, w > 1.0])
            E += enuc(fr['q'])
            Etot.append(E)
            Eprime.append(E - np.sum(D * (Vemb * P)))
        if last is not None and max(abs(a - b) for a, b in zip(Etot, last)) < 1e-11: break
        last = Etot
    return Ds, Cs, Eprime

Ds, Cs, Ep = monomers()
Vnuc = [sum(q * Vunit[a] for a, q in fr['q'].items()) for fr in frags]
enn12 = 0.0
for a, qa in frags[0]['q'].items():
    for b, qb in frags[1]['q'].items():
        r = np.linalg.norm(R[a] - R[b])
        if r > 1e-6: enn12 += qa * qb / r
es = np.sum(Ds[0] * Vnuc[1]) + np.sum(Ds[1] * Vnuc[0]) + np.sum(Ds[0] * jk(Ds[1])[0]) + enn12
h = T + sum(Z[a] * Vunit[a] for a in range(nat))
efull = enuc({a: Z[a] for a in range(nat)})
Co = np.hstack(Cs)
e, U = np.linalg.eigh(Co.T @ S @ Co); Co = Co @ U @ np.diag(e ** -0.5) @ U.T
Dhl = 2 * Co @ Co.T
J, K = jk(Dhl)
ehl = 0.5 * np.sum(Dhl * (2 * h + J - 0.5 * K)) + efull
Drhf, erhf = scf(np.eye(nbf), h, 9)
erhf += efull
ex = ehl - Ep[0] - Ep[1] - es
tot = erhf - Ep[0] - Ep[1]
k = 627.51
print('E1 %.9f RHF %.9f' % (sum(Ep), erhf))
print('ES %.4f EX %.4f CT+mix %.4f total %.4f' % (es * k, ex * k, (tot - es - ex) * k, tot * k))
