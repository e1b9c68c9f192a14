# Spin-orbit levels of the carbon atom (1s2 2s2 2p2, 6-31G, the orbitals of the deck
# soqd_carbon.inp) as sums over determinants, for the deck soqd_carbon: the CAS-CI levels with the
# first-order spin-orbit coupling and the levels of the second-order quasi-degenerate
# perturbation theory with the spin-orbit operator taken to first order in each second-order term.
#
# Everything below is written here from the definitions, over psi4 1.3.2's AO overlap, one- and
# two-electron integrals (korvid's 6-31G digits typed into psi4's basis block, Cartesian p); the
# spin-orbit integrals of the one-electron operator
#   H_SO = (alpha^2 / 2) Z_eff sum_i r_i^-3 l_i . s_i   (nucleus at the origin, Z_eff = 6)
# are made here in closed form: for p functions x_i g_a, x_j g_b on the nucleus
#   <x_i g_a| r^-3 l_k |x_j g_b> = i eps(k, j, i) 2 pi / (3 (a + b)),
# s functions giving nothing (l commutes with r^-3 and kills s), with alpha^2/2 = 5.84375713555 cm-1.
#
# Orbitals: the deck's $VEC1 (state-averaged 3P CASSCF), made canonical class by class (1s with 2s,
# the 2p, the 3s and 3p) for the Fock operator F = h + J[P] - K[P]/2 of the density of either block
# (1s2 2s2 and 2/3 of an electron in each 2p: the averages over the 3P and over the 1D + 1S states
# are both spherical); the orbital energies are the diagonal of F. The reference space is the 15
# determinants of 2p2 over 1s2 2s2 (every Ms); all of them have the same zeroth-order energy E0 =
# 2 e(1s) + 2 e(2s) + 2 e(2p). K runs over every other determinant with 1s2 (4 electrons in the 8
# orbitals 2s 2p 3s 3p, all Ms), E0(K) = sum of occupied orbital energies. With V = H (off the
# diagonal H0 has no elements between determinants) and W = H_SO:
#   H_CAS = P (H + W) P                                                (CAS-CI levels)
#   H_QD  = P (H + W) P + sum_K P (H + W)|K><K|(H + W) P / (E0 - E0(K)), the terms of order 0 and 1
#           in W kept (the W W terms dropped)                          (MC-QDPT levels)
# Both are Hermitian (every reference has the same E0, so no symmetrisation is needed). They are
# diagonalised in cm-1 as a spin-orbit matrix is printed: the spin-free part relative to the first
# singlet (the reference state of the deck) at 219478.36857 cm-1 per hartree, the absolute levels
# being that energy plus the eigenvalue times 4.5562576691062929E-06 hartree.
#   PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 somcqd_detsum.py soqd_carbon.inp
# prints
#   REF SF e1 .. e15     the spin-free MC-QDPT energies (eigenvalues of P H P + P H R H P)
#   REF CAS l1 .. l15    the CAS-CI levels in cm-1 above the lowest, then ABS and the 15 in hartree
#   REF MCQDPT l1 .. l15 the MC-QDPT levels, the same way
#   REF QD1 ...          the first-order coupling alone on P H P + P H R H P (no second-order W)
#   REF SHIFT ...        MCQDPT with every denominator y = E0(K) - E0 of the W terms taken as
#                        y + 0.3 / y
import itertools, os, re, sys, tempfile
import numpy as np
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
cwd = os.getcwd()
os.chdir(tempfile.mkdtemp())
import prop_psi4_inputs as P
os.chdir(cwd)
import psi4

SOCM = 5.84375713555  # alpha^2 / 2 in cm-1
HCM = 219478.36857     # cm-1 per hartree of the spin-orbit matrix
CMH = 4.5562576691062929E-06
ZEFF = 6.0


def deck_orbitals(path, n):
    """The $VEC1 of the deck: orbital k in column k."""
    text = open(path).read()
    body = text[text.index('$VEC1') + 5:]
    body = body[:body.index('$END')]
    cols = {}
    for line in body.split('\n'):
        if len(line) < 5:
            continue
        k = int(line[:2])
        vals = [float(line[5 + 15 * i:20 + 15 * i]) for i in range((len(line.rstrip()) - 5) // 15)]
        cols.setdefault(k, []).extend(vals)
    return np.array([cols[k][:n] for k in range(1, n + 1)]).T


def basis_shells():
    """The carbon 6-31G shells of korvid's tables: (l, exponents, coefficients), in psi4's order."""
    s = P.sets['C']
    out, p = [], 0
    for kind, n, f in s['shells']:
        ex = [f * f * s['ex'][p + j] for j in range(n)]
        out.append((0, ex, s['cs'][p:p + n]))
        if kind == 'SP':
            out.append((1, ex, s['cp'][p:p + n]))
        p += n
    return out


def so_integrals(nbf):
    """i A_k with A_k real antisymmetric: <mu| Z r^-3 l_k |nu> over the AO functions."""
    shells = basis_shells()
    A = np.zeros((3, nbf, nbf))
    at, pfun = 0, []
    for l, ex, cf in shells:
        if l == 1:
            pfun.append((at, ex, cf))
        at += 1 if l == 0 else 3
    def prim_norm(a):  # x e^{-a r^2} normalised
        return (2 * a / np.pi) ** 0.75 * np.sqrt(4 * a)
    def contract(ex1, c1, ex2, c2, f):
        return sum(ci * cj * prim_norm(a) * prim_norm(b) * f(a + b) for a, ci in zip(ex1, c1) for b, cj in zip(ex2, c2))
    ovl = lambda p: (np.pi / p) ** 1.5 / (2 * p)
    rad = lambda p: 2 * np.pi / (3 * p)
    eps = np.zeros((3, 3, 3))
    for i, j, k in itertools.permutations(range(3)):
        eps[i, j, k] = np.linalg.det(np.eye(3)[[i, j, k]])
    for s1, ex1, c1 in pfun:
        n1 = contract(ex1, c1, ex1, c1, ovl)
        for s2, ex2, c2 in pfun:
            n2 = contract(ex2, c2, ex2, c2, ovl)
            r = contract(ex1, c1, ex2, c2, rad) / np.sqrt(n1 * n2)
            for k in range(3):
                for i in range(3):
                    for j in range(3):
                        A[k, s1 + i, s2 + j] = ZEFF * eps[k, j, i] * r
    return A


def occ_bits(d):
    return [p for p in range(64) if d >> p & 1]


def phase(det, p):
    return -1.0 if bin(det & ((1 << p) - 1)).count('1') % 2 else 1.0


def single(a, b):
    """For determinants a, b differing in one spin orbital: (particle in a, hole in b, sign)."""
    diff = a ^ b
    hole = next(p for p in occ_bits(diff) if b >> p & 1)
    part = next(p for p in occ_bits(diff) if a >> p & 1)
    s = phase(b, hole)
    d = b ^ (1 << hole)
    s *= phase(d, part)
    return part, hole, s


def main():
    deck = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(here, 'soqd_carbon.inp')
    os.chdir(tempfile.mkdtemp())  # psi4's own files (timer.dat) stay out of the way
    psi4.set_memory('500 MB')
    psi4.core.set_output_file(os.path.join(tempfile.mkdtemp(), 'so.out'), False)
    psi4.core.set_num_threads(1)
    psi4.geometry('units bohr\nsymmetry c1\nno_reorient\nno_com\n0 3\nC 0.0 0.0 0.0')
    block = P.basis_block(['C']).split('\n')
    block = [l for l in block[1:-1]]
    # 6-31G: no d shell on carbon
    cut = [i for i, l in enumerate(block) if l.startswith('D 1')]
    for i in reversed(cut):
        del block[i:i + 2]
    psi4.basis_helper('\n'.join(['cartesian'] + block), name='KV631')
    psi4.set_options({'puream': False, 'reference': 'rohf', 'scf_type': 'pk'})
    wfn = psi4.core.Wavefunction.build(psi4.core.get_active_molecule(), psi4.core.get_global_option('BASIS'))
    mints = psi4.core.MintsHelper(wfn.basisset())
    S = mints.ao_overlap().to_array(dense=True)
    H = (mints.ao_kinetic().to_array(dense=True) + mints.ao_potential().to_array(dense=True))
    eri = mints.ao_eri().to_array(dense=True)
    nbf = S.shape[0]
    C = deck_orbitals(deck, nbf)
    assert np.abs(C.T @ S @ C - np.eye(nbf)).max() < 1e-7, 'deck orbitals not orthonormal'
    A = so_integrals(nbf)
    # the p blocks of the overlap agree with psi4's normalisation
    # canonical orbitals: density 1s2 2s2 + 2/3 in each 2p
    occ = np.array([2, 2, 2 / 3, 2 / 3, 2 / 3, 0, 0, 0, 0])
    def fock(C):
        Pm = C @ np.diag(occ) @ C.T
        return C.T @ (H + np.einsum('pqrs,rs->pq', eri, Pm) - 0.5 * np.einsum('prqs,rs->pq', eri, Pm)) @ C
    F = fock(C)
    U = np.zeros((nbf, nbf))
    for lo, hi in ((0, 2), (2, 5), (5, nbf)):
        _, u = np.linalg.eigh(F[lo:hi, lo:hi])
        U[lo:hi, lo:hi] = u
    C = C @ U
    eps = np.diag(fock(C)).copy()
    h = C.T @ H @ C
    g = np.einsum('pqrs,pi,qj,rk,sl->ijkl', eri, C, C, C, C, optimize=True)
    w = np.array([C.T @ A[k] @ C for k in range(3)])  # <p|Z r^-3 l_k|q> = i w[k,p,q]
    # spin orbitals 2p (alpha), 2p+1 (beta)
    sx = 0.5 * np.array([[0, 1], [1, 0]], complex)
    sy = 0.5 * np.array([[0, -1j], [1j, 0]], complex)
    sz = 0.5 * np.array([[1, 0], [0, -1]], complex)
    smat = [sx, sy, sz]
    def hso(p, q):
        return SOCM * sum(1j * w[k, p // 2, q // 2] * smat[k][p % 2, q % 2] for k in range(3))
    def h1(p, q):
        return h[p // 2, q // 2] if p % 2 == q % 2 else 0.0
    def asym(p, q, r, s):  # <pq||rs>
        v = 0.0
        if p % 2 == r % 2 and q % 2 == s % 2:
            v += g[p // 2, r // 2, q // 2, s // 2]
        if p % 2 == s % 2 and q % 2 == r % 2:
            v -= g[p // 2, s // 2, q // 2, r // 2]
        return v
    def helem(a, b):
        diff = a ^ b
        n = bin(diff).count('1')
        ob = occ_bits(b)
        if n == 0:
            e = sum(h1(p, p) for p in ob)
            for i, p in enumerate(ob):
                for q in ob[:i]:
                    e += asym(p, q, p, q)
            return e
        if n == 2:
            part, hole, s = single(a, b)
            return s * (h1(part, hole) + sum(asym(part, q, hole, q) for q in ob if q != hole))
        if n == 4:
            holes = [p for p in occ_bits(diff) if b >> p & 1]
            parts = [p for p in occ_bits(diff) if a >> p & 1]
            d, s = b, 1.0
            for x in holes:
                s *= phase(d, x)
                d ^= 1 << x
            for x in reversed(parts):
                s *= phase(d, x)
                d |= 1 << x
            return s * asym(parts[0], parts[1], holes[0], holes[1])
        return 0.0
    def soelem(a, b):
        diff = a ^ b
        n = bin(diff).count('1')
        if n == 0:
            return sum(hso(p, p) for p in occ_bits(b))
        if n == 2:
            part, hole, s = single(a, b)
            return s * hso(part, hole)
        return 0.0
    core = 0b11  # 1s alpha, beta
    nso = 2 * nbf
    act = list(range(4, 10))  # 2p spin orbitals
    cas = [core | 0b1100 | (1 << i) | (1 << j) for i, j in itertools.combinations(act, 2)]
    casset = set(cas)
    outer = [core | sum(1 << x for x in c) for c in itertools.combinations(range(2, nso), 4)]
    ks = [k for k in outer if k not in casset]
    e0 = lambda d: sum(eps[p // 2] for p in occ_bits(d))
    E0 = e0(cas[0])
    assert all(abs(e0(d) - E0) < 1e-8 for d in cas)
    n = len(cas)
    Hc = np.array([[helem(a, b) for b in cas] for a in cas])
    Wc = np.array([[soelem(a, b) for b in cas] for a in cas])
    H2 = np.zeros((n, n))
    W2 = np.zeros((n, n), complex)
    W2s = np.zeros((n, n), complex)
    for k in ks:
        vk = np.array([helem(k, b) for b in cas])
        wk = np.array([soelem(k, b) for b in cas])
        if not vk.any() and not wk.any():
            continue
        den = E0 - e0(k)
        H2 += np.outer(vk, vk) / den
        W2 += (np.outer(vk.conj(), wk) + np.outer(wk.conj(), vk)) / den
        W2s += (np.outer(vk.conj(), wk) + np.outer(wk.conj(), vk)) / -(-den + 0.3 / -den)
    assert np.abs(Wc - Wc.conj().T).max() < 1e-14 and np.abs(W2 - W2.conj().T).max() < 1e-14
    sf = np.linalg.eigvalsh(Hc + H2)
    print('REF SF ' + ' '.join('%.10f' % x for x in sf))
    for name, hsf, w2 in (('CAS', Hc, 0), ('MCQDPT', Hc + H2, W2), ('QD1', Hc + H2, 0), ('SHIFT', Hc + H2, W2s)):
        e = np.linalg.eigvalsh(hsf)
        eref = e[9]  # the lowest singlet (the 3P states lie below)
        m = (hsf - eref * np.eye(n)) * HCM + Wc + w2
        ev = np.linalg.eigvalsh(m)
        print('REF %s ' % name + ' '.join('%.6f' % (x - ev[0]) for x in ev) + ' ABS ' +
              ' '.join('%.10f' % (eref + x * CMH) for x in ev))


if __name__ == '__main__':
    main()
