# Two embedding terms of FMO2 across a cut bond, and their derivatives with the orbitals frozen:
# ethane cut at its C-C bond (fmo_grad_cut.sh's, 6-31G without d, bohr, the hybrid orbitals of
# fmo_hybrid_sets.py pushed up by 1e6) beside a water about 7 bohr off, RESDIM=0, RESPAP=0,
# RESPPC=0, every pair an SCF pair. Both monomers of the methyls' pair hold the detached carbon's
# functions (charge 5 on its own side, 1 on the other).
#   pp:     the pair-potential mode (MODESP=4), each pair in the field of the third fragment on
#           its two monomers' diagonal blocks only; X = sum over pairs of Tr(dD_IJ V_IJ);
#   dimchg: the full potential; X = sum over pairs p > c of (dD_p|dD_c) (NBODY=-2);
# dD_IJ = D_IJ - D_I - D_J. The derivative is by central differences (0.001 bohr, all 33
# coordinates) of X at displaced geometries where every monomer's and pair's occupied orbitals
# from the undisplaced run are carried with their functions and made orthonormal again
# (C' = C (C^T S' C)^(-1/2)): what MODGRD=2 adds to G(2) in the pp mode (against MODGRD=0), and
# what the dimer-charge terms add under MODGRD=2 (against NBODY=2). The hybrid set is symmetric
# about its bond, so any frame with z along the bond gives the same projectors.
# With a second argument "removed" the hybrid orbitals are taken out of the orbital space instead
# (each SCF in the overlap's complement of its hybrid orbitals; IXESP=256 with ORSHFT=1.0E8 is
# that to 1e-8), the same terms on those orbitals.
# Prints X and the 33 values, atom by atom (x y z): numpy on psi4 1.3.2 integrals.
# Run: python3 fmo_cut_frozen_grad.py pp|dimchg [removed] (psi4 importable; about a minute).
import os, sys, tempfile, numpy as np, psi4
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
os.chdir(tempfile.mkdtemp())  # the basis module writes its psi4 inputs where it is imported
from prop_psi4_inputs import basis_block
psi4.core.be_quiet(); psi4.set_memory('1 GB'); psi4.set_num_threads(2)
MODE = sys.argv[1]
if MODE not in ('pp', 'dimchg'): raise SystemExit('pp or dimchg')
REMOVED = sys.argv[2:] == ['removed']
SHIFT = 0.0 if REMOVED else 1.0e6
names = ['C', 'H', 'H', 'H', 'C', 'H', 'H', 'H', 'O', 'H', 'H']
R0 = np.array([[0.200000, -0.100000, 0.300000], [-1.517380, 0.758761, 1.040366], [1.616602, -0.309840, 1.862589],
               [-0.240534, -1.953029, -0.479242], [1.307592, 1.593524, -1.791496], [3.024972, 0.734762, -2.531862],
               [-0.122744, 1.761054, -3.298217], [1.748125, 3.446552, -1.012254],
               [7.5, -1.0, 0.5], [8.93, 0.107, 0.5], [6.07, 0.107, 0.5]])
# fragments: functions of atoms, nuclear charges, removed hybrids (on atom 0), electrons
fr = [dict(atoms=[0, 1, 2, 3], q={0: 5.0, 1: 1.0, 2: 1.0, 3: 1.0}, rm=[0], nel=8),
      dict(atoms=[0, 4, 5, 6, 7], q={4: 6.0, 5: 1.0, 6: 1.0, 7: 1.0, 0: 1.0}, rm=[1, 2, 3, 4], nel=10),
      dict(atoms=[8, 9, 10], q={8: 8.0, 9: 1.0, 10: 1.0}, rm=[], nel=10)]
pairs = [(1, 0), (2, 0), (2, 1)]
lines = basis_block(['H', 'C', 'O']).split('\n')
blk = [l for k, l in enumerate(lines) if not l.startswith('D 1') and not (k and lines[k - 1].startswith('D 1'))]
psi4.basis_helper('cartesian\n' + '\n'.join(blk[1:-1]), name='kor631')
hyb0 = np.array([
 [-0.069673, 0.187252, -0.000000, -0.000000, 0.378348, 0.191016, -0.000000, -0.000000, 0.192055],
 [1.005848, 0.003937, 0.000000, -0.000000, -0.000000, -0.038595, 0.000000, -0.000000, -0.000000],
 [-0.069673, 0.187252, -0.178355, 0.308919, -0.126116, 0.191016, -0.090536, 0.156812, -0.064018],
 [-0.069673, 0.187252, 0.356709, 0.000000, -0.126116, 0.191016, 0.181071, 0.000000, -0.064018],
 [-0.069673, 0.187252, -0.178355, -0.308919, -0.126116, 0.191016, -0.090536, -0.156812, -0.064018]]).T


def turned(R):
    """The hybrids on the detached carbon with z along its bond (the set is symmetric about z)."""
    u = R[4] - R[0]; u /= np.linalg.norm(u)
    a = np.array([1.0, 0, 0]) if abs(u[0]) < 0.9 else np.array([0, 1.0, 0])
    e1 = a - u * (a @ u); e1 /= np.linalg.norm(e1); e2 = np.cross(u, e1)
    M = np.column_stack([e1, e2, u])
    T = np.eye(9); T[2:5, 2:5] = M; T[6:9, 6:9] = M
    return T @ hyb0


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
    x['Vn'] = [sum(q * vu[a] for a, q in f['q'].items()) for f in fr]
    atom_of = np.zeros(bs.nbf(), int)
    for sh in range(bs.nshell()):
        s = bs.shell(sh); atom_of[s.function_index:s.function_index + s.nfunction] = s.ncenter
    x['funcs'] = [np.where(np.isin(atom_of, f['atoms']))[0] for f in fr]
    x['c1'] = np.where(atom_of == 0)[0]
    hy = turned(R)
    x['proj'], x['hyb'] = [], []
    for f in fr:
        Rv = np.zeros((bs.nbf(), len(f['rm']))); Rv[x['c1'], :] = hy[:, f['rm']]
        SR = x['S'] @ Rv
        x['proj'].append(SR @ SR.T)
        x['hyb'].append(Rv)
    return x


def J(x, D):
    return np.einsum('pqrs,rs->pq', x['ERI'], D)


def scf(x, idx, h, nocc, rm=None):
    S, ERI = x['S'], x['ERI']; nbf = S.shape[0]
    Ss = S[np.ix_(idx, idx)]; hs = h[np.ix_(idx, idx)]
    e, U = np.linalg.eigh(Ss); X = U / np.sqrt(e)
    if REMOVED and rm is not None and rm.shape[1]:
        # the orthonormal combinations orthogonal in S to the hybrid orbitals rm (rows of all functions)
        u, sv, vt = np.linalg.svd(X.T @ Ss @ rm[idx, :])
        X = X @ u[:, rm.shape[1]:]
    w, c = np.linalg.eigh(X.T @ hs @ X); C = X @ c[:, :nocc]
    fs, es = [], []
    for it in range(500):
        Df = np.zeros((nbf, nbf)); Df[np.ix_(idx, idx)] = 2 * C @ C.T
        F = (h + J(x, Df) - 0.5 * np.einsum('prqs,rs->pq', ERI, Df))[np.ix_(idx, idx)]
        Ds = 2 * C @ C.T
        err = X.T @ (F @ Ds @ Ss - Ss @ Ds @ F) @ X
        if np.max(np.abs(err)) < 1e-8: break
        fs.append(F); es.append(err); fs, es = fs[-8:], es[-8:]
        m = len(fs); B = -np.ones((m + 1, m + 1)); B[m, m] = 0
        for i in range(m):
            for j in range(m): B[i, j] = np.sum(es[i] * es[j])
        rhs = np.zeros(m + 1); rhs[m] = -1
        cc = np.linalg.lstsq(B, rhs, rcond=None)[0][:m]
        w, c = np.linalg.eigh(X.T @ sum(a * f for a, f in zip(cc, fs)) @ X); C = X @ c[:, :nocc]
    else:
        raise SystemExit('no convergence %g' % np.max(np.abs(err)))
    return C


def embed(x, D, inside):
    return sum(x['Vn'][K] + J(x, D[K]) for K in range(3) if K not in inside)


def vpair(x, D, I, Jf):
    v = embed(x, D, [I, Jf])
    if MODE != 'pp': return v
    out = np.zeros_like(v)
    for f in (I, Jf):
        b = x['funcs'][f]; out[np.ix_(b, b)] = v[np.ix_(b, b)]
    return out


def density(x, idx, C):
    d = np.zeros_like(x['S']); d[np.ix_(idx, idx)] = 2 * C @ C.T
    return d


def orbitals(x):
    nbf = x['S'].shape[0]
    D = [np.zeros((nbf, nbf)) for _ in range(3)]; Cm = [None] * 3
    for sweep in range(300):
        old = [d.copy() for d in D]
        for I in range(3):
            h = x['T'] + x['Vn'][I] + embed(x, D, [I]) + SHIFT * x['proj'][I]
            Cm[I] = scf(x, x['funcs'][I], h, fr[I]['nel'] // 2, x['hyb'][I])
            D[I] = density(x, x['funcs'][I], Cm[I])
        if max(np.max(np.abs(a - b)) for a, b in zip(D, old)) < 1e-10: break
    Cp = []
    for I, Jf in pairs:
        idx = np.union1d(x['funcs'][I], x['funcs'][Jf])
        h = x['T'] + x['Vn'][I] + x['Vn'][Jf] + vpair(x, D, I, Jf)
        # a pair of the two methyls joins the cut bond; a methyl's pair with the water keeps its projector
        rm = None
        if {I, Jf} != {0, 1}:
            h = h + SHIFT * (x['proj'][I] + x['proj'][Jf])
            rm = np.hstack([x['hyb'][I], x['hyb'][Jf]])
        Cp.append((idx, scf(x, idx, h, (fr[I]['nel'] + fr[Jf]['nel']) // 2, rm)))
    return Cm, Cp


def frozen(x, idx, C):
    Ss = x['S'][np.ix_(idx, idx)]
    e, U = np.linalg.eigh(C.T @ Ss @ C)
    return density(x, idx, C @ U @ np.diag(e ** -0.5) @ U.T)


def xenergy(x, Cm, Cp):
    Dm = [frozen(x, x['funcs'][I], Cm[I]) for I in range(3)]
    dd = [frozen(x, idx, C) - Dm[I] - Dm[Jf] for (idx, C), (I, Jf) in zip(Cp, pairs)]
    if MODE == 'dimchg':
        return sum(np.sum(dd[p] * J(x, dd[c])) for p in range(3) for c in range(p))
    return sum(np.sum(d * vpair(x, Dm, I, Jf)) for d, (I, Jf) in zip(dd, pairs))


x0 = integrals(R0)
Cm, Cp = orbitals(x0)
print('X %.10f' % xenergy(x0, Cm, Cp))
h = 0.001
g = np.zeros((len(names), 3))
for a in range(len(names)):
    for k in range(3):
        e = []
        for d in (h, -h):
            R = R0.copy(); R[a, k] += d
            e.append(xenergy(integrals(R), Cm, Cp))
        g[a, k] = (e[0] - e[1]) / (2 * h)
for r in g: print('%.9f %.9f %.9f' % tuple(r))
