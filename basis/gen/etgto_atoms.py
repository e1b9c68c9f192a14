# Contraction coefficients of the internal even-tempered minimal basis (H to Ar): the occupied
# orbitals of each free atom from a spherically averaged Hartree-Fock calculation (the average
# energy of the ground configuration) in the atom's even-tempered s and p sets, for normalised
# primitives. Pure Python, no packages needed.
#   python3 etgto_atoms.py            writes ../data/etgto.cpp (the atoms in six processes)
#   python3 etgto_atoms.py --print    also prints each atom's energy and orbitals
# The H and He rows it writes are not used: etone holds the published rows (etgto_check.py
# compares the two).
import math, os, sys

PARAMS = {  # Z: (alpha_s, beta_s, alpha_p, beta_p)
    1: (0.0304322, 2.84371, 0, 0), 2: (0.061317, 3.0693, 0, 0),
    3: (0.010167, 2.5787, 0, 0), 4: (0.017502, 2.58803, 0, 0),
    5: (0.029291, 2.58041, 0.021928, 2.80107), 6: (0.043391, 2.57899, 0.03229, 2.81511),
    7: (0.060829, 2.57309, 0.046701, 2.81544), 8: (0.080317, 2.57088, 0.054772, 2.85531),
    9: (0.102117, 2.56967, 0.065739, 2.87614), 10: (0.127936, 2.56563, 0.079539, 2.892),
    11: (0.009829283, 2.490586, 0.1115268, 2.526571), 12: (0.01453475, 2.464371, 0.1644377, 2.483089),
    13: (0.02392865, 2.43476, 0.009540427, 2.555805), 14: (0.03336845, 2.418537, 0.02246645, 2.443551),
    15: (0.04340876, 2.403573, 0.0307666, 2.410779), 16: (0.05481334, 2.38822, 0.03572023, 2.400897),
    17: (0.06679696, 2.380215, 0.04122936, 2.394632), 18: (0.08019604, 2.371994, 0.04900201, 2.385538),
}


def sizes(z):
    return (8, 0) if z <= 2 else (14, 0) if z <= 4 else (14, 7) if z <= 10 else (18, 9) if z <= 12 else (18, 12)


def shells(z):
    """Occupied shells in the layout order: (l, electrons)."""
    if z <= 2:
        return [(0, z)]
    if z <= 4:
        return [(0, 2), (0, z - 2)]
    if z <= 10:
        return [(0, 2), (0, 2), (1, z - 4)]
    if z <= 12:
        return [(0, 2), (0, 2), (1, 6), (0, z - 10)]
    return [(0, 2), (0, 2), (1, 6), (0, 2), (1, z - 12)]


# ---- one-centre integrals over normalised primitives (s, and the x component of p) ----------
def ns(a): return (2 * a / math.pi) ** 0.75
def np_(a): return (2 * a / math.pi) ** 0.75 * 2 * math.sqrt(a)


def coul(kind, p, q):
    """(rho1|rho2) for unnormalised product densities at one centre with exponents p, q, from the
    Fourier form (1/2pi^2) int rho1(k) rho2(k)* / k^2 d3k. kind: 'ss' (1|1), 'xs' (x^2|1),
    'xx' (x^2|x^2), 'xy' (x^2|y^2), 'pp' (x|x), 'qq' (xy|xy)."""
    s = 1 / (4 * p) + 1 / (4 * q)
    c = (1 / (2 * math.pi ** 2)) * (math.pi ** 2 / (p * q)) ** 1.5 * 4 * math.pi
    r0 = math.sqrt(math.pi) / (2 * math.sqrt(s))
    r1 = math.sqrt(math.pi) / (4 * s ** 1.5)
    r2 = 3 * math.sqrt(math.pi) / (8 * s ** 2.5)
    if kind == 'ss':
        return c * r0
    if kind == 'xs':
        return c * (r0 / (2 * p) - r1 / (3 * 4 * p * p))
    if kind == 'pp':
        return c * r1 / (3 * 4 * p * q)
    mid = r0 / (4 * p * q) - r1 / 3 * (1 / (8 * p * q * q) + 1 / (8 * p * p * q))
    if kind == 'xx':
        return c * (mid + r2 / 5 / (16 * p * p * q * q))
    if kind == 'xy':
        return c * (mid + r2 / 15 / (16 * p * p * q * q))
    if kind == 'qq':
        return c * r2 / 15 / (16 * p * p * q * q)
    raise ValueError(kind)


class Atom:
    def __init__(self, z):
        self.z = z
        a_s, b_s, a_p, b_p = PARAMS[z]
        n_s, n_p = sizes(z)
        self.es = [a_s * b_s ** k for k in range(1, n_s + 1)]
        self.ep = [a_p * b_p ** k for k in range(1, n_p + 1)]
        es, ep = self.es, self.ep
        S, P = range(len(es)), range(len(ep))
        # one-electron blocks
        self.S = [[ns(a) * ns(b) * (math.pi / (a + b)) ** 1.5 for b in es] for a in es]
        self.Sp = [[np_(a) * np_(b) * (math.pi / (a + b)) ** 1.5 / (2 * (a + b)) for b in ep] for a in ep]
        self.H = [[self.S[i][j] * 3 * es[i] * es[j] / (es[i] + es[j])
                   - z * ns(es[i]) * ns(es[j]) * 2 * math.pi / (es[i] + es[j]) for j in S] for i in S]
        self.Hp = [[self.Sp[i][j] * 5 * ep[i] * ep[j] / (ep[i] + ep[j])
                    - z * np_(ep[i]) * np_(ep[j]) * 2 * math.pi / (3 * (ep[i] + ep[j]) ** 2) for j in P] for i in P]
        # two-electron tables (normalised): names as (block of the matrix, block of the density)
        N, M = ns, np_
        self.j_ss = {(a, b, c, d): N(es[a]) * N(es[b]) * N(es[c]) * N(es[d]) * coul('ss', es[a] + es[b], es[c] + es[d])
                     for a in S for b in S for c in S for d in S}
        self.j_sp = {(a, b, c, d): N(es[a]) * N(es[b]) * M(ep[c]) * M(ep[d]) * coul('xs', ep[c] + ep[d], es[a] + es[b])
                     for a in S for b in S for c in P for d in P}
        self.k_sp = {(a, b, c, d): N(es[a]) * N(es[b]) * M(ep[c]) * M(ep[d]) * coul('pp', es[a] + ep[c], es[b] + ep[d])
                     for a in S for b in S for c in P for d in P}
        self.j_pp = {(a, b, c, d): M(ep[a]) * M(ep[b]) * M(ep[c]) * M(ep[d]) *
                     (coul('xx', ep[a] + ep[b], ep[c] + ep[d]) + 2 * coul('xy', ep[a] + ep[b], ep[c] + ep[d]))
                     for a in P for b in P for c in P for d in P}
        self.k_pp = {(a, b, c, d): M(ep[a]) * M(ep[b]) * M(ep[c]) * M(ep[d]) *
                     (coul('xx', ep[a] + ep[c], ep[b] + ep[d]) + 2 * coul('qq', ep[a] + ep[c], ep[b] + ep[d]))
                     for a in P for b in P for c in P for d in P}

    def g_of(self, l, c, n):
        """G on block l (0 s, 1 p x-component) of a shell: coefficients c in its own block, n electrons."""
        return self.g_density(l, [[n * x * y for y in c] for x in c])

    def g_density(self, l, Dn):
        """G on both blocks of a density of block l given as sum of n c c^T (n the shell's electrons)."""
        es, ep = self.es, self.ep
        if l == 0:  # density of s shells
            D = Dn
            idx = range(len(es))
            gs = [[sum(D[k][m] * (self.j_ss[(a, b, k, m)] - 0.5 * self.j_ss[(a, k, b, m)]) for k in idx for m in idx)
                   for b in idx] for a in idx]
            pi = range(len(ep))
            gp = [[sum(D[k][m] * (self.j_sp[(k, m, a, b)] - 0.5 * self.k_sp[(k, m, a, b)]) for k in idx for m in idx)
                   for b in pi] for a in pi]
            return gs, gp
        # p shells: n/3 c c^T on each of x, y, z
        D = [[x / 3 for x in row] for row in Dn]
        pi = range(len(ep))
        idx = range(len(es))
        gs = [[sum(D[k][m] * (3 * self.j_sp[(a, b, k, m)] - 0.5 * 3 * self.k_sp[(a, b, k, m)]) for k in pi for m in pi)
               for b in idx] for a in idx]
        gp = [[sum(D[k][m] * (self.j_pp[(a, b, k, m)] - 0.5 * self.k_pp[(a, b, k, m)]) for k in pi for m in pi)
               for b in pi] for a in pi]
        return gs, gp


# ---- small dense linear algebra -------------------------------------------------------------
def jacobi(A):
    n = len(A)
    a = [row[:] for row in A]
    v = [[float(i == j) for j in range(n)] for i in range(n)]
    for sweep in range(100):
        off = sum(a[i][j] ** 2 for i in range(n) for j in range(n) if i != j)
        if off < 1e-30:
            break
        for p in range(n):
            for q in range(p + 1, n):
                if abs(a[p][q]) < 1e-300:
                    continue
                th = (a[q][q] - a[p][p]) / (2 * a[p][q])
                t = (1 if th >= 0 else -1) / (abs(th) + math.sqrt(th * th + 1))
                cs = 1 / math.sqrt(t * t + 1); sn = t * cs
                for k in range(n):
                    akp, akq = a[k][p], a[k][q]
                    a[k][p] = cs * akp - sn * akq; a[k][q] = sn * akp + cs * akq
                for k in range(n):
                    apk, aqk = a[p][k], a[q][k]
                    a[p][k] = cs * apk - sn * aqk; a[q][k] = sn * apk + cs * aqk
                for k in range(n):
                    vkp, vkq = v[k][p], v[k][q]
                    v[k][p] = cs * vkp - sn * vkq; v[k][q] = sn * vkp + cs * vkq
    order = sorted(range(n), key=lambda i: a[i][i])
    return [a[i][i] for i in order], [[v[k][i] for i in order] for k in range(n)]


def mat(A, B):
    return [[sum(A[i][k] * B[k][j] for k in range(len(B))) for j in range(len(B[0]))] for i in range(len(A))]


def tr(A):
    return [list(r) for r in zip(*A)]


def orthonormaliser(S):
    e, v = jacobi(S)
    return [[v[i][k] / math.sqrt(e[k]) for k in range(len(e))] for i in range(len(e))]  # X = V e^-1/2


def solve(z, prt=False):
    at = Atom(z)
    sh = shells(z)
    blocks = {0: (at.H, at.S), 1: (at.Hp, at.Sp)}
    X = {l: orthonormaliser(blocks[l][1]) for l in blocks if blocks[l][0]}
    # shells of each block in order, with their occupation per spatial orbital w and self factor
    members = {0: [i for i, (l, n) in enumerate(sh) if l == 0], 1: [i for i, (l, n) in enumerate(sh) if l == 1]}
    d = {0: 1, 1: 3}
    w = [n / (2 * d[l]) * 2 for l, n in sh]  # electrons per spatial orbital
    selfc = [2 * d[l] * (n - 1) / (n * (2 * d[l] - 1)) for l, n in sh]
    C = [None] * len(sh)
    # start: bare-nucleus orbitals
    for l in members:
        if not members[l]:
            continue
        e, u = jacobi(mat(tr(X[l]), mat(blocks[l][0], X[l])))
        vec = mat(X[l], u)
        for k, i in enumerate(members[l]):
            C[i] = [vec[r][k] for r in range(len(vec))]
    energy = 0.0
    for it in range(400):
        # G is linear in the density: the whole atom's G, and the own-shell correction of the
        # partly filled shells (self factor below 1).
        def add(A, B, f=1.0):
            return [[A[a][b] + f * B[a][b] for b in range(len(A))] for a in range(len(A))]
        gtot = None
        for l in members:
            if not members[l]:
                continue
            cs = [C[i] for i in members[l]]
            nb = len(cs[0])
            # one density for the block: sum over its shells of n c c^T, as one pseudo-shell
            Dsum = [[sum(sh[i][1] * C[i][a] * C[i][b] for i in members[l]) for b in range(nb)] for a in range(nb)]
            g = at.g_density(l, Dsum)
            gtot = g if gtot is None else (add(gtot[0], g[0]), add(gtot[1], g[1]) if g[1] and gtot[1] else (gtot[1] or g[1]))
        F = []  # Fock of each shell on its own block
        for i, (l, n) in enumerate(sh):
            f = add(blocks[l][0], gtot[l])
            if abs(selfc[i] - 1.0) > 1e-15:
                gi = at.g_of(l, C[i], n)
                f = add(f, gi[l], selfc[i] - 1.0)
            F.append(f)
        e_new = 0.0
        for i, (l, n) in enumerate(sh):
            c = C[i]
            hb = blocks[l][0]
            e_new += n * 0.5 * sum(c[a] * (hb[a][b] + F[i][a][b]) * c[b] for a in range(len(c)) for b in range(len(c)))
        grad = 0.0
        for l in members:
            mem = members[l]
            if not mem:
                continue
            Xl = X[l]
            nb = len(Xl)
            # current orbitals of the block in the orthonormal basis, completed to a full set
            Sl = blocks[l][1]
            occ = [C[i] for i in mem]
            # orthonormal complement: project the orthonormal basis onto the space outside occ
            Xi = mat(tr(Xl), Sl)  # X^T S: maps AO coefficients to orthonormal components
            U = [[sum(Xi[r][k] * c[k] for k in range(nb)) for r in range(nb)] for c in occ]
            basis = [u[:] for u in U]
            for r in range(nb):
                v = [float(r == k) for k in range(nb)]
                for b in basis:
                    dot = sum(v[k] * b[k] for k in range(nb))
                    v = [v[k] - dot * b[k] for k in range(nb)]
                for b in basis:
                    dot = sum(v[k] * b[k] for k in range(nb))
                    v = [v[k] - dot * b[k] for k in range(nb)]
                norm = math.sqrt(sum(x * x for x in v))
                if norm > 1e-6 and len(basis) < nb:
                    basis.append([x / norm for x in v])
            Cmo = [[sum(Xl[a][k] * basis[m][k] for k in range(nb)) for m in range(nb)] for a in range(nb)]
            kind = [mem[m] if m < len(mem) else -1 for m in range(nb)]
            Fmo = {}
            for i in mem:
                Fmo[i] = mat(tr(Cmo), mat(F[i], Cmo))
            last = mem[-1]
            R = [[0.0] * nb for _ in range(nb)]
            for m1 in range(nb):
                for m2 in range(nb):
                    s1, s2 = kind[m1], kind[m2]
                    if s1 == s2:
                        R[m1][m2] = Fmo[s1 if s1 >= 0 else last][m1][m2]
                        continue
                    w1 = w[s1] if s1 >= 0 else 0.0
                    w2 = w[s2] if s2 >= 0 else 0.0
                    f1 = Fmo[s1][m1][m2] if s1 >= 0 else 0.0
                    f2 = Fmo[s2][m1][m2] if s2 >= 0 else 0.0
                    gval = w1 * f1 - w2 * f2
                    grad = max(grad, abs(gval))
                    R[m1][m2] = gval / (w1 - w2) if w1 != w2 else (Fmo[s1][m1][m2] if s1 >= 0 else f2)
            e, u = jacobi(R)
            vec = mat(Cmo, u)
            for k, i in enumerate(mem):
                C[i] = [vec[r][k] for r in range(nb)]
        if prt:
            print(z, it, e_new, grad)
        if grad < 1e-8 and abs(e_new - energy) < 1e-12:
            energy = e_new
            break
        energy = e_new
    else:
        raise SystemExit('atom %d did not converge' % z)
    # the largest coefficient of every orbital positive
    out = []
    for c in C:
        big = max(c, key=abs)
        out.append([x if big > 0 else -x for x in c])
    return energy, out


def main():
    prt = '--print' in sys.argv
    import multiprocessing
    with multiprocessing.Pool(6) as pool:
        results = pool.map(solve, range(1, 19))
    rows = []
    for z, (e, orbs) in zip(range(1, 19), results):
        flat = [x for c in orbs for x in c]
        rows.append((z, e, flat))
        if prt:
            print('Z=%d E=%.10f' % (z, e))
            for c in orbs:
                print('  ' + ' '.join('%.9g' % x for x in c))
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, '..', 'data', 'etgto.cpp'), 'w') as f:
        f.write('// Generated by basis/gen/etgto_atoms.py: contraction coefficients of the internal even-tempered\n'
                '// minimal basis, shell after shell in the layout order, for normalised primitives.\n'
                '#include "basis/etgto.h"\n\nnamespace korvid {\n\n'
                'const EtgtoCoefficients ETGTO_COEFFICIENTS[19] = {\n    {0, {}},\n')
        for z, e, flat in rows:
            f.write('    // Z = %d, average-configuration Hartree-Fock energy %.10f\n' % (z, e))
            f.write('    {%d, {' % len(flat))
            for k, x in enumerate(flat):
                if k % 4 == 0:
                    f.write('\n         ')
                f.write(' %.17g,' % x)
            f.write('}},\n')
        f.write('};\n\n}  // namespace korvid\n')


if __name__ == '__main__':
    main()
