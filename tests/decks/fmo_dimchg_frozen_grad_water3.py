# The derivative of the dimer-charge energy of three waters (fmo_gradients.sh's water_a, water_b,
# water_c; 6-31G, bohr; FMO2 with every pair an SCF pair, the full Coulomb embedding: RESDIM=0,
# RESPAP=0, RESPPC=0), X = sum over pairs p > c of (dD_p|dD_c), dD_p = D_IJ - D_I - D_J, with the
# orbitals of the monomers and pairs frozen: central differences (0.001 bohr, all 27 coordinates)
# of X at displaced geometries, where each monomer's and pair's occupied orbitals from the
# undisplaced run are carried along with their functions and made orthonormal again
# (C' = C (C^T S' C)^(-1/2)). This is what korvid's G(2) with NBODY=-2 less its G(2) with NBODY=2
# holds under MODGRD=2; the orbital response is left out.
# Prints X and then the 27 values, atom by atom (x y z): numpy on psi4 1.3.2 integrals.
# Run: python3 fmo_dimchg_frozen_grad_water3.py (psi4 importable).
import os, sys, tempfile, itertools, numpy as np, psi4
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
os.chdir(tempfile.mkdtemp())  # the basis module writes its psi4 inputs where it is imported
from prop_psi4_inputs import basis_block
psi4.core.be_quiet()
psi4.set_memory('1 GB'); psi4.set_num_threads(2)
names = ["O", "H", "H"] * 3
R0 = np.array([[0.0, 0.0, 0.0], [1.430, 1.107, 0.0], [-1.430, 1.107, 0.0],
               [0.0, -5.45, 0.3], [0.0, -3.62, 0.15], [0.0, -5.95, 2.05],
               [5.2, -2.6, -0.4], [3.85, -3.85, -0.2], [5.9, -2.7, -2.1]])
Z = np.array([8.0 if a == "O" else 1.0 for a in names])
frags = [[0, 1, 2], [3, 4, 5], [6, 7, 8]]
pairs = [(1, 0), (2, 0), (2, 1)]  # I > J, in the order of the pair table
lines = basis_block(['H', 'O']).split('\n')
blk = [l for k, l in enumerate(lines) if not l.startswith('D 1') and not (k and lines[k - 1].startswith('D 1'))]
psi4.basis_helper('cartesian\n' + '\n'.join(blk[1:-1]), name='kor631')


def integrals(R):
    mol = psi4.geometry('units bohr\nno_com\nno_reorient\nsymmetry c1\n0 1\n' +
                        '\n'.join('%s %.10f %.10f %.10f' % (n, *r) for n, r in zip(names, R)))
    bs = psi4.core.Wavefunction.build(mol, psi4.core.get_global_option('BASIS')).basisset()
    m = psi4.core.MintsHelper(bs)
    x = dict(S=m.ao_overlap().to_array(), T=m.ao_kinetic().to_array(), ERI=m.ao_eri().to_array())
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


def scf(x, idx, h, nocc):
    """RHF on the functions idx in the one-electron operator h (DIIS); the occupied orbitals."""
    S, ERI = x['S'], x['ERI']; nbf = S.shape[0]
    Ss = S[np.ix_(idx, idx)]; hs = h[np.ix_(idx, idx)]
    e, U = np.linalg.eigh(Ss); X = U / np.sqrt(e)
    w, c = np.linalg.eigh(X.T @ hs @ X); C = X @ c[:, :nocc]
    fs, es = [], []
    for it in range(300):
        Df = np.zeros((nbf, nbf)); Df[np.ix_(idx, idx)] = 2 * C @ C.T
        F = (h + J(x, Df) - 0.5 * np.einsum('prqs,rs->pq', ERI, Df))[np.ix_(idx, idx)]
        Ds = 2 * C @ C.T
        err = X.T @ (F @ Ds @ Ss - Ss @ Ds @ F) @ X
        if np.max(np.abs(err)) < 1e-11: break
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
    return sum(x['Vn'][K] + J(x, D[K]) for K in range(3) if K not in inside)


def density(x, idx, C):
    d = np.zeros_like(x['S']); d[np.ix_(idx, idx)] = 2 * C @ C.T
    return d


def orbitals(x):
    """The monomer loop (every monomer in the field of the others, until the densities hold) and
    the SCF pairs in the field of the third water: the occupied orbitals of each."""
    nbf = x['S'].shape[0]
    D = [np.zeros((nbf, nbf)) for _ in range(3)]; Cm = [None] * 3
    hown = [x['T'] + x['Vn'][I] for I in range(3)]
    for sweep in range(300):
        old = [d.copy() for d in D]
        Dn = [d.copy() for d in D]
        for I in range(3):
            Cm[I] = scf(x, x['funcs'][I], hown[I] + embed(x, old, [I]), 5)
            Dn[I] = density(x, x['funcs'][I], Cm[I])
        D = Dn
        if max(np.max(np.abs(a - b)) for a, b in zip(D, old)) < 1e-10: break
    Cp = []
    for I, Jf in pairs:
        idx = np.concatenate([x['funcs'][I], x['funcs'][Jf]])
        h = x['T'] + x['Vn'][I] + x['Vn'][Jf] + embed(x, D, [I, Jf])
        Cp.append((idx, scf(x, idx, h, 10)))
    return Cm, Cp


def frozen(x, idx, C):
    Ss = x['S'][np.ix_(idx, idx)]
    e, U = np.linalg.eigh(C.T @ Ss @ C)
    return density(x, idx, C @ U @ np.diag(e ** -0.5) @ U.T)


def xenergy(x, Cm, Cp):
    Dm = [frozen(x, x['funcs'][I], Cm[I]) for I in range(3)]
    dd = [frozen(x, idx, C) - Dm[I] - Dm[Jf] for (idx, C), (I, Jf) in zip(Cp, pairs)]
    return sum(np.sum(dd[p] * J(x, dd[c])) for p, c in itertools.combinations(range(3), 2))


x0 = integrals(R0)
Cm, Cp = orbitals(x0)
print('X %.10f' % xenergy(x0, Cm, Cp))
h = 0.001
g = np.zeros(27)
for a in range(9):
    for k in range(3):
        e = []
        for d in (h, -h):
            R = R0.copy(); R[a, k] += d
            e.append(xenergy(integrals(R), Cm, Cp))
        g[3 * a + k] = (e[0] - e[1]) / (2 * h)
print('frozen', ' '.join('%.9f' % v for v in g))
