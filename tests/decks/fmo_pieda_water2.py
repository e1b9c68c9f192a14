# The pair decomposition of the water dimer of fmo_pieda.sh (6-31G, Cartesian, korvid's digits,
# bohr), recomputed in numpy on psi4 1.3.2 integrals: the FMO1 monomer loop (each water in the
# full Coulomb field of the other's nuclei and density), then
#   ES = the Coulomb interaction of the two frozen monomers (nuclei and densities),
#   EX = E(both monomers' occupied orbitals made orthonormal, in the pair's basis) - E'1 - E'2 - ES,
#   total = E(RHF of the pair) - E'1 - E'2, CT+mix = total - ES - EX,
# E'I the monomer energy without its embedding term. Prints the four in kcal/mol (627.51).
# Found: ES -12.2992, EX 5.5505, CT+mix -1.5562, total -8.3048 (kcal/mol).
# The free-state part and the MP2 dispersion terms follow (their values where they are computed).
# Run: python3 fmo_pieda_water2.py (psi4 importable).
import os, sys, tempfile, numpy as np, psi4
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
os.chdir(tempfile.mkdtemp())  # the basis module writes its psi4 inputs where it is imported
from prop_psi4_inputs import basis_block
psi4.core.be_quiet()
psi4.set_memory('1 GB'); psi4.set_num_threads(2)
atoms = [("O", 0.0, 0.0, 0.0), ("H", 1.430, 1.107, 0.0), ("H", -1.430, 1.107, 0.0),
         ("O", 0.0, -5.45, 0.3), ("H", 0.0, -3.62, 0.15), ("H", 0.0, -5.95, 2.05)]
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
es = np.sum(D[0] * Vn[1]) + np.sum(D[1] * Vn[0]) + np.sum(D[0] * J(D[1])) + enn(frag_atoms[0], frag_atoms[1])
h = T + Vn[0] + Vn[1]
Co = np.hstack(C)
e, U = np.linalg.eigh(Co.T @ S @ Co); Co = Co @ U @ np.diag(e ** -0.5) @ U.T
Dhl = 2 * Co @ Co.T
enuc = enn(list(range(nat)), list(range(nat)))
ehl = 0.5 * np.sum(Dhl * (2 * h + J(Dhl) - 0.5 * K(Dhl))) + enuc
Dd, _ = scf(np.arange(nbf), h, 10)
e12 = 0.5 * np.sum(Dd * (2 * h + J(Dd) - 0.5 * K(Dd))) + enuc
ex = ehl - Ep[0] - Ep[1] - es
tot = e12 - Ep[0] - Ep[1]
k = 627.51
print('E1 %.9f E2 %.9f RHF %.9f' % (sum(Ep), e12, e12))
print('ES %.4f EX %.4f CT+mix %.4f total %.4f' % (es * k, ex * k, (tot - es - ex) * k, tot * k))

# The free-state pass of the decomposition (IPIEDA=2): the free monomers (each water alone), each
# polarised in the field of the other free monomer (EPL0d its own energy's rise, EPL0s the fall
# of its embedding term), and the pair measured from the free monomers: ES0 the Coulomb
# interaction of the free monomers, EX0 the energy of their occupied orbitals made orthonormal
# less E0_1 + E0_2 + ES0, total0 = E(RHF of the pair) - E0_1 - E0_2, CT0 = total0 - ES0 - EX0 -
# the four polarisation terms.
D0, C0, E0 = [None, None], [None, None], [0, 0]
for I in (0, 1):
    hI = T + Vn[I]
    D0[I], C0[I] = scf(funcs[I], hI, 5)
    E0[I] = 0.5 * np.sum(D0[I] * (2 * hI + J(D0[I]) - 0.5 * K(D0[I]))) + enn(frag_atoms[I], frag_atoms[I])
pl = []
for I in (0, 1):
    O = 1 - I
    Vemb = Vn[O] + J(D0[O])
    hI = T + Vn[I]
    Dp, _ = scf(funcs[I], hI + Vemb, 5)
    Ep_int = 0.5 * np.sum(Dp * (2 * (hI + Vemb) + J(Dp) - 0.5 * K(Dp))) + enn(frag_atoms[I], frag_atoms[I]) - np.sum(Dp * Vemb)
    pl.append((Ep_int - E0[I], np.sum(Dp * Vemb) - np.sum(D0[I] * Vemb)))
es0 = np.sum(D0[0] * Vn[1]) + np.sum(D0[1] * Vn[0]) + np.sum(D0[0] * J(D0[1])) + enn(frag_atoms[0], frag_atoms[1])
Co = np.hstack(C0)
e, U = np.linalg.eigh(Co.T @ S @ Co); Co = Co @ U @ np.diag(e ** -0.5) @ U.T
Dhl = 2 * Co @ Co.T
ex0 = 0.5 * np.sum(Dhl * (2 * h + J(Dhl) - 0.5 * K(Dhl))) + enuc - E0[0] - E0[1] - es0
tot0 = e12 - E0[0] - E0[1]
epl0 = sum(a + b for a, b in pl)
print('E0 %.10f %.10f EPL0d %.10f %.10f EPL0s %.10f %.10f' % (E0[0], E0[1], pl[0][0], pl[1][0], pl[0][1], pl[1][1]))
print('ES0 %.4f EX0 %.4f CT0 %.4f EPL0I+J %.4f total0 %.4f' % (es0 * k, ex0 * k, (tot0 - es0 - ex0 - epl0) * k, epl0 * k, tot0 * k))

# The correlated decomposition (MP2, one frozen core orbital per water): the pair's dispersion is
# its correlation energy less those of its monomers, each taken with the orbitals it has in the
# pass: DI = Ec(pair) - Ec(PL monomers) in the normal pass, Edisp0 = Ec(pair) - Ec(monomers in the
# free partner's field) in the free-state pass, EPL0DI = the latter less Ec(free monomer), EPLd*DI
# = Ec(PL monomer) - Ec(monomer in the free partner's field).
# Found: EPL0DI 0.0003821737, 0.0001420745 hartree, EPLd*DI 0.0000524236, 0.0000295769 hartree,
# Edisp0 -0.6302, Edisp -0.6817 kcal/mol; Ec of the pair -0.2565337041 hartree.
def mp2(idx, h, nocc, ncore, Dm):
    """The MP2 correlation energy of the RHF density Dm in the functions idx, canonical orbitals."""
    Ss = S[np.ix_(idx, idx)]
    F = (h + J(Dm) - 0.5 * K(Dm))[np.ix_(idx, idx)]
    e, U = np.linalg.eigh(Ss); X = U / np.sqrt(e)
    w, c = np.linalg.eigh(X.T @ F @ X)
    Cs = np.zeros((nbf, len(idx))); Cs[idx] = X @ c
    o, v = Cs[:, ncore:nocc], Cs[:, nocc:]
    iajb = np.einsum('pqrs,pi,qa,rj,sb->iajb', ERI, o, v, o, v, optimize=True)
    eo, ev = w[ncore:nocc], w[nocc:]
    den = eo[:, None, None, None] - ev[None, :, None, None] + eo[None, None, :, None] - ev[None, None, None, :]
    return np.sum(iajb * (2 * iajb - iajb.transpose(0, 3, 2, 1)) / den)
ec_free = [mp2(funcs[I], T + Vn[I], 5, 1, D0[I]) for I in (0, 1)]
ec_pl = [mp2(funcs[I], T + Vn[I] + Vn[1 - I] + J(D[1 - I]), 5, 1, D[I]) for I in (0, 1)]
ec_pol = []
for I in (0, 1):
    hp = T + Vn[I] + Vn[1 - I] + J(D0[1 - I])
    Dp, _ = scf(funcs[I], hp, 5)
    ec_pol.append(mp2(funcs[I], hp, 5, 1, Dp))
ec_pair = mp2(np.arange(nbf), h, 10, 2, Dd)
print('Ec free %.10f %.10f pol %.10f %.10f PL %.10f %.10f pair %.10f' % (*ec_free, *ec_pol, *ec_pl, ec_pair))
print('EPL0DI %.10f %.10f EPLd*DI %.10f %.10f' % (ec_pol[0] - ec_free[0], ec_pol[1] - ec_free[1],
                                                  ec_pl[0] - ec_pol[0], ec_pl[1] - ec_pol[1]))
print('Edisp0 %.4f Edisp %.4f' % ((ec_pair - sum(ec_pol)) * k, (ec_pair - sum(ec_pl)) * k))
