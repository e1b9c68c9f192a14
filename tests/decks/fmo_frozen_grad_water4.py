# The derivative of the FMO2-RHF energy of fmo_grad_esp.sh's four waters (6-31G, bohr; every pair an
# SCF pair, the full Coulomb embedding: RESDIM=0, RESPAP=0, RESPPC=0) with the orbitals of the
# monomers and pairs frozen: central differences of E(2) at displaced geometries where each
# monomer's and pair's occupied orbitals from the undisplaced run are carried along with their
# functions and made orthonormal again (C' = C (C^T S' C)^(-1/2), so dD = -D dS D / 2), with steps
# of 0.001 and 0.0005 bohr combined as (4 g(h/2) - g(h)) / 3. Every other term of the derivative is
# kept: the moving nuclei, functions and frozen densities of the other waters in each embedding.
# This is what korvid's G(2) with MODGRD=2 holds; the orbital response of the monomers is left out.
# With the argument "relaxed" it prints, beside, the central differences (0.001 bohr) of the
# relaxed E(2) (every monomer and pair converged again), whose distance to the frozen values is
# that response.
# Prints E(2) and then one line per coordinate (atom, component, value): numpy on psi4 1.3.2.
# Run: python3 fmo_frozen_grad_water4.py [relaxed] (psi4 importable; about 5 minutes, 40 relaxed).
import os, sys, tempfile, itertools, numpy as np, psi4
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
os.chdir(tempfile.mkdtemp())  # the basis module writes its psi4 inputs where it is imported
from prop_psi4_inputs import basis_block
psi4.core.be_quiet()
psi4.set_memory('1 GB'); psi4.set_num_threads(2)
RELAXED = sys.argv[1:] == ['relaxed']
names = ["O", "H", "H"] * 4
R0 = np.array([[0.0, 0.0, 0.0], [1.430, 1.107, 0.0], [-1.430, 1.107, 0.0],
               [0.0, -5.45, 0.3], [0.0, -3.62, 0.15], [0.0, -5.95, 2.05],
               [5.2, -2.6, -0.4], [3.85, -3.85, -0.2], [5.9, -2.7, -2.1],
               [-4.9, -3.1, 0.8], [-3.3, -4.0, 0.6], [-4.6, -1.4, 0.2]])
Z = np.array([8.0 if a == "O" else 1.0 for a in names])
frags = [[0, 1, 2], [3, 4, 5], [6, 7, 8], [9, 10, 11]]
NF = len(frags)
pairs = [(I, J) for I in range(NF) for J in range(I)]
lines = basis_block(['H', 'O']).split('\n')
blk = [l for k, l in enumerate(lines) if not l.startswith('D 1') and not (k and lines[k - 1].startswith('D 1'))]
psi4.basis_helper('cartesian\n' + '\n'.join(blk[1:-1]), name='kor631')


def integrals(R):
    mol = psi4.geometry('units bohr\nno_com\nno_reorient\nsymmetry c1\n0 1\n' +
                        '\n'.join('%s %.10f %.10f %.10f' % (n, *r) for n, r in zip(names, R)))
    bs = psi4.core.Wavefunction.build(mol, psi4.core.get_global_option('BASIS')).basisset()
    m = psi4.core.MintsHelper(bs)
    x = dict(S=m.ao_overlap().to_array(), T=m.ao_kinetic().to_array(), ERI=m.ao_eri().to_array(), R=R)
    vu = []
    for a in range(len(names)):
        for b in range(len(names)): mol.set_nuclear_charge(b, 1.0 if b == a else 0.0)
        vu.append(psi4.core.MintsHelper(bs).ao_potential().to_array())
    x['Vn'] = [sum(Z[a] * vu[a] for a in f) for f in frags]
    atom_of = np.zeros(bs.nbf(), int)
    for sh in range(bs.nshell()):
        s = bs.shell(sh); atom_of[s.function_index:s.function_index + s.nfunction] = s.ncenter
    x['funcs'] = [np.where(np.isin(atom_of, f))[0] for f in frags]
    return x


def J(x, D):
    return np.einsum('pqrs,rs->pq', x['ERI'], D)


def G(x, D):
    return J(x, D) - 0.5 * np.einsum('prqs,rs->pq', x['ERI'], D)


def scf(x, idx, h, nocc, C=None):
    """RHF on the functions idx in the one-electron operator h (DIIS); the occupied orbitals."""
    S = x['S']; nbf = S.shape[0]
    Ss = S[np.ix_(idx, idx)]; hs = h[np.ix_(idx, idx)]
    e, U = np.linalg.eigh(Ss); X = U / np.sqrt(e)
    if C is None:
        w, c = np.linalg.eigh(X.T @ hs @ X); C = X @ c[:, :nocc]
    fs, es = [], []
    for it in range(300):
        Df = np.zeros((nbf, nbf)); Df[np.ix_(idx, idx)] = 2 * C @ C.T
        F = (h + G(x, Df))[np.ix_(idx, idx)]
        Ds = 2 * C @ C.T
        err = X.T @ (F @ Ds @ Ss - Ss @ Ds @ F) @ X
        if np.max(np.abs(err)) < 1e-12: break
        fs.append(F); es.append(err); fs, es = fs[-8:], es[-8:]
        m = len(fs); B = -np.ones((m + 1, m + 1)); B[m, m] = 0
        for i in range(m):
            for j in range(m): B[i, j] = np.sum(es[i] * es[j])
        rhs = np.zeros(m + 1); rhs[m] = -1
        cc = np.linalg.lstsq(B, rhs, rcond=None)[0][:m]
        w, c = np.linalg.eigh(X.T @ sum(a * f for a, f in zip(cc, fs)) @ X); C = X @ c[:, :nocc]
    return C


def embed(x, D, inside):
    """The embedding of the fragments not in inside: their nuclei and the Coulomb field of their electrons."""
    return sum(x['Vn'][K] + J(x, D[K]) for K in range(NF) if K not in inside)


def density(x, idx, C):
    d = np.zeros_like(x['S']); d[np.ix_(idx, idx)] = 2 * C @ C.T
    return d


def pair_funcs(x, I, Jf):
    return np.concatenate([x['funcs'][I], x['funcs'][Jf]])


def orbitals(x, start=None):
    """The monomer loop (every monomer in the field of the others, until the densities hold) and
    the SCF pairs in the field of the other waters: the occupied orbitals of each."""
    nbf = x['S'].shape[0]
    D = [np.zeros((nbf, nbf)) for _ in range(NF)]; Cm = [None] * NF
    hown = [x['T'] + x['Vn'][I] for I in range(NF)]
    for sweep in range(300):
        old = [d.copy() for d in D]
        for I in range(NF):
            Cm[I] = scf(x, x['funcs'][I], hown[I] + embed(x, old, [I]), 5, start and start[0][I])
            D[I] = density(x, x['funcs'][I], Cm[I])
        if max(np.max(np.abs(a - b)) for a, b in zip(D, old)) < 1e-11: break
    Cp = []
    for p, (I, Jf) in enumerate(pairs):
        h = x['T'] + x['Vn'][I] + x['Vn'][Jf] + embed(x, D, [I, Jf])
        Cp.append(scf(x, pair_funcs(x, I, Jf), h, 10, start and start[1][p]))
    return Cm, Cp


def frozen(x, idx, C):
    Ss = x['S'][np.ix_(idx, idx)]
    e, U = np.linalg.eigh(C.T @ Ss @ C)
    return C @ U @ np.diag(e ** -0.5) @ U.T


def energy(x, Cm, Cp):
    """E(2) = sum E'_I + sum over pairs (E'_IJ - E'_I - E'_J + Tr(dD_IJ V_IJ)), E'_X the energy of
    X without its embedding term, dD_IJ = D_IJ - D_I - D_J."""
    Dm = [density(x, x['funcs'][I], Cm[I]) for I in range(NF)]

    def internal(D, fr):
        at = [a for K in fr for a in frags[K]]
        enn = sum(Z[a] * Z[b] / np.linalg.norm(x['R'][a] - x['R'][b]) for a, b in itertools.combinations(at, 2))
        return np.sum(D * (x['T'] + sum(x['Vn'][K] for K in fr))) + 0.5 * np.sum(D * G(x, D)) + enn
    Em = [internal(Dm[I], [I]) for I in range(NF)]
    E = sum(Em)
    for p, (I, Jf) in enumerate(pairs):
        Dp = density(x, pair_funcs(x, I, Jf), Cp[p])
        E += internal(Dp, [I, Jf]) - Em[I] - Em[Jf] + np.sum((Dp - Dm[I] - Dm[Jf]) * embed(x, Dm, [I, Jf]))
    return E


def moved(a, k, d):
    R = R0.copy(); R[a, k] += d
    return integrals(R)


def frozen_difference(a, k, h):
    e = []
    for d in (h, -h):
        x = moved(a, k, d)
        e.append(energy(x, [frozen(x, x['funcs'][I], Cm[I]) for I in range(NF)],
                        [frozen(x, pair_funcs(x, I, Jf), Cp[p]) for p, (I, Jf) in enumerate(pairs)]))
    return (e[0] - e[1]) / (2 * h)


x0 = integrals(R0)
Cm, Cp = orbitals(x0)
print('E(2) %.10f' % energy(x0, Cm, Cp))
h = 0.001
for a in range(len(names)):
    for k in range(3):
        f = (4 * frozen_difference(a, k, h / 2) - frozen_difference(a, k, h)) / 3
        line = '%d %d %.10f' % (a + 1, k + 1, f)
        if RELAXED:
            e = []
            for d in (h, -h):
                x = moved(a, k, d)
                e.append(energy(x, *orbitals(x, (Cm, Cp))))
            line += ' relaxed %.9f' % ((e[0] - e[1]) / (2 * h))
        print(line, flush=True)
