# The derivative of the separated-pair interaction of fmo_sep_forms_water2.py's two waters, in its
# exact, population and point-charge forms, with the monomers' orbitals frozen: central
# differences (0.001 bohr, all 18 coordinates) of the interaction at displaced geometries, where
# each monomer's occupied orbitals from the undisplaced FMO monomer loop are carried along with
# their functions and made orthonormal again (C' = C (C^T S' C)^(-1/2)), and the Mulliken
# populations follow from D' and S'. This is what korvid's separated-pair gradient holds
# (G(2) - G(1) of the two-fragment run); the orbital response is left out.
# Prints one line per form: the 18 values, atom by atom (x y z), numpy on psi4 1.3.2 integrals.
# Run: python3 fmo_sep_frozen_grad_water2.py (psi4 importable).
import os, sys, tempfile, numpy as np, psi4
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
os.chdir(tempfile.mkdtemp())  # the basis module writes its psi4 inputs where it is imported
from prop_psi4_inputs import basis_block
psi4.core.be_quiet()
psi4.set_memory('1 GB'); psi4.set_num_threads(2)
names = ["O", "H", "H", "O", "H", "H"]
R0 = np.array([[0.0, 0.0, 0.0], [1.430, 1.107, 0.0], [-1.430, 1.107, 0.0],
               [0.3, -12.45, 0.5], [0.0, -10.62, 0.15], [0.2, -12.95, 2.05]])
Z = np.array([8.0 if a == "O" else 1.0 for a in names])
frag_atoms = [[0, 1, 2], [3, 4, 5]]
lines = basis_block(['H', 'O']).split('\n')
blk = [l for k, l in enumerate(lines) if not l.startswith('D 1') and not (k and lines[k - 1].startswith('D 1'))]
psi4.basis_helper('cartesian\n' + '\n'.join(blk[1:-1]), name='kor631')

def integrals(R):
    mol = psi4.geometry('units bohr\nno_com\nno_reorient\nsymmetry c1\n0 1\n' +
                        '\n'.join('%s %.10f %.10f %.10f' % (n, *r) for n, r in zip(names, R)))
    bs = psi4.core.Wavefunction.build(mol, psi4.core.get_global_option('BASIS')).basisset()
    m = psi4.core.MintsHelper(bs)
    x = dict(S=m.ao_overlap().to_array(), T=m.ao_kinetic().to_array(), ERI=m.ao_eri().to_array())
    x['Vunit'] = []
    for a in range(len(names)):
        for b in range(len(names)): mol.set_nuclear_charge(b, 1.0 if b == a else 0.0)
        x['Vunit'].append(psi4.core.MintsHelper(bs).ao_potential().to_array())
    atom_of = np.zeros(bs.nbf(), int)
    for sh in range(bs.nshell()):
        s = bs.shell(sh); atom_of[s.function_index:s.function_index + s.nfunction] = s.ncenter
    x['atom_of'] = atom_of
    x['funcs'] = [np.where(np.isin(atom_of, f))[0] for f in frag_atoms]
    return x

def enn(R, aa, bb):
    return sum(Z[a] * Z[b] / np.linalg.norm(R[a] - R[b]) for a in aa for b in bb if a != b) / (2 if aa == bb else 1)

def scf(x, idx, h, nocc):
    S, ERI = x['S'], x['ERI']; nbf = S.shape[0]
    Ss = S[np.ix_(idx, idx)]; hs = h[np.ix_(idx, idx)]
    e, U = np.linalg.eigh(Ss); X = U / np.sqrt(e)
    w, c = np.linalg.eigh(X.T @ hs @ X); C = X @ c[:, :nocc]
    fs, es = [], []
    for it in range(200):
        Df = np.zeros((nbf, nbf)); Df[np.ix_(idx, idx)] = 2 * C @ C.T
        F = (h + np.einsum('pqrs,rs->pq', ERI, Df) - 0.5 * np.einsum('prqs,rs->pq', ERI, Df))[np.ix_(idx, idx)]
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

def monomers(x):
    """The FMO monomer loop (full Coulomb embedding): each monomer's occupied orbitals on its functions."""
    nbf = x['S'].shape[0]
    Vn = [sum(Z[a] * x['Vunit'][a] for a in f) for f in frag_atoms]
    D = [np.zeros((nbf, nbf)), np.zeros((nbf, nbf))]; C = [None, None]
    for sweep in range(200):
        old = [d.copy() for d in D]
        for I in (0, 1):
            h = x['T'] + Vn[I] + Vn[1 - I] + np.einsum('pqrs,rs->pq', x['ERI'], D[1 - I])
            C[I] = scf(x, x['funcs'][I], h, 5)
            D[I] = np.zeros((nbf, nbf)); f = x['funcs'][I]; D[I][np.ix_(f, f)] = 2 * C[I] @ C[I].T
        if max(np.max(np.abs(a - b)) for a, b in zip(D, old)) < 1e-10: break
    return C

def interaction(x, R, C):
    """The three forms of the pair's interaction with the monomer orbitals C made orthonormal in x."""
    S, ERI, Vu, atom_of = x['S'], x['ERI'], x['Vunit'], x['atom_of']
    nbf = S.shape[0]; D = []
    for I in (0, 1):
        f = x['funcs'][I]; Ss = S[np.ix_(f, f)]
        e, U = np.linalg.eigh(C[I].T @ Ss @ C[I]); Co = C[I] @ U @ np.diag(e ** -0.5) @ U.T
        d = np.zeros((nbf, nbf)); d[np.ix_(f, f)] = 2 * Co @ Co.T; D.append(d)
    Vn = [sum(Z[a] * Vu[a] for a in f) for f in frag_atoms]
    e12 = enn(R, frag_atoms[0], frag_atoms[1])
    ex = np.sum(D[0] * Vn[1]) + np.sum(D[1] * Vn[0]) + np.sum(D[0] * np.einsum('pqrs,rs->pq', ERI, D[1])) + e12
    pops = [np.diag(d @ S) for d in D]
    jp = lambda p: np.einsum('pqll,l->pq', ERI, p)
    pop = (np.sum(D[0] * Vn[1]) + np.sum(D[1] * Vn[0]) + 0.5 * np.sum(D[0] * jp(pops[1]))
           + 0.5 * np.sum(D[1] * jp(pops[0])) + e12)
    q = [[Z[a] - pops[k][atom_of == a].sum() for a in frag_atoms[k]] for k in (0, 1)]
    half = lambda k: sum(0.5 * (Z[a] + qa) * Vu[a] for a, qa in zip(frag_atoms[k], q[k]))
    pc = np.sum(D[0] * half(1)) + np.sum(D[1] * half(0)) + e12
    return np.array([ex, pop, pc])

C = monomers(integrals(R0))
h = 0.001
g = np.zeros((3, 18))
for a in range(6):
    for k in range(3):
        e = []
        for d in (h, -h):
            R = R0.copy(); R[a, k] += d
            e.append(interaction(integrals(R), R, C))
        g[:, 3 * a + k] = (e[0] - e[1]) / (2 * h)
for name, row in zip(('exact', 'populations', 'charges'), g):
    print(name, ' '.join('%.9f' % v for v in row))
