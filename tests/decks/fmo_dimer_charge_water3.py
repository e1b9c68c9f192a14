# FMO2 of the water trimer of fmo_pair_potential.sh (6-31G, Cartesian, korvid's digits, bohr),
# recomputed in numpy on psi4 1.3.2 integrals with the full Coulomb embedding throughout: the
# monomer loop, every pair in the field of the third water, E(2), and the dimer-charge term of
# NBODY=-2, the sum over the pairs p > c of the Coulomb interaction of their density changes
# (pair density less its two monomers'). Found: E(1) -227.950272226, E(2) -227.978467423, the
# dimer-charge term -0.000070540 hartree.
# Run: python3 fmo_dimer_charge_water3.py (psi4 importable).
import os, sys, tempfile, numpy as np, psi4
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
os.chdir(tempfile.mkdtemp())  # the basis module writes its psi4 inputs where it is imported
from prop_psi4_inputs import basis_block
psi4.core.be_quiet()
psi4.set_memory('1 GB'); psi4.set_num_threads(2)
atoms = [("O", 0.0, 0.0, 0.0), ("H", 1.430, 1.107, 0.0), ("H", -1.430, 1.107, 0.0),
         ("O", 0.0, -5.45, 0.3), ("H", 0.0, -3.62, 0.15), ("H", 0.0, -5.95, 2.05),
         ("O", 5.2, -2.6, -0.4), ("H", 3.85, -3.85, -0.2), ("H", 5.9, -2.7, -2.1)]
Z = np.array([8.0 if a[0] == "O" else 1.0 for a in atoms])
R = np.array([a[1:] for a in atoms])
mol = psi4.geometry('units bohr\nno_com\nno_reorient\nsymmetry c1\n0 1\n' +
                    '\n'.join('%s %.10f %.10f %.10f' % a for a in atoms))
lines = basis_block(['H', 'O']).split('\n')
blk = [l for k, l in enumerate(lines) if not l.startswith('D 1') and not (k and lines[k - 1].startswith('D 1'))]
psi4.basis_helper('cartesian\n' + '\n'.join(blk[1:-1]), name='kor631')
wfn = psi4.core.Wavefunction.build(mol, psi4.core.get_global_option('BASIS'))
bs = wfn.basisset(); nbf = bs.nbf()
mints = psi4.core.MintsHelper(bs)
S = mints.ao_overlap().to_array(); T = mints.ao_kinetic().to_array(); ERI = mints.ao_eri().to_array()
nat = len(atoms)
Vunit = []
for a in range(nat):
    for b in range(nat): mol.set_nuclear_charge(b, 1.0 if b == a else 0.0)
    Vunit.append(psi4.core.MintsHelper(bs).ao_potential().to_array())
for b in range(nat): mol.set_nuclear_charge(b, Z[b])
atom_of = np.zeros(nbf, int)
for sh in range(bs.nshell()):
    s = bs.shell(sh); atom_of[s.function_index:s.function_index + s.nfunction] = s.ncenter
frag_atoms = [[0, 1, 2], [3, 4, 5], [6, 7, 8]]
funcs = [np.where(np.isin(atom_of, f))[0] for f in frag_atoms]
def enn(aa, bb):
    return sum(Z[a] * Z[b] / np.linalg.norm(R[a] - R[b]) for a in aa for b in bb if a != b) / (2 if aa == bb else 1)

def J(D): return np.einsum('pqrs,rs->pq', ERI, D)
def K(D): return np.einsum('prqs,rs->pq', ERI, D)

def scf(idx, h, nocc):
    """RHF in the functions idx (DIIS); the density and occupied orbitals over all functions."""
    Ss = S[np.ix_(idx, idx)]; hs = h[np.ix_(idx, idx)]
    e, U = np.linalg.eigh(Ss); X = U / np.sqrt(e)
    w, c = np.linalg.eigh(X.T @ hs @ X); C = X @ c[:, :nocc]
    fs, es = [], []
    for it in range(200):
        Df = np.zeros((nbf, nbf)); Df[np.ix_(idx, idx)] = 2 * C @ C.T
        F = (h + J(Df) - 0.5 * K(Df))[np.ix_(idx, idx)]
        Ds = 2 * C @ C.T
        err = X.T @ (F @ Ds @ Ss - Ss @ Ds @ F) @ X
        if np.max(np.abs(err)) < 1e-10: break
        fs.append(F); es.append(err); fs, es = fs[-8:], es[-8:]
        m = len(fs); B = -np.ones((m + 1, m + 1)); B[m, m] = 0
        for i in range(m):
            for j in range(m): B[i, j] = np.sum(es[i] * es[j])
        rhs = np.zeros(m + 1); rhs[m] = -1
        cc = np.linalg.lstsq(B, rhs, rcond=None)[0][:m]
        Fd = sum(x * f for x, f in zip(cc, fs))
        w, c = np.linalg.eigh(X.T @ Fd @ X); C = X @ c[:, :nocc]
    Df = np.zeros((nbf, nbf)); Df[np.ix_(idx, idx)] = 2 * C @ C.T
    Cf = np.zeros((nbf, nocc)); Cf[idx] = C
    return Df, Cf

Vn = [sum(Z[a] * Vunit[a] for a in f) for f in frag_atoms]
nf = 3
D = [np.zeros((nbf, nbf)) for _ in range(nf)]
Ep = [0.0] * nf
for sweep in range(100):
    old = list(Ep)
    for I in range(nf):
        Vemb = sum(Vn[K] + J(D[K]) for K in range(nf) if K != I)
        h = T + Vn[I] + Vemb
        D[I], _ = scf(funcs[I], h, 5)
        E = 0.5 * np.sum(D[I] * (2 * h + J(D[I]) - 0.5 * K(D[I]))) + enn(frag_atoms[I], frag_atoms[I])
        Ep[I] = E - np.sum(D[I] * Vemb)
    if max(abs(a - b) for a, b in zip(Ep, old)) < 1e-11: break
e2 = sum(Ep)
dd = {}
for I in range(nf):
    for Jf in range(I):
        idx = np.concatenate([funcs[I], funcs[Jf]])
        Vemb = sum(Vn[K] + J(D[K]) for K in range(nf) if K not in (I, Jf))
        h = T + Vn[I] + Vn[Jf] + Vemb
        Dp, _ = scf(idx, h, 10)
        ats = frag_atoms[I] + frag_atoms[Jf]
        E = 0.5 * np.sum(Dp * (2 * h + J(Dp) - 0.5 * K(Dp))) + enn(ats, ats)
        Epair = E - np.sum(Dp * Vemb)
        delta = Dp - D[I] - D[Jf]
        e2 += (Epair - Ep[I] - Ep[Jf]) + np.sum(delta * Vemb)
        dd[(I, Jf)] = delta
order = sorted(dd, key=lambda p: (p[0], p[1]))
x = 0.0
for a, p in enumerate(order):
    for c in order[:a]:
        x += np.sum(dd[p] * J(dd[c]))
print('E1 %.9f E2 %.9f dimer-charge term %.9f E2(NBODY=-2) %.9f' % (sum(Ep), e2, x, e2 + x))
