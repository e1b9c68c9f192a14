# References of the mcp_* decks: the RHF energy with model core potentials recomputed outside
# korvid. psi4 gives the kinetic-energy and electron-repulsion integrals of the valence basis;
# the nuclear attraction of the lowered charges, the model-potential terms and the core
# projector are formed here in numpy from their definitions:
#   V_C(r) = -(Z_C/r) sum_k A_k r^n_k exp(-a_k r^2),  P_C = sum_c B_c sum_m |phi_cm><phi_cm|
# (phi_cm the unit-normalised real spherical components of core shell c). The 1/r factor is
# written as (2/sqrt(pi)) int_0^inf exp(-t^2 r^2) dt and integrated over t numerically
# (Gauss-Legendre after t = tau tan(pi v / 2)), each integrand a three-centre overlap done in
# closed form; this route shares nothing with korvid's Rys and Gauss-Hermite code. The nuclear
# attraction formed this way is checked against psi4's own before use. SCF: conventional RHF,
# UHF or ROHF (on the effective Fock operator: the mean of the two spin operators within the
# closed, open and virtual blocks and between closed and virtual, the beta one between closed and
# open, the alpha one between open and virtual) with DIIS to 1e-12 in the energy; MP2 after RHF
# over all occupied orbitals.
#   Run: python3 mcp_ref.py [CASE ...]; psi4 -i mcp_ref.in -o mcp_ref.out
# (the first writes mcp_ref.in with the cases named, all of them by default)
# Each case prints "REF name energy".
import sys

CODE = r'''
import numpy as np
from math import comb, gamma, pi, sqrt

def cart(l):
    # psi4's Cartesian order: xx xy xz yy yz zz ...
    return [(l - i, i - j, j) for i in range(l + 1) for j in range(i + 1)]

def dfact(n):
    r = 1
    while n > 1:
        r *= n; n -= 2
    return r

class Shell:
    def __init__(self, l, center, exps, coefs, norm=True):
        self.l, self.c = l, np.array(center, float)
        self.e = np.array(exps, float)
        c = np.array(coefs, float)
        if norm:
            # unit-normalised x^l primitives, then the contraction normalised (psi4's convention)
            c = c * np.array([(2 * a / pi) ** 0.75 * (4 * a) ** (l / 2) / sqrt(dfact(2 * l - 1)) for a in self.e])
            s = sum(c[i] * c[j] * (pi / (self.e[i] + self.e[j])) ** 1.5 * dfact(2 * l - 1) /
                    (2 * (self.e[i] + self.e[j])) ** l for i in range(len(c)) for j in range(len(c)))
            c = c / sqrt(s)
        self.k = c

def moment(n, p):
    return 0.0 if n % 2 else gamma((n + 1) / 2) / p ** ((n + 1) / 2)

def line(i, j, A, B, P, p):
    s = 0.0
    for a in range(i + 1):
        for b in range(j + 1):
            s += comb(i, a) * comb(j, b) * (P - A) ** (i - a) * (P - B) ** (j - b) * moment(a + b, p)
    return s

def prim3(la, A, a, lb, B, b, C, g):
    # <x^la e^-a rA^2 | e^-g rC^2 | x^lb e^-b rB^2> for Cartesian power triples la, lb
    p = a + b + g
    P = (a * A + b * B + g * C) / p
    K = np.exp(-(a * b * np.dot(A - B, A - B) + a * g * np.dot(A - C, A - C) + b * g * np.dot(B - C, B - C)) / p)
    v = K
    for x in range(3):
        v *= line(la[x], lb[x], A[x], B[x], P[x], p)
    return v

def block3(sa, sb, C, g):
    ca, cb = cart(sa.l), cart(sb.l)
    out = np.zeros((len(ca), len(cb)))
    for i, a in enumerate(sa.e):
        for j, b in enumerate(sb.e):
            f = sa.k[i] * sb.k[j]
            for u, pu in enumerate(ca):
                for w, pw in enumerate(cb):
                    out[u, w] += f * prim3(pu, sa.c, a, pw, sb.c, b, C, g)
    return out

VN, VW = np.polynomial.legendre.leggauss(400)
VV = 0.5 * (VN + 1.0)

def block_coul(sa, sb, C, g):
    # <a| exp(-g r_C^2) / r_C |b> = 2/sqrt(pi) int_0^inf <a| exp(-(g + t^2) r_C^2) |b> dt
    tau = sqrt(max(g, 1.0) + min(sa.e.max(), sb.e.max()))
    out = 0.0
    for v, w in zip(VV, VW):
        t = tau * np.tan(pi * v / 2)
        dt = tau * (pi / 2) / np.cos(pi * v / 2) ** 2 * 0.5 * w
        out = out + dt * block3(sa, sb, C, g + t * t)
    return 2.0 / sqrt(pi) * out

def matrix(shells, fn):
    n = sum(len(cart(s.l)) for s in shells)
    M = np.zeros((n, n)); o = []; k = 0
    for s in shells:
        o.append(k); k += len(cart(s.l))
    for i, si in enumerate(shells):
        for j, sj in enumerate(shells):
            if j > i: continue
            b = fn(si, sj)
            M[o[i]:o[i] + b.shape[0], o[j]:o[j] + b.shape[1]] = b
            M[o[j]:o[j] + b.shape[1], o[i]:o[i] + b.shape[0]] = b.T
    return M

def overlap_rect(shells, core):
    rows = []
    for s in shells:
        rows.append(np.hstack([block3(s, c, c.c, 0.0) for c in core]))
    return np.vstack(rows)

def spherical(l):
    # unit-normalised real spherical functions as combinations of psi4's Cartesian components
    # (found as the harmonic subspace: orthonormalise in the Cartesian metric, drop r^2 times lower)
    cs = cart(l)
    S = np.zeros((len(cs), len(cs)))
    for i, a in enumerate(cs):
        for j, b in enumerate(cs):
            s = [a[x] + b[x] for x in range(3)]
            S[i, j] = 0.0 if any(v % 2 for v in s) else np.prod([dfact(v - 1) for v in s]) / dfact(2 * l - 1)
    if l < 2:
        return np.eye(len(cs)), S
    lower = cart(l - 2)
    R = np.zeros((len(cs), len(lower)))
    for j, b in enumerate(lower):
        for x in range(3):
            t = list(b); t[x] += 2
            R[cs.index(tuple(t)), j] += 1.0
    # harmonic part: the S-orthogonal complement of the r^2 * lower space
    Q = R
    Pq = Q @ np.linalg.solve(Q.T @ S @ Q, Q.T @ S)
    M = (np.eye(len(cs)) - Pq)
    u, sv, vt = np.linalg.svd(M)
    H = u[:, :2 * l + 1]
    G = H.T @ S @ H
    e, v = np.linalg.eigh(G)
    H = H @ v @ np.diag(e ** -0.5)
    return H, S

def projector(shells, core, bvals):
    # sum_c B_c sum_m |phi_cm><phi_cm| with phi_cm unit-normalised spherical components
    n = sum(len(cart(s.l)) for s in shells)
    P = np.zeros((n, n))
    for c, B in zip(core, bvals):
        X = overlap_rect(shells, [c])
        H, _ = spherical(c.l)
        Y = X @ H
        P += B * Y @ Y.T
    return P

def rhf(S, H, I, nocc, enuc):
    e, v = np.linalg.eigh(S); X = v @ np.diag(e ** -0.5) @ v.T
    F = H; E = 0.0; diis = []; errs = []
    for it in range(300):
        Fo = X.T @ F @ X; eps, C = np.linalg.eigh(Fo); C = X @ C
        D = C[:, :nocc] @ C[:, :nocc].T
        J = np.einsum('pqrs,rs->pq', I, D); K = np.einsum('prqs,rs->pq', I, D)
        F = H + 2 * J - K
        En = np.sum(D * (H + F)) + enuc
        err = F @ D @ S - S @ D @ F
        diis.append(F); errs.append(err)
        diis, errs = diis[-8:], errs[-8:]
        m = len(diis)
        B = -np.ones((m + 1, m + 1)); B[m, m] = 0
        for i in range(m):
            for j in range(m):
                B[i, j] = np.sum(errs[i] * errs[j])
        rhs = np.zeros(m + 1); rhs[m] = -1
        try:
            cvec = np.linalg.solve(B, rhs)
            F = sum(cvec[i] * diis[i] for i in range(m))
        except np.linalg.LinAlgError:
            pass
        if abs(En - E) < 1e-13 and np.abs(err).max() < 1e-10:
            return En, eps, C
        E = En
    raise SystemExit('RHF not converged')

def diis_step(store, F, err):
    store.append((F, err))
    del store[:-8]
    m = len(store)
    B = -np.ones((m + 1, m + 1)); B[m, m] = 0
    for i in range(m):
        for j in range(m):
            B[i, j] = np.sum(store[i][1] * store[j][1])
    rhs = np.zeros(m + 1); rhs[m] = -1
    try:
        c = np.linalg.solve(B, rhs)
    except np.linalg.LinAlgError:
        return F
    return sum(c[i] * store[i][0] for i in range(m))

def jk(I, D):
    return np.einsum('pqrs,rs->pq', I, D), np.einsum('prqs,rs->pq', I, D)

def uhf(S, H, I, na, nb, enuc):
    e, v = np.linalg.eigh(S); X = v @ np.diag(e ** -0.5) @ v.T
    Fa = Fb = H; E = 0.0; sa = []; sb = []
    for it in range(500):
        Ca = X @ np.linalg.eigh(X.T @ Fa @ X)[1]; Cb = X @ np.linalg.eigh(X.T @ Fb @ X)[1]
        Da = Ca[:, :na] @ Ca[:, :na].T; Db = Cb[:, :nb] @ Cb[:, :nb].T
        Ja, Ka = jk(I, Da); Jb, Kb = jk(I, Db)
        Fa = H + Ja + Jb - Ka; Fb = H + Ja + Jb - Kb
        En = 0.5 * np.sum(Da * (H + Fa) + Db * (H + Fb)) + enuc
        ea = Fa @ Da @ S - S @ Da @ Fa; eb = Fb @ Db @ S - S @ Db @ Fb
        if abs(En - E) < 1e-13 and max(np.abs(ea).max(), np.abs(eb).max()) < 1e-10:
            return En
        E = En
        Fa = diis_step(sa, Fa, ea); Fb = diis_step(sb, Fb, eb)
    raise SystemExit('UHF not converged')

def rohf(S, H, I, na, nb, enuc):
    # the effective Fock operator: (Fa+Fb)/2 within the closed, open and virtual blocks and
    # between closed and virtual, Fb between closed and open, Fa between open and virtual
    e, v = np.linalg.eigh(S); X = v @ np.diag(e ** -0.5) @ v.T
    C = X @ np.linalg.eigh(X.T @ H @ X)[1]; E = 0.0; store = []
    n = H.shape[0]
    cls = np.array([0] * nb + [1] * (na - nb) + [2] * (n - na))
    for it in range(500):
        Da = C[:, :na] @ C[:, :na].T; Db = C[:, :nb] @ C[:, :nb].T
        Ja, Ka = jk(I, Da); Jb, Kb = jk(I, Db)
        Fa = H + Ja + Jb - Ka; Fb = H + Ja + Jb - Kb
        En = 0.5 * np.sum(Da * (H + Fa) + Db * (H + Fb)) + enuc
        ma, mb = C.T @ Fa @ C, C.T @ Fb @ C
        M = 0.5 * (ma + mb)
        off = np.zeros_like(M)
        for i in range(n):
            for j in range(n):
                a, b = sorted((cls[i], cls[j]))
                if (a, b) == (0, 1): M[i, j] = mb[i, j]
                if (a, b) == (1, 2): M[i, j] = ma[i, j]
                if a != b: off[i, j] = M[i, j]
        if abs(En - E) < 1e-13 and np.abs(off).max() < 1e-9:
            return En
        E = En
        Sc = S @ C
        Fao = diis_step(store, Sc @ M @ Sc.T, Sc @ off @ Sc.T)
        C = X @ np.linalg.eigh(X.T @ Fao @ X)[1]
    raise SystemExit('ROHF not converged')

def mp2(I, eps, C, nocc):
    o, v = C[:, :nocc], C[:, nocc:]
    g = np.einsum('pqrs,pi,qa,rj,sb->iajb', I, o, v, o, v, optimize=True)
    eo, ev = eps[:nocc], eps[nocc:]
    d = eo[:, None, None, None] - ev[None, :, None, None] + eo[None, None, :, None] - ev[None, None, None, :]
    return np.sum(g * (2 * g - g.transpose(0, 3, 2, 1)) / d)

def run_case(name, mol, basis, atoms, nocc, kind='rhf', nb=None):
    # atoms: list of (symbol, center, Z_eff, model terms [(n, A, alpha)], core [(l, exps, coefs, B)])
    w = core.Wavefunction.build(mol, basis)
    mints = core.MintsHelper(w.basisset())
    S = mints.ao_overlap().to_array(); T = mints.ao_kinetic().to_array()
    I = mints.ao_eri().to_array(); Vpsi = mints.ao_potential().to_array()
    bs = w.basisset()
    shells = []
    for k in range(bs.nshell()):
        s = bs.shell(k)
        cen = np.array([mol.x(s.ncenter), mol.y(s.ncenter), mol.z(s.ncenter)])
        shells.append(Shell(s.am, cen, [s.exp(i) for i in range(s.nprimitive)],
                            [s.original_coef(i) for i in range(s.nprimitive)]))
    Smine = matrix(shells, lambda a, b: block3(a, b, a.c, 0.0))
    assert np.abs(Smine - S).max() < 1e-10, np.abs(Smine - S).max()
    Vfull = np.zeros_like(S); V = np.zeros_like(S); Vmp = np.zeros_like(S); P = np.zeros_like(S)
    for sym, cen, ztrue, zeff, terms, coresh in atoms:
        C = np.array(cen, float)
        v1 = matrix(shells, lambda a, b: block_coul(a, b, C, 0.0))
        Vfull -= ztrue * v1
        V -= zeff * v1
        for n, A, al in terms:
            if n == 0:
                Vmp -= zeff * A * matrix(shells, lambda a, b: block_coul(a, b, C, al))
            else:
                Vmp -= zeff * A * matrix(shells, lambda a, b: block3(a, b, C, al))
        if coresh:
            core_sh = [Shell(l, C, e, c) for l, e, c, B in coresh]
            P += projector(shells, core_sh, [B for l, e, c, B in coresh])
    assert np.abs(Vfull - Vpsi).max() < 1e-9, np.abs(Vfull - Vpsi).max()
    enuc = 0.0
    for i in range(len(atoms)):
        for j in range(i):
            d = np.linalg.norm(np.array(atoms[i][1]) - np.array(atoms[j][1]))
            enuc += atoms[i][3] * atoms[j][3] / d
    Hc = T + V + Vmp + P
    if kind == 'uhf':
        E = uhf(S, Hc, I, nocc, nb, enuc)
    elif kind == 'rohf':
        E = rohf(S, Hc, I, nocc, nb, enuc)
    else:
        E, eps, C = rhf(S, Hc, I, nocc, enuc)
        if kind == 'mp2':
            E += mp2(I, eps, C, nocc)
    core.print_out("\nREF %s %.12f\n" % (name, E))
'''

# Neon's built-in NRLC set, as the decks use it.
NE_TERMS = [(0, 0.20441772, 54.076675), (0, 0.026360134, 7.6129727)]
NE_CORE = [(0, [1175.8697, 161.56796, 36.59069, 10.212845, 17.711633, 1.4973299, 0.44467001],
            [0.023947436, 0.16489091, 0.50015823, 0.45096867, -0.0014322814, 0.010256591, 0.008352764], 65.54485)]
NE_VAL = '''S 3 1.00
 153.29425 -0.062040289
 20.444605 -0.28256022
 1.2742196 0.69518252
S 1 1.00
 0.38758434 1.0
P 3 1.00
 24.619842 0.061768366
 5.0227709 0.30746955
 1.3106569 0.53682128
P 1 1.00
 0.33828849 1.0'''
H_BAS = '''S 3 1.00
 18.7311370 0.03349460
 2.8253937 0.23472695
 0.6401217 0.81375733
S 1 1.00
 0.1612778 1.0'''

# The potassium block of the mcp_kh decks (N=0 and N=1 terms, 1s 2s and 2p core shells).
K_TERMS = [(0, 0.5, 120.0), (0, 0.9, 6.0), (1, 4.0, 30.0), (1, 0.3, 1.1)]
K_S = [5000.0, 700.0, 150.0, 40.0, 12.0, 4.0]
K_CORE = [(0, K_S, [0.02, 0.13, 0.40, 0.45, 0.10, 0.01], 150.0),
          (0, K_S, [-0.005, -0.04, -0.15, -0.20, 0.55, 0.60], 15.0),
          (1, [90.0, 20.0, 6.0, 2.0], [0.05, 0.30, 0.55, 0.35], 9.0)]
K_VAL = '''S 3 1.00
 2.8 -0.25
 0.9 0.45
 0.35 0.70
S 1 1.00
 0.05 1.0
P 3 1.00
 3.5 -0.05
 1.0 0.35
 0.35 0.70
P 1 1.00
 0.06 1.0
D 1 1.00
 0.4 1.0'''


def case(name, geo, blocks, atoms, nocc, charge, kind='rhf', nb=None):
    bas = '\n'.join('[ %s ]\ncartesian\n****\n%s 0\n%s\n****' % (k, k.upper(), v) for k, v in blocks.items())
    mult = 1 if nb is None else nocc - nb + 1
    lines = ["molecule %s {\nunits bohr\nno_reorient\nno_com\nsymmetry c1\n%d %d\n%s\n}" % (name, charge, mult, geo)]
    lines.append("basis %s_bas {\n%s\n%s\n}" % (name, '\n'.join('assign %s %s' % (a[0], a[4]) for a in atoms), bas))
    lines.append("set basis %s_bas\nset puream false" % name)
    spec = [(a[0], a[1], a[2], a[3], a[5], a[6]) for a in atoms]
    lines.append("run_case(%r, %s, core.get_global_option('BASIS'), %r, %d, %r, %r)" % (name, name, spec, nocc, kind, nb))
    return '\n'.join(lines)


def geo_of(atoms):
    return '\n'.join('%s %.12f %.12f %.12f' % (a[0], a[1][0], a[1][1], a[1][2]) for a in atoms)


out = ['memory 2 gb', CODE]
# NeH+: neon with its built-in set, H with the deck's 4-31G-like s functions.
neh = [('NE', (0.0, 0.0, 0.0), 10, 8.0, 'ne', NE_TERMS, NE_CORE), ('H', (0.0, 0.0, 1.9), 1, 1.0, 'h', [], [])]
out.append(case('neh', geo_of(neh), {'ne': NE_VAL, 'h': H_BAS}, neh, 4, 1))
# Ne2 at 5.6 bohr.
ne2 = [('NE', (0.0, 0.0, -2.8), 10, 8.0, 'ne', NE_TERMS, NE_CORE), ('NE', (0.0, 0.0, 2.8), 10, 8.0, 'ne', NE_TERMS, NE_CORE)]
out.append(case('ne2', geo_of(ne2), {'ne': NE_VAL}, ne2, 8, 0))
# KH at 4.2 bohr, off the axis.
kh = [('K', (0.1, -0.2, 0.0), 19, 7.0, 'k', K_TERMS, K_CORE), ('H', (0.1, 0.3, 4.17), 1, 1.0, 'h', [], [])]
out.append(case('kh', geo_of(kh), {'k': K_VAL, 'h': H_BAS}, kh, 4, 0))
# LiH with a zero potential on Li (valence charge 1): the same as a bare charge of 1.
LI_VAL = '''S 3 1.00
 16.1195750 0.15432897
 2.9362007 0.53532814
 0.7946505 0.44463454
S 1 1.00
 0.0480887 1.0
P 1 1.00
 0.0480887 1.0'''
lih = [('LI', (0.0, 0.0, 0.0), 3, 1.0, 'li', [(0, 0.0, 1.0)], [(0, [1.0], [1.0], 0.0)]),
       ('H', (0.0, 0.0, 3.015), 1, 1.0, 'h', [], [])]
out.append(case('lih', geo_of(lih), {'li': LI_VAL, 'h': H_BAS}, lih, 1, 0))
# The same KH with a d and an f core shell added to the potassium block.
KDF_CORE = K_CORE + [(2, [8.0, 2.5, 0.8], [0.2, 0.5, 0.45], 3.0), (3, [2.0, 0.6], [0.6, 0.5], 1.5)]
khdf = [('K', (0.1, -0.2, 0.0), 19, 7.0, 'k', K_TERMS, KDF_CORE), ('H', (0.1, 0.3, 4.17), 1, 1.0, 'h', [], [])]
out.append(case('khdf', geo_of(khdf), {'k': K_VAL, 'h': H_BAS}, khdf, 4, 0))
# Neutral NeH (doublet, 5 alpha and 4 beta valence electrons): UHF and ROHF; NeH+ with MP2 after
# RHF (no frozen orbital: neon's only core orbital is the one the potential replaces).
out.append(case('neh_uhf', geo_of(neh), {'ne': NE_VAL, 'h': H_BAS}, neh, 5, 0, 'uhf', 4))
out.append(case('neh_rohf', geo_of(neh), {'ne': NE_VAL, 'h': H_BAS}, neh, 5, 0, 'rohf', 4))
out.append(case('neh_mp2', geo_of(neh), {'ne': NE_VAL, 'h': H_BAS}, neh, 4, 1, 'mp2'))
# Cases named on the command line only, all of them by default.
pick = sys.argv[1:]
out = out[:2] + [c for c in out[2:] if not pick or any("run_case('%s'," % p in c for p in pick)]
open('mcp_ref.in', 'w').write('\n\n'.join(out) + '\n')
