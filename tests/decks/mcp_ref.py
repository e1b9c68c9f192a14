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
# The built-in sets of the library with more than one core type: potassium NRSC, xenon QRLC and
# radon QRLC, as the mcp_kh_nrsc, mcp_xe2_qrlc and mcp_rnh_qrlc decks (and their READ twins) use
# them; valence shells contracted by the default strings.
K112_TERMS = [(0, 0.97363574, 116.50023), (0, 0.74505859, 8.9009751), (0, 0.026660182, 0.30351282), (1, 22.789187, 1887.6626), (1, 7.5160659, 185.46388), (1, 0.52321767, 1.5964088)]
K112_CORE = [(0, [4734.263, 651.46078, 148.40216, 41.968385, 68.161418, 7.0970996, 2.7917451, 4.6635537, 0.6770286, 0.26025436], [0.021262955, 0.14902035, 0.4753568, 0.48317967, -0.0031467717, 0.019417635, 0.013561185, 0.0041976518, -0.014698354, -0.0077393934], 267.06608), (0, [4734.263, 651.46078, 148.40216, 41.968385, 68.161418, 7.0970996, 2.7917451, 4.6635537, 0.6770286, 0.26025436], [0.0066860112, 0.04685857, 0.14947315, 0.151933, 0.10614682, -0.65499516, -0.45744553, 0.0022187683, -0.0077691631, -0.0040908398], 28.97992), (0, [4734.263, 651.46078, 148.40216, 41.968385, 68.161418, 7.0970996, 2.7917451, 4.6635537, 0.6770286, 0.26025436], [0.0022161034, 0.015531448, 0.049543433, 0.050358761, 0.040177614, -0.24792209, -0.17314762, -0.22359571, 0.78293506, 0.41225315], 3.49756), (1, [173.50905, 37.606214, 11.157569, 3.6809172, 1.4394722, 0.52151315, 0.19020256], [0.036412473, 0.22308165, 0.52961299, 0.39414685, 0.0065926056, 0.011008072, 0.0044099383], 23.03856)]
K112_VAL = '''S 5 1.00
 132.02245 0.023865541
 4.640464 -0.12464134
 0.6964475 0.20788398
 0.2549749 0.24986128
 0.0376818 -0.70781187
S 1 1.00
 0.0161699 1.0
P 4 1.00
 50.603613 0.069457098
 10.133764 0.2364617
 0.8579735 -0.69466334
 0.2654003 -0.39687674'''

XE121_TERMS = [(0, 1.813639, 1146.3619), (0, 1.994957, 9.7043622), (0, 1.0468468, 1.6169167), (1, 37.251616, 4356.2491), (1, 33.003162, 193.89169), (1, -20.050966, 242.02818)]
XE121_CORE = [(0, [94872.14, 9349.1241, 1768.5117, 448.14755, 753.87479, 81.483993, 35.149649, 65.33041, 11.176127, 4.909653, 10.182698, 2.3128757, 1.0384203], [0.017681216, 0.11847626, 0.4301696, 0.55914767, -0.0048339054, 0.033333392, 0.025263436, 0.0076259268, -0.025383415, -0.007307175, 0.0, 0.0, 0.0], 1278.6742), (0, [94872.14, 9349.1241, 1768.5117, 448.14755, 753.87479, 81.483993, 35.149649, 65.33041, 11.176127, 4.909653, 10.182698, 2.3128757, 1.0384203], [0.0066773633, 0.044742911, 0.16245481, 0.21116376, 0.091977229, -0.63425175, -0.48070051, 0.0055761468, -0.018560582, -0.0053430726, -0.0016368609, 0.0041452906, 0.0014739097], 202.7574), (0, [94872.14, 9349.1241, 1768.5117, 448.14755, 753.87479, 81.483993, 35.149649, 65.33041, 11.176127, 4.909653, 10.182698, 2.3128757, 1.0384203], [0.0030339989, 0.020329872, 0.073814725, 0.095946649, 0.049310024, -0.34002948, -0.25770894, -0.30104231, 1.0020397, 0.28845921, -0.00059409359, 0.0015045204, 0.00053495096], 43.0565), (0, [94872.14, 9349.1241, 1768.5117, 448.14755, 753.87479, 81.483993, 35.149649, 65.33041, 11.176127, 4.909653, 10.182698, 2.3128757, 1.0384203], [0.0013861837, 0.0092883806, 0.03372472, 0.043836429, 0.023377022, -0.16120204, -0.12217531, -0.18663801, 0.62123726, 0.17883683, 0.41607996, -1.0537074, -0.37465878], 8.43515), (1, [2501.286, 523.53083, 158.0152, 55.076217, 25.100586, 10.434965, 4.4475793, 3.7236457, 1.680574, 0.71310273], [0.024638704, 0.16922995, 0.4890454, 0.45616578, 0.022253728, 0.031038765, 0.0058809202, -0.0095014335, -0.0097724378, -0.001618702], 181.87576), (1, [2501.286, 523.53083, 158.0152, 55.076217, 25.100586, 10.434965, 4.4475793, 3.7236457, 1.680574, 0.71310273], [0.01282336, 0.088076738, 0.25452659, 0.23741421, -0.45008263, -0.62776038, -0.11894187, -0.00056331447, -0.00057938158, -9.5968487e-05], 36.12323), (1, [2501.286, 523.53083, 158.0152, 55.076217, 25.100586, 10.434965, 4.4475793, 3.7236457, 1.680574, 0.71310273], [0.0058154052, 0.039942879, 0.11542803, 0.10766755, -0.29545935, -0.41209693, -0.078080078, 0.58402324, 0.60068102, 0.099496516], 6.138524), (2, [243.89666, 66.791199, 23.151349, 8.5821204, 6.4194991, 2.3541997, 0.83171584], [0.044651392, 0.25510935, 0.54209271, 0.3615153, 0.0073789719, 0.015643418, 0.0077203161], 25.78723), (2, [243.89666, 66.791199, 23.151349, 8.5821204, 6.4194991, 2.3541997, 0.83171584], [0.018971278, 0.10838969, 0.23032185, 0.15359895, -0.30297327, -0.64230324, -0.31698852], 2.668927)]
XE121_VAL = '''S 5 1.00
 38.284372 -0.11068944
 10.24226 0.42740538
 2.4847347 -0.51809856
 1.6028705 -0.41172372
 0.32028256 0.8595747
S 1 1.00
 0.12653757 1.0
P 4 1.00
 16.052238 0.12379518
 2.4334928 -0.35677909
 0.35093677 0.65486894
 0.13781088 0.38756573
P 1 1.00
 0.05665535 1.0'''

RN121_TERMS = [(0, 3.3603135, 498.81774), (0, 3.2314055, 8.8114531), (0, 1.4063416, 1.8226788), (1, 1956.8452, 16105.135), (1, 20.079958, 82.519723), (1, 0.15285981, 0.67093906)]
RN121_CORE = [(0, [674893.3, 49861.476, 7302.4199, 1539.2616, 3178.2876, 318.06118, 134.7343, 232.87555, 38.364325, 15.788965, 9.5195017, 4.1514861, 1.9671897, 0.83354639], [0.020496343, 0.10831446, 0.39349537, 0.60991196, -0.0046672393, 0.038237583, 0.054816266, 0.010211268, -0.036750076, -0.0094236787, 0.0, 0.0, 0.0, 0.0], 5480.8719), (0, [674893.3, 49861.476, 7302.4199, 1539.2616, 3178.2876, 318.06118, 134.7343, 232.87555, 38.364325, 15.788965, 9.5195017, 4.1514861, 1.9671897, 0.83354639], [0.0085933231, 0.045412059, 0.16497737, 0.25571247, 0.055477288, -0.45451224, -0.65157528, 0.011970326, -0.043080877, -0.011047062, 0.011778332, 0.0027809716, 0.0, 0.0], 1007.6117), (0, [674893.3, 49861.476, 7302.4199, 1539.2616, 3178.2876, 318.06118, 134.7343, 232.87555, 38.364325, 15.788965, 9.5195017, 4.1514861, 1.9671897, 0.83354639], [0.0041725999, 0.022050416, 0.080106911, 0.12416452, 0.032318041, -0.26477403, -0.37957221, -0.2923356, 1.0521079, 0.26978791, -0.019990106, -0.0047198462, 0.0032573336, 0.00064628589], 251.28136), (0, [674893.3, 49861.476, 7302.4199, 1539.2616, 3178.2876, 318.06118, 134.7343, 232.87555, 38.364325, 15.788965, 9.5195017, 4.1514861, 1.9671897, 0.83354639], [0.0022477489, 0.011878397, 0.043153004, 0.066886514, 0.010026869, -0.082147755, -0.11776459, -0.32923916, 1.1849226, 0.30384511, -1.3204398, -0.31176788, 0.0034019569, 0.0006749805], 62.200983), (0, [674893.3, 49861.476, 7302.4199, 1539.2616, 3178.2876, 318.06118, 134.7343, 232.87555, 38.364325, 15.788965, 9.5195017, 4.1514861, 1.9671897, 0.83354639], [0.0010851978, 0.0057348094, 0.020833976, 0.032292354, 0.0030317456, -0.024838371, -0.035607553, -0.19266206, 0.69338545, 0.17780213, -1.3294039, -0.31388438, 1.2870104, 0.25535505], 12.656536), (1, [9284.3044, 1781.5576, 512.06667, 174.69686, 80.569175, 32.089104, 14.60451, 6.2250153, 2.5791543, 1.0265151], [0.022538263, 0.15237316, 0.46955316, 0.48575988, 0.032127319, 0.041138943, -0.010087867, -0.0089984701, 0.0, 0.0], 858.69461), (1, [9284.3044, 1781.5576, 512.06667, 174.69686, 80.569175, 32.089104, 14.60451, 6.2250153, 2.5791543, 1.0265151], [0.012795772, 0.086507653, 0.266582, 0.27578313, -0.50790447, -0.65037027, -0.03477336, -0.031018158, 0.0087831771, 0.0053146524], 208.43073), (1, [9284.3044, 1781.5576, 512.06667, 174.69686, 80.569175, 32.089104, 14.60451, 6.2250153, 2.5791543, 1.0265151], [0.0066599856, 0.045025788, 0.13875147, 0.14354051, -0.40552984, -0.51927984, 0.68679552, 0.61262795, 0.016169534, 0.0097840965], 47.894695), (1, [9284.3044, 1781.5576, 512.06667, 174.69686, 80.569175, 32.089104, 14.60451, 6.2250153, 2.5791543, 1.0265151], [0.0029925067, 0.02023127, 0.062344688, 0.064496528, -0.2012116, -0.25765089, 0.5048266, 0.45030999, -0.81401325, -0.49255497], 8.320818), (2, [886.06278, 242.7296, 86.477724, 33.666703, 30.595152, 12.913762, 5.3762372, 3.5507519, 1.4290796, 0.53148693], [0.034442285, 0.21784216, 0.52575107, 0.38973068, 0.010120546, 0.026536245, 0.016518247, -0.0033197504, -0.0055590324, -0.002151184], 165.26546), (2, [886.06278, 242.7296, 86.477724, 33.666703, 30.595152, 12.913762, 5.3762372, 3.5507519, 1.4290796, 0.53148693], [0.019077472, 0.12066208, 0.29121185, 0.21587058, -0.23994734, -0.62914606, -0.39163001, -0.0071069321, -0.011900794, -0.0046052614], 31.43967), (2, [886.06278, 242.7296, 86.477724, 33.666703, 30.595152, 12.913762, 5.3762372, 3.5507519, 1.4290796, 0.53148693], [0.0074547251, 0.04714999, 0.11379413, 0.084353725, -0.11929707, -0.31279899, -0.1947107, 0.38365695, 0.64244631, 0.24860805], 3.140663), (3, [110.07302, 33.365306, 11.785404, 4.0674882], [0.082190393, 0.35908621, 0.55883289, 0.2948007], 13.611889)]
RN121_VAL = '''S 6 1.00
 206.98237 0.052109051
 38.410839 -0.22404867
 8.4155554 0.57132124
 2.2022622 -0.27551969
 1.5343415 -0.78051661
 0.31942847 0.93233605
S 1 1.00
 0.12644564 1.0
P 4 1.00
 49.22528 -0.046679053
 11.064214 0.16982025
 1.9652193 -0.41863061
 0.29100513 0.69540181
P 1 1.00
 0.098689039 1.0'''
kh112 = [('K', (0.1, -0.2, 0.0), 19, 7.0, 'k', K112_TERMS, K112_CORE), ('H', (0.1, 0.3, 4.17), 1, 1.0, 'h', [], [])]
out.append(case('kh112', geo_of(kh112), {'k': K112_VAL, 'h': H_BAS}, kh112, 4, 0))
xe2 = [('XE', (0.0, 0.0, -4.1), 54, 8.0, 'xe', XE121_TERMS, XE121_CORE),
       ('XE', (0.0, 0.0, 4.1), 54, 8.0, 'xe', XE121_TERMS, XE121_CORE)]
out.append(case('xe2', geo_of(xe2), {'xe': XE121_VAL}, xe2, 8, 0))
rnh = [('RN', (0.0, 0.0, 0.0), 86, 8.0, 'rn', RN121_TERMS, RN121_CORE), ('H', (0.0, 0.0, 3.6), 1, 1.0, 'h', [], [])]
out.append(case('rnh', geo_of(rnh), {'rn': RN121_VAL, 'h': H_BAS}, rnh, 4, 1))
# Aluminium's NRLC set as the library holds it (the potential and projection constants to the
# library's digits, core and valence shells as converted from MCP-DZP), for mcp_alh_nrlc.
AL111_TERMS = [(0, 1.1286709, 131.69528), (0, 2.0155823, 5.217324), (0, 0.12157937, 2.3314592), (1, 38.022861, 914.22726), (1, 14.026833, 207.75601), (1, 0.11166382, 1.2510797)]
AL111_CORE = [(0, [2043.8076, 280.93674, 63.789115, 17.888624, 30.619272, 2.8868382, 0.99935], [0.0233061, 0.1613919, 0.4958434, 0.4569062, -0.0017239, 0.0114276, 0.0086599], 76.0513), (0, [2043.8076, 280.93674, 63.789115, 17.888624, 30.619272, 2.8868382, 0.99935], [0.0066039, 0.0457312, 0.1404996, 0.1294666, 0.0956624, -0.6341455, -0.4805582], 6.38391), (1, [108.96206, 23.630353, 7.1077322, 2.3660639, 0.8025018], [0.0182431, 0.1212105, 0.3571781, 0.4993906, 0.2309303], 4.18379)]
AL111_VAL = '''S 3 1.00
 61.013425 0.0710887
 1.6677184 -0.3936565
 0.1417817 0.7887258
S 1 1.00
 0.0509571 1.0
P 3 1.00
 16.738095 -0.0478547
 3.0480537 -0.1275224
 0.1776053 0.5570353
P 1 1.00
 0.0510521 1.0'''
alh = [('AL', (0.0, 0.0, 0.0), 13, 3.0, 'al', AL111_TERMS, AL111_CORE), ('H', (0.0, 0.0, 3.11), 1, 1.0, 'h', [], [])]
out.append(case('alh', geo_of(alh), {'al': AL111_VAL, 'h': H_BAS}, alh, 2, 0))
# Aluminium's entry of the MCP-DZP library as molcas_mcp.py converts it (potential, core and the
# valence basis with its d shell), for mcp_al2_mcppath and mcp_al2_dzp_read.
ALDZP_TERMS = [(0, 1.1286709, 131.69528), (0, 2.0155823, 5.217324), (0, 0.1215794, 2.3314592), (1, 38.022861, 914.22726), (1, 14.026833, 207.75601), (1, 0.1116638, 1.2510797)]
ALDZP_CORE = [(0, [2043.8076, 280.93674, 63.789115, 17.888624, 30.619272, 2.8868382, 0.99935], [0.0233061, 0.1613919, 0.4958434, 0.4569062, -0.0017239, 0.0114276, 0.0086599], 76.0513), (0, [2043.8076, 280.93674, 63.789115, 17.888624, 30.619272, 2.8868382, 0.99935], [0.0066039, 0.0457312, 0.1404996, 0.1294666, 0.0956624, -0.6341455, -0.4805582], 6.38391), (1, [108.96206, 23.630353, 7.1077322, 2.3660639, 0.8025018], [0.0182431, 0.1212105, 0.3571781, 0.4993906, 0.2309303], 4.18379)]
ALDZP_VAL = '''S 3 1.00
 61.013425 0.0710887
 1.6677184 -0.3936565
 0.1417817 0.7887258
S 1 1.00
 0.0509571 1.0
P 3 1.00
 16.738095 -0.0478547
 3.0480537 -0.1275224
 0.1776053 0.5570353
P 1 1.00
 0.0510521 1.0
D 3 1.00
 2.150451 0.027219
 0.325227 0.479184
 0.10864 0.62932'''
al2 = [('AL', (0.0, 0.0, -2.5), 13, 3.0, 'al', ALDZP_TERMS, ALDZP_CORE),
       ('AL', (0.0, 0.0, 2.5), 13, 3.0, 'al', ALDZP_TERMS, ALDZP_CORE)]
out.append(case('al2dzp', geo_of(al2), {'al': ALDZP_VAL}, al2, 3, 0))
# Cases named on the command line only, all of them by default.
pick = sys.argv[1:]
out = out[:2] + [c for c in out[2:] if not pick or any("run_case('%s'," % p in c for p in pick)]
open('mcp_ref.in', 'w').write('\n\n'.join(out) + '\n')
