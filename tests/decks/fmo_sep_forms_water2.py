# The separated-pair energy of two waters 12 bohr apart (fmo_gradients.sh's water_a and water_d;
# 6-31G, Cartesian, korvid's digits, bohr), recomputed in numpy on psi4 1.3.2 integrals: the FMO
# monomer loop (each water in the full Coulomb field of the other's nuclei and density, RESPPC(1)
# 0), then the pair's interaction of the two frozen monomers in its three forms:
#   exact: Tr(D1 V[Z2]) + Tr(D2 V[Z1]) + Tr(D1 J[D2]) + Enn;
#   populations (beyond RESPAP(2)): the Coulomb term from each side's gross orbital populations
#     p (Mulliken), sum D1(mn) p2(l) (mn|ll), averaged over the two directions;
#   point charges (beyond RESPPC(2)): Tr(D1 V[(Z2 + q2)/2]) + Tr(D2 V[(Z1 + q1)/2]) + Enn, q the
#     Mulliken atomic charges (the nuclei and half of the electrons, as charges on the atoms).
# Prints the three in hartree.
# Found: exact -0.000859329, populations -0.004218294, point charges -0.003710272.
# Run: python3 fmo_sep_forms_water2.py (psi4 importable).
import os, sys, tempfile, numpy as np, psi4
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
os.chdir(tempfile.mkdtemp())  # the basis module writes its psi4 inputs where it is imported
from prop_psi4_inputs import basis_block
psi4.core.be_quiet()
psi4.set_memory('1 GB'); psi4.set_num_threads(2)
atoms = [("O", 0.0, 0.0, 0.0), ("H", 1.430, 1.107, 0.0), ("H", -1.430, 1.107, 0.0),
         ("O", 0.3, -12.45, 0.5), ("H", 0.0, -10.62, 0.15), ("H", 0.2, -12.95, 2.05)]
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
frag_atoms = [[0, 1, 2], [3, 4, 5]]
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
D = [np.zeros((nbf, nbf)), np.zeros((nbf, nbf))]
C = [None, None]
Ep = [0, 0]
for sweep in range(100):
    old = list(Ep)
    for I in (0, 1):
        O = 1 - I
        Vemb = Vn[O] + J(D[O])
        h = T + Vn[I] + Vemb
        D[I], C[I] = scf(funcs[I], h, 5)
        hI = T + Vn[I]
        E = 0.5 * np.sum(D[I] * (2 * (hI + Vemb) + J(D[I]) - 0.5 * K(D[I]))) + enn(frag_atoms[I], frag_atoms[I])
        Ep[I] = E - np.sum(D[I] * Vemb)
    if max(abs(a - b) for a, b in zip(Ep, old)) < 1e-11: break
enn12 = enn(frag_atoms[0], frag_atoms[1])
ex = np.sum(D[0] * Vn[1]) + np.sum(D[1] * Vn[0]) + np.sum(D[0] * J(D[1])) + enn12
pops = [np.diag(Dk @ S) for Dk in D]
q = [[Z[a] - pops[k][atom_of == a].sum() for a in frag_atoms[k]] for k in (0, 1)]
def Jpop(p): return np.einsum('pqll,l->pq', ERI, p)
pop = (np.sum(D[0] * Vn[1]) + np.sum(D[1] * Vn[0]) + 0.5 * np.sum(D[0] * Jpop(pops[1]))
       + 0.5 * np.sum(D[1] * Jpop(pops[0])) + enn12)
def Vhalf(k): return sum(0.5 * (Z[a] + qa) * Vunit[a] for a, qa in zip(frag_atoms[k], q[k]))
pc = np.sum(D[0] * Vhalf(1)) + np.sum(D[1] * Vhalf(0)) + enn12
print('E1 %.9f' % sum(Ep))
print('exact %.9f populations %.9f point charges %.9f' % (ex, pop, pc))
