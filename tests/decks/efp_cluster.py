# Decks and checks of efp_cluster.sh: fragments alone (COORD=FRAGONLY), their energy table
# recomputed here from the formulas of classical electrostatics on the raw moments of the decks.
#   python3 efp_cluster.py decks            writes NAME.inp for every case, prints the names
#   python3 efp_cluster.py check DIR        compares DIR/NAME.out with the recomputation
# Fragments are placed by translation only (the $EFRAG cards are the group's own points moved),
# so the placed moments are the written ones; the frame case writes the same potential in a
# rotated frame and must give the same table.
import math
import re
import sys
from itertools import permutations, product


# Small vector helpers (the suite's Python has no numpy): vectors are tuples of three.
def add(a, b): return tuple(x + y for x, y in zip(a, b))
def sub(a, b): return tuple(x - y for x, y in zip(a, b))
def scale(c, a): return tuple(c * x for x in a)
def dot(a, b): return sum(x * y for x, y in zip(a, b))
def matvec(m, v): return tuple(dot(row, v) for row in m)
def matmul(a, b): return [[sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)] for i in range(3)]
def transpose(a): return [[a[j][i] for j in range(3)] for i in range(3)]
ZERO = (0.0, 0.0, 0.0)


def solve(a, b):
    """a x = b by Gaussian elimination with partial pivoting."""
    n = len(b)
    m = [list(row) + [b[i]] for i, row in enumerate(a)]
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(m[r][c]))
        m[c], m[p] = m[p], m[c]
        for r in range(n):
            if r != c:
                f = m[r][c] / m[c][c]
                m[r] = [x - f * y for x, y in zip(m[r], m[c])]
    return [m[i][n] / m[i][i] for i in range(n)]

BOHR = 1.8897259877218677  # bohr per angstrom, as $EFRAG reads lengths

# ---------------------------------------------------------------------------------------------
# Fragment potentials: points (name, xyz bohr, mass, Z), charges (electronic, nuclear), dipoles,
# plain second moments XX YY ZZ XY XZ YZ and third moments XXX YYY ZZZ XXY XXZ XYY YYZ XZZ YZZ XYZ.
A_PTS = [('A1', (0.0, 0.0, 0.0), 15.99, 8.0), ('A2', (1.4, 0.0, 0.8), 1.0, 1.0), ('A3', (-1.4, 0.0, 0.8), 1.0, 1.0)]
A_MONO = {'A1': (-0.8, 0.1), 'A2': (0.4, 0.0), 'A3': (0.45, -0.1)}
A_DIP = {'A1': (0.1, 0.2, 0.3), 'A2': (0.1, -0.05, 0.1)}
A_QUAD = {'A1': (0.3, -0.2, 0.5, 0.1, 0.05, -0.07), 'A3': (-0.1, 0.2, 0.15, 0.0, -0.03, 0.04)}
A_OCT = {'A2': (0.1, 0.2, 0.3, 0.05, -0.04, 0.03, 0.02, 0.01, -0.06, 0.07)}

QIDX = [(0, 0), (1, 1), (2, 2), (0, 1), (0, 2), (1, 2)]
OIDX = [(0, 0, 0), (1, 1, 1), (2, 2, 2), (0, 0, 1), (0, 0, 2), (0, 1, 1), (1, 1, 2), (0, 2, 2), (1, 2, 2), (0, 1, 2)]


def rot(ax, ay, az):
    cx, sx, cy, sy, cz, sz = math.cos(ax), math.sin(ax), math.cos(ay), math.sin(ay), math.cos(az), math.sin(az)
    rx = [[1, 0, 0], [0, cx, -sx], [0, sx, cx]]
    ry = [[cy, 0, sy], [0, 1, 0], [-sy, 0, cy]]
    rz = [[cz, -sz, 0], [sz, cz, 0], [0, 0, 1]]
    return matmul(rz, matmul(ry, rx))


def full2(v):
    t = {}
    for c, (a, b) in enumerate(QIDX):
        t[a, b] = t[b, a] = v[c]
    return t


def full3(v):
    t = {}
    for c, idx in enumerate(OIDX):
        for p in set(permutations(idx)):
            t[p] = v[c]
    return t


class Potential:
    def __init__(self, pts, mono=None, dip=None, quad=None, oct_=None, screen=None, pol=None, dyn=None, rep=None):
        self.pts = [(n, tuple(map(float, x)), m, z) for n, x, m, z in pts]
        self.mono, self.dip, self.quad, self.oct = mono or {}, dip or {}, quad or {}, oct_ or {}
        self.screen = screen  # (section, {name: (coefficient, exponent)})
        self.pol = pol or []  # (name, xyz, 9 tensor values XX YY ZZ XY XZ YZ YX ZX ZY)
        self.dyn = dyn or []  # per polarisable point: its isotropic polarisability at frequency 1
        self.rep = rep or []  # (point name, [(coefficient, exponent, power given)]) of the fitted repulsion

    def rotated(self, r):
        """The same potential written in another own frame (coordinates and moments turned by r)."""
        pts = [(n, matvec(r, x), m, z) for n, x, m, z in self.pts]
        dip = {k: matvec(r, v) for k, v in self.dip.items()}
        quad = {}
        for k, v in self.quad.items():
            t = full2(v)
            quad[k] = tuple(sum(r[i][a] * r[j][b] * t[a, b] for a in range(3) for b in range(3)) for i, j in QIDX)
        oct_ = {}
        for k, v in self.oct.items():
            t = full3(v)
            oct_[k] = tuple(sum(r[i][a] * r[j][b] * r[l][c] * t[a, b, c] for a in range(3) for b in range(3)
                                for c in range(3)) for i, j, l in OIDX)
        return Potential(pts, self.mono, dip, quad, oct_, self.screen, self.pol, rep=self.rep)

    def com(self, shift):
        m = sum(w for _, _, w, _ in self.pts)
        return tuple(sum(w * x[a] for _, x, w, _ in self.pts) / m + shift[a] for a in range(3))

    def group(self, name):
        f = lambda v: ' '.join(('%.9f' % round(x, 9)).rstrip('0').rstrip('.') for x in v)
        out = [' $' + name, 'POTENTIAL ' + name, 'COORDINATES']
        out += [' %s %s %.5f %.1f' % (n, f(x), m, z) for n, x, m, z in self.pts]
        out.append('STOP')
        for title, table in (('MONOPOLES', self.mono), ('DIPOLES', self.dip), ('QUADRUPOLES', self.quad),
                             ('OCTUPOLES', self.oct)):
            if table:
                out += [title] + [' %s %s' % (k, f(v)) for k, v in table.items()] + ['STOP']
        if self.screen:
            sec, table = self.screen
            out += [sec] + [' %s %s' % (k, f(v)) for k, v in table.items()] + ['STOP']
        if self.pol:
            out.append('POLARIZABLE POINTS')
            for n, x, t in self.pol:
                out += [' %s %s' % (n, f(x)), ' ' + f(t)]
            out.append('STOP')
        if self.dyn:
            # Twelve frequencies, all points for the first frequency first.
            out.append('DYNAMIC POLARIZABLE POINTS')
            for q in range(12):
                for (n, x, _), iso in zip(self.pol, self.dyn):
                    out += [' %s %s' % (n, f(x)), ' ' + f(dyn_tensor(iso, q))]
            out.append('STOP')
        if self.rep:
            out.append('REPULSIVE POTENTIAL')
            for n, terms in self.rep:
                out += [' %s %d' % (n, len(terms))] + [' %s' % f(t) for t in terms]
            out.append('STOP')
        out.append(' $END')
        return '\n'.join(out)

    def placed(self, shift):
        """Points of the potential moved by shift (bohr): name, position, e, n, dipole, Q, O."""
        out = []
        for n, x, m, z in self.pts:
            e, nuc = self.mono.get(n, (0.0, 0.0))
            out.append((n, add(x, shift), e, nuc, tuple(map(float, self.dip.get(n, ZERO))),
                        full2(self.quad[n] if n in self.quad else (0,) * 6),
                        full3(self.oct[n] if n in self.oct else (0,) * 10)))
        return out


# ---------------------------------------------------------------------------------------------
# Derivatives of 1/|r|: d^(t,u,v) by the Hermite recursion of the point-charge limit.
def inv_r_derivs(r, top):
    R = math.sqrt(dot(r, r))
    memo = {}

    def rr(n, t, u, v):
        key = (n, t, u, v)
        if key in memo:
            return memo[key]
        if t < 0 or u < 0 or v < 0:
            return 0.0
        if t == u == v == 0:
            val = (-1) ** n * math.prod(range(1, 2 * n, 2)) / R ** (2 * n + 1)
        elif t > 0:
            val = (t - 1) * rr(n + 1, t - 2, u, v) + r[0] * rr(n + 1, t - 1, u, v)
        elif u > 0:
            val = (u - 1) * rr(n + 1, t, u - 2, v) + r[1] * rr(n + 1, t, u - 1, v)
        else:
            val = (v - 1) * rr(n + 1, t, u, v - 2) + r[2] * rr(n + 1, t, u, v - 1)
        memo[key] = val
        return val

    return {(t, u, v): rr(0, t, u, v) for t in range(top + 1) for u in range(top + 1) for v in range(top + 1)
            if t + u + v <= top}


def moments(p):
    """Raw moments of a placed point by multi-index, with the Taylor weight 1/alpha!."""
    _, _, e, n, mu, q, o = p
    out = {0: {(0, 0, 0): e + n}, 1: {}, 2: {}, 3: {}}
    for a in range(3):
        idx = [0, 0, 0]
        idx[a] = 1
        out[1][tuple(idx)] = mu[a]
    for c, (a, b) in enumerate(QIDX):
        idx = [0, 0, 0]
        idx[a] += 1
        idx[b] += 1
        out[2][tuple(idx)] = q[a, b] / math.prod(math.factorial(i) for i in idx)
    for c, (a, b, d) in enumerate(OIDX):
        idx = [0, 0, 0]
        for i in (a, b, d):
            idx[i] += 1
        out[3][tuple(idx)] = o[a, b, d] / math.prod(math.factorial(i) for i in idx)
    return out


FAMILIES = {(0, 0): 'CHARGE-CHARGE', (0, 1): 'CHARGE-DIPOLE', (0, 2): 'CHARGE-QUADRUPOLE',
            (0, 3): 'CHARGE-OCTUPOLE', (1, 1): 'DIPOLE-DIPOLE', (1, 2): 'DIPOLE-QUADRUPOLE',
            (2, 2): 'QUADRUPOLE-QUADRUPOLE'}


def electrostatics(frags):
    """The seven families summed over all pairs of fragments: E = sum over the moments of k and l
    of M_k M_l (-1)^|beta| d^(alpha+beta) (1/R), r = R_k - R_l."""
    fam = {v: 0.0 for v in FAMILIES.values()}
    for i in range(len(frags)):
        for j in range(i):
            for pk in frags[i]:
                mk = moments(pk)
                for pl in frags[j]:
                    ml = moments(pl)
                    d = inv_r_derivs(sub(pk[1], pl[1]), 6)
                    for (ok, ol) in product(range(4), range(4)):
                        key = (min(ok, ol), max(ok, ol))
                        if key not in FAMILIES:
                            continue
                        s = 0.0
                        for a, va in mk[ok].items():
                            for b, vb in ml[ol].items():
                                s += va * vb * (-1) ** ol * d[tuple(x + y for x, y in zip(a, b))]
                        fam[FAMILIES[key]] += s
    return fam


# ---------------------------------------------------------------------------------------------
# Screened charge-charge and charge-dipole terms, from the damping functions' closed forms.
def epen(p, q, a2, b2, d, dip):
    ep, eq = math.exp(-p), math.exp(-q)
    if d >= 1e-5:
        if not dip:
            return b2 / (a2 - b2) * ep - a2 / (a2 - b2) * eq, -eq, -ep
        return (b2 / (a2 - b2) * (1 + p) * ep - a2 / (a2 - b2) * (1 + q) * eq, -(1 + q) * eq, -(1 + p) * ep)
    if not dip:
        return -(1 + p / 2) * ep, -ep, -ep
    return -(1 + p + p * p / 2) * ep, -(1 + p) * ep, -(1 + p) * ep


def screened(frags, scr, model, scroff):
    """Screening parts added to CHARGE-CHARGE and CHARGE-DIPOLE (fragment pairs j < i)."""
    cc = cd = 0.0
    for i in range(len(frags)):
        for j in range(i):
            for pk in frags[i]:
                for pl in frags[j]:
                    r = sub(pk[1], pl[1])
                    R = math.sqrt(dot(r, r))
                    if R > scroff:
                        continue
                    ck, ak = scr.get(pk[0], (0.0, 0.0))
                    cl, al = scr.get(pl[0], (0.0, 0.0))
                    ek, nk, el, nl = pk[2], pk[3], pl[2], pl[3]
                    mk, ml = dot(pk[4], r), dot(pl[4], r)
                    if model == 1:
                        gk = -ck * math.exp(-ak * R * R) if ak and ck else 0.0
                        gl = -cl * math.exp(-al * R * R) if al and cl else 0.0
                        cc += ((gk + gl) * ek * el + nk * el * gl + ek * nl * gk) / R
                        if ck * cl:
                            s = ak + al
                            cc += ek * el * ck * cl * (
                                math.exp(-ak * al * R * R / s) * math.sqrt(math.pi / s ** 3) * ak * al *
                                (1 - math.erf(R * ak / math.sqrt(s)) - math.erf(R * al / math.sqrt(s))) +
                                (ak * math.exp(-ak * R * R) + al * math.exp(-al * R * R)) / (s * R))
                        qk, ql = ek + nk, el + nl
                        cd += ((1 + 2 * ak * R * R) * qk * gk * ml - (1 + 2 * al * R * R) * ql * gl * mk) / R ** 3
                        continue
                    if ck == 0 and cl == 0:
                        continue
                    ak = 1e20 if ck == 0 else ak
                    al = 1e20 if cl == 0 else al
                    args = (ak * R, al * R, ak * ak, al * al, abs(ak - al))
                    f, g_l, g_k = epen(*args, dip=False)
                    cc += (ek * el * f + nk * el * g_l + ek * nl * g_k) / R
                    if model in (3, 5):
                        f, g_l, g_k = epen(*args, dip=True)
                        cd += ((ek * f + nk * g_l) * ml - (el * f + nl * g_k) * mk) / R ** 3
    return cc, cd


# ---------------------------------------------------------------------------------------------
# Polarisation: the induced dipoles mu_p = alpha_p (F0_p + sum_q T_pq mu_q) solved as one linear
# system, E = -1/2 sum mu . F0.
def tensor(t):
    return [[t[0], t[3], t[4]], [t[6], t[1], t[5]], [t[7], t[8], t[2]]]


def polarisation(frags, pols):
    """frags: placed multipole points per fragment; pols: (fragment, position, tensor)."""
    n = len(pols)
    f0 = [0.0] * (3 * n)
    for p, (fi, x, _) in enumerate(pols):
        for fj, pts in enumerate(frags):
            if fj == fi:
                continue
            for pt in pts:
                r = sub(x, pt[1])
                R = math.sqrt(dot(r, r))
                for a in range(3):
                    f0[3 * p + a] += (pt[2] + pt[3]) * r[a] / R ** 3
    # (1 - alpha T) mu = alpha F0, T the dipole field tensor between points of different fragments.
    m = [[float(i == j) for j in range(3 * n)] for i in range(3 * n)]
    rhs = [0.0] * (3 * n)
    for p, (fi, x, t) in enumerate(pols):
        al = tensor(t)
        for a in range(3):
            rhs[3 * p + a] = sum(al[a][b] * f0[3 * p + b] for b in range(3))
        for q, (fj, y, _) in enumerate(pols):
            if fj == fi:
                continue
            r = sub(x, y)
            R = math.sqrt(dot(r, r))
            tt = [[3 * r[a] * r[b] / R ** 5 - (a == b) / R ** 3 for b in range(3)] for a in range(3)]
            at = matmul(al, tt)
            for a in range(3):
                for b in range(3):
                    m[3 * p + a][3 * q + b] -= at[a][b]
    mu = solve(m, rhs)
    return -0.5 * dot(mu, f0), tuple(sum(mu[3 * p + a] for p in range(n)) for a in range(3))


# ---------------------------------------------------------------------------------------------
# Switching of a fragment pair on the distance d of the centres of mass (bohr).
def switch(d, swr1, swr2, iswf):
    if d > swr2:
        return 0.0
    if d <= swr1:
        return 1.0
    if iswf == 1:
        u = (d * d - swr1 * swr1) / (swr2 * swr2 - swr1 * swr1)
        return 1 - 10 * u ** 3 + 15 * u ** 4 - 6 * u ** 5
    return (1 + math.cos(math.pi * (d - swr1) / (swr2 - swr1))) / 2


# Dynamic polarisabilities: a tensor at frequency q with trace 3 iso/(1 + q/2), off-diagonal parts
# that the isotropic average does not see; the dispersion is -4/3 sum_kl C6 f(1.5 R)/R^6 with
# C6 = sum_q w_q iso_k(q) iso_l(q) and the Tang-Toennies damping of order 6.
DYN_W = (0.007208609902296804, 0.017697067815034887, 0.03066090859625175, 0.04838129325624989,
         0.07487883042065052, 0.1180651590136163, 0.19535413832209084, 0.35055692324483223,
         0.7157711355442957, 1.8140975997632396, 6.9792344511487086, 83.24809388296585)


def dyn_iso(iso, q):
    return round(iso / (1 + q / 2), 6)


def dyn_tensor(iso, q):
    a = dyn_iso(iso, q)
    return (a * 1.2, a * 0.9, a * 0.9, 0.1, -0.05, 0.02, 0.1, -0.05, 0.02)


def dispersion(frags):
    """frags: per fragment the list of (position, iso at frequency 1) of its points."""
    e = 0.0
    for i in range(len(frags)):
        for j in range(i + 1, len(frags)):
            for xk, ik in frags[i]:
                for xl, il in frags[j]:
                    r = sub(xk, xl)
                    R = math.sqrt(dot(r, r))
                    c6 = sum(w * (sum(dyn_tensor(ik, q)[:3]) / 3) * (sum(dyn_tensor(il, q)[:3]) / 3)
                             for q, w in enumerate(DYN_W))
                    u = 1.5 * R
                    fd = 1 - math.exp(-u) * sum(u ** n / math.factorial(n) for n in range(7))
                    e -= c6 * fd / R ** 6
    return 4.0 / 3.0 * e


# ---------------------------------------------------------------------------------------------
# The built-in H2ORHF water: its frame, the masses of its atoms and the pair fit of its
# repulsive points O1, H2, H3 and the centre of mass (exponents, prefactors: O-O O-H O-C H-H H-C C-C).
W_ATOMS = [('ZO1', (0.0, 0.0, -0.119151), 15.99491), ('ZH2', (-1.431042, 0.0, 0.94551), 1.007825),
           ('ZH3', (1.431042, 0.0, 0.94551), 1.007825)]
W_AREL = (1.4362041, 1.6618349, 1.2578017, 3.5264849, 1.1335629, 1.8712451)
W_CREL = (-24.269765, 3.7022852, 4.2645641, 6.231693, -0.42798437, 128.74969)


def water_repulsion(shifts, rotations):
    kinds = (0, 1, 1, 2)
    slot = ((0, 1, 2), (1, 3, 4), (2, 4, 5))
    placed = []
    for s, r in zip(shifts, rotations):
        x = [add(matvec(r, p), s) for _, p, _ in W_ATOMS]
        m = [w for _, _, w in W_ATOMS]
        c = tuple(sum(mi * xi[a] for mi, xi in zip(m, x)) / sum(m) for a in range(3))
        placed.append(x + [c])
    e = 0.0
    for i in range(len(placed)):
        for j in range(i + 1, len(placed)):
            for a, xa in enumerate(placed[i]):
                for b, xb in enumerate(placed[j]):
                    v = slot[kinds[a]][kinds[b]]
                    e += W_CREL[v] * math.exp(-W_AREL[v] * math.sqrt(dot(sub(xa, xb), sub(xa, xb))))
    return e


# ---------------------------------------------------------------------------------------------
# The cases.
def efrag_cards(pot, shift, name, rotation=None):
    pts = pot.pts[:3]
    lines = ['FRAGNAME=' + name]
    for n, x, _, _ in pts:
        y = add(matvec(rotation, x) if rotation is not None else x, shift)
        lines.append(' %s %s' % (n, ' '.join('%.13f' % (v / BOHR) for v in y)))
    return '\n'.join(lines)


def deck(options, cards, groups, runtyp='ENERGY'):
    return ' $CONTRL COORD=FRAGONLY RUNTYP=%s $END\n $EFRAG\nCOORD=CART %s\n%s\n $END\n%s\n' % (
        runtyp, options, '\n'.join(cards), '\n'.join(groups))


A = Potential(A_PTS, A_MONO, A_DIP, A_QUAD, A_OCT)
SHIFTS = [ZERO, (2.1, -1.3, 5.6)]  # 6.1 bohr apart
SCR_AB = {'A1': (0.9, 1.7), 'A2': (0.6, 2.1), 'A3': (0.0, 1.9)}  # A3: zero coefficient
SCR_EQ = {'A1': (0.9, 1.7), 'A2': (0.6, 1.700005), 'A3': (0.7, 2.3)}  # A1, A2 within 1e-5


def cases():
    c = {}
    groups = [A.group('AA')]
    cards = [efrag_cards(A, s, 'AA') for s in SHIFTS]
    c['elec'] = (deck('NOEXREP', cards, groups), ('elec', None))
    # The same lab-frame potential written in a turned own frame.
    # Rational turns (cosines 3/5 and 4/5) keep the turned moments finite decimals that fit the
    # cards exactly; octupoles would not fit 80 columns, so this potential stops at quadrupoles.
    # The $EFRAG cards are those of the unturned potential: the placed potential is the same.
    aq = Potential(A_PTS, A_MONO, A_DIP, A_QUAD)
    r = matmul([[0.8, -0.6, 0], [0.6, 0.8, 0], [0, 0, 1]], [[1, 0, 0], [0, 0.6, -0.8], [0, 0.8, 0.6]])
    c['elec_q'] = (deck('NOEXREP', [efrag_cards(aq, s, 'AA') for s in SHIFTS], [aq.group('AA')]), ('elec_q', None))
    c['elec_frame'] = (deck('NOEXREP', [efrag_cards(aq, s, 'AA') for s in SHIFTS], [aq.rotated(r).group('AA')]),
                       ('same', 'elec_q'))
    # Screening: SCREEN1 ... SCREEN5 sections on a charge-dipole potential.
    cd = Potential(A_PTS, A_MONO, A_DIP)
    for m in range(1, 6):
        for tag, table in (('ab', SCR_AB), ('eq', SCR_EQ)):
            if m == 1:  # Gaussian exponents (of R^2) that reach the other fragment
                table = {k: (cc, a / 20) for k, (cc, a) in table.items()}
            p = Potential(A_PTS, A_MONO, A_DIP, screen=('SCREEN%d' % m, table))
            c['scr%d_%s' % (m, tag)] = (deck('NOEXREP', [efrag_cards(p, s, 'AA') for s in SHIFTS], [p.group('AA')]),
                                        ('screen', (m, table, 11.0 if m >= 2 else 10000.0)))
    # Beyond SCROFF (4 bohr here, the pair is 6.1 apart) no screening is applied.
    p = Potential(A_PTS, A_MONO, A_DIP, screen=('SCREEN3', SCR_AB))
    c['scr3_off'] = (deck('NOEXREP SCROFF=4', [efrag_cards(p, s, 'AA') for s in SHIFTS], [p.group('AA')]),
                     ('screen', (3, SCR_AB, 4.0)))
    del cd
    # Polarisation: a charge fragment and two fragments of one polarisable point each.
    q = Potential(A_PTS, A_MONO)
    t1 = (1.3, 0.9, 1.6, 0.1, -0.2, 0.05, 0.15, -0.1, 0.08)
    t2 = (2.0, 1.1, 0.7, -0.3, 0.1, 0.2, -0.25, 0.12, 0.18)
    pa = Potential(A_PTS, pol=[('P1', (0.3, 0.2, 0.4), t1)])
    pb = Potential(A_PTS, pol=[('P2', (-0.2, 0.5, 0.1), t2)])
    pshift = [ZERO, (5.5, 1.0, 0.5), (-1.0, 4.5, 4.0)]
    c['pol'] = (deck('NOEXREP', [efrag_cards(q, pshift[0], 'QQ'), efrag_cards(pa, pshift[1], 'PA'),
                                 efrag_cards(pb, pshift[2], 'PB')], [q.group('QQ'), pa.group('PA'), pb.group('PB')]),
                ('pol', (q, pa, pb, pshift)))
    # Switching between SWR1 and SWR2 (both forms), a pair beyond SWR2 and beyond the cut-offs.
    d = math.sqrt(dot(sub(A.com(SHIFTS[1]), A.com(SHIFTS[0])), sub(A.com(SHIFTS[1]), A.com(SHIFTS[0]))))
    for name, opts, sw in (('sw1', 'ISWF=1 SWR1=2.5 SWR2=4.0', (2.5, 4.0, 1)), ('sw2', 'ISWF=2 SWR1=2.5 SWR2=4.0', (2.5, 4.0, 2)),
                           ('sw_beyond', 'SWR1=2.0 SWR2=3.0', (2.0, 3.0, 1)), ('rcut', 'RCUT=3.0', None),
                           ('xcut', 'XCUT=1.0', None)):
        factor = switch(d, sw[0] * BOHR, sw[1] * BOHR, sw[2]) if sw else 0.0
        c[name] = (deck('NOEXREP ' + opts, [efrag_cards(A, s_, 'AA') for s_ in SHIFTS], [A.group('AA')]),
                   ('scaled', factor))
    # Dynamic polarisabilities: two fragments of two polarisable points each.
    ta = (1.1, 0.8, 1.4, 0.1, 0.0, -0.1, 0.1, 0.05, 0.0)
    da = Potential(A_PTS, A_MONO, pol=[('P1', (0.2, 0.1, 0.3), ta), ('P2', (-0.6, 0.2, 0.9), ta)], dyn=[1.7, 0.9])
    dshift = [ZERO, (1.5, 2.0, 6.5)]
    c['dyn'] = (deck('NOEXREP', [efrag_cards(da, s_, 'DA') for s_ in dshift], [da.group('DA')]), ('dyn', (da, dshift)))
    # The same two fragments beside a QM water (STO-3G, bohr) far from them: their pair terms
    # join the nuclear energy and must be the fragment-only table.
    far = [add(s_, (0.0, 0.0, 30.0)) for s_ in SHIFTS]
    # (The $EFRAG cards follow the units of $DATA: angstrom here, as in the fragment-only decks.)
    water = '\n'.join('%s %.1f %s' % (n, z, ' '.join('%.12f' % (v / BOHR) for v in x))
                       for n, z, x in (('O', 8.0, (0.0, 0.0, -0.1294)), ('H', 1.0, (0.0, -1.4941, 1.0274)),
                                       ('H', 1.0, (0.0, 1.4941, 1.0274))))
    c['qm_pairs'] = (' $CONTRL SCFTYP=RHF RUNTYP=ENERGY $END\n $BASIS GBASIS=STO NGAUSS=3 $END\n'
                     ' $DATA\nWATER AND TWO FRAGMENTS\nC1\n%s\n $END\n $EFRAG\nCOORD=CART NOEXREP\n%s\n $END\n%s\n' % (
                         water, '\n'.join(efrag_cards(A, s_, 'AA') for s_ in far), A.group('AA')), ('qm', None))
    # FRAGTYP=MP2: MP2-level charges for the electrostatics and the second polarisation pass
    # (the fragment's tensor at its last polarisable point), HF-level charges (MONOHF) for the
    # first pass, and the fitted C6/C8 dispersion of the $FRGDPS/$FRGDP8 pairs.
    c['mp2'] = (mp2_deck(), ('mp2', None))
    # Two built-in waters, the second turned and moved: the fitted repulsion.
    wr = [rot(0, 0, 0), rot(0.3, 1.2, -0.7)]
    ws = [ZERO, (1.0, -2.0, 5.2)]
    wcards = []
    for s, rr in zip(ws, wr):
        wcards.append('FRAGNAME=H2ORHF\n' + '\n'.join(
            ' %s %s' % (n, ' '.join('%.13f' % (v / BOHR) for v in add(matvec(rr, x), s))) for n, x, _ in W_ATOMS))
    c['water2'] = (deck('', wcards, []), ('water', (ws, wr)))
    return c


MP2_HF = {'A1': (-0.7, 0.05), 'A2': (0.35, 0.0), 'A3': (0.3, 0.0)}
MP2_T1 = (1.3, 0.9, 1.6, 0.1, -0.2, 0.05, 0.15, -0.1, 0.08)
MP2_T2 = (4.0, 3.5, 3.0, 0.2, 0.1, -0.1, 0.25, 0.05, -0.15)
MP2_SHIFTS = [ZERO, (1.5, -2.0, 5.5), (-4.0, 3.0, 2.5)]
# Dispersion fits (C, a, b) of the point pairs A1-A1, A1-CENTER, CENTER-CENTER, for powers 6 and 8.
MP2_FIT = {6: {('A1', 'A1'): (-12.0, 0.9, 1.4), ('A1', 'CENTER'): (-6.0, 0.7, 1.1), ('CENTER', 'CENTER'): (-20.0, 0.8, 0.9)},
           8: {('A1', 'A1'): (-90.0, 0.9, 1.2), ('A1', 'CENTER'): (-40.0, 0.6, 1.0), ('CENTER', 'CENTER'): (-150.0, 0.7, 0.8)}}
MP2_P1 = (0.3, 0.2, 0.4)


def mp2_deck():
    p = Potential(A_PTS, A_MONO, pol=[('P1', MP2_P1, MP2_T1)])
    text = p.group('MM').replace(' $END', '')
    f = lambda v: ' '.join('%.10g' % x for x in v)
    text += 'MONOHF\n' + ''.join(' %s %s\n' % (k, f(v)) for k, v in MP2_HF.items()) + 'STOP\n'
    text += 'POLARIZ2\n A3\n %s\nSTOP\n' % f(MP2_T2)
    text += 'DISPERSION\n A1 1\n 1.0 1.0 0\nSTOP\n $END'
    groups = [text]
    for power, name in ((6, 'FRGDPS'), (8, 'FRGDP8')):
        lines = [' $' + name, 'PAIR MM MM']
        for (a, b), (cc, aa, bb) in MP2_FIT[power].items():
            lines.append(' %s %s %s' % (a, b, f((cc, aa, bb))))
            if a != b:
                lines.append(' %s %s %s' % (b, a, f((cc, aa, bb))))
        lines += ['STOP', ' $END']
        groups.append('\n'.join(lines))
    return deck('NOEXREP FRAGTYP=MP2', [efrag_cards(p, s_, 'MM') for s_ in MP2_SHIFTS], groups)


def mp2_check(vals, near, name):
    p = Potential(A_PTS, A_MONO)
    hf = Potential(A_PTS, MP2_HF)
    a3 = A_PTS[2][1]
    # First pass: HF-level charges; the POLARIZ2 point's tensor is the fragment's, placed for the
    # second pass only, so here P1 alone of each fragment is polarised.
    pols = []
    for f, s_ in enumerate(MP2_SHIFTS):
        pols += [(f, add(MP2_P1, s_), MP2_T1), (f, add(a3, s_), MP2_T2)]
    e1, _ = polarisation([hf.placed(s_) for s_ in MP2_SHIFTS], [x for x in pols if x[2] is MP2_T1])
    near(name, 'POLARIZATION ENERGY', vals['POLARIZATION ENERGY'], e1)
    # Second pass: only the last points, MP2-level charges.
    e2, _ = polarisation([p.placed(s_) for s_ in MP2_SHIFTS], [x for x in pols if x[2] is MP2_T2])
    near(name, 'MP2 POLARIZATION ENGY', vals['MP2 POLARIZATION ENGY'], e2)
    fam = electrostatics([p.placed(s_) for s_ in MP2_SHIFTS])
    near(name, 'CHARGE-CHARGE', vals['CHARGE-CHARGE'], fam['CHARGE-CHARGE'])
    for power, label in ((6, 'C6 DISPERSION ENERGY'), (8, 'C8 DISPERSION ENERGY')):
        e = 0.0
        pts = [{'A1': add(A_PTS[0][1], s_), 'CENTER': p.com(s_)} for s_ in MP2_SHIFTS]
        for i in range(3):
            for j in range(i + 1, 3):
                for a in ('A1', 'CENTER'):
                    for b in ('A1', 'CENTER'):
                        cc, aa, bb = MP2_FIT[power][(a, b) if (a, b) in MP2_FIT[power] else (b, a)]
                        r = sub(pts[i][a], pts[j][b])
                        R = math.sqrt(dot(r, r))
                        e += cc * (1 - aa * math.exp(-bb * R)) / R ** power
        near(name, label, vals[label], e)


def parse(path):
    text = open(path).read()
    vals = {}
    for m in re.finditer(r'^ {17}([A-Z0-9 -]+?) *= +(-?\d+\.\d+)$', text, re.M):
        vals[m.group(1).strip()] = float(m.group(2))
    ind = re.findall(r'^ +([XYZ])\(IND\) +(-?\d+\.\d+) +(-?\d+\.\d+)$', text, re.M)
    return vals, {k: float(v) for k, v, _ in ind}


def main():
    if sys.argv[1] == 'decks':
        for name, (text, _) in cases().items():
            open(name + '.inp', 'w').write(text)
            print(name)
        return 0
    d = sys.argv[2]
    bad = 0

    def near(name, what, got, want, tol=1.2e-10):
        nonlocal bad
        ok = abs(got - want) <= tol
        print('%-4s %-12s %-24s %16.10f %18.12f' % ('ok' if ok else 'FAIL', name, what, got, want))
        bad += not ok

    results = {}
    for name, (_, (kind, data)) in cases().items():
        vals, ind = parse('%s/%s.out' % (d, name))
        results[name] = vals
        if kind in ('elec', 'elec_q'):
            pot = A if kind == 'elec' else Potential(A_PTS, A_MONO, A_DIP, A_QUAD)
            fam = electrostatics([pot.placed(s) for s in SHIFTS])
            for k, v in fam.items():
                near(name, k, vals[k], v)
            near(name, 'ELECTROSTATIC ENERGY', vals['ELECTROSTATIC ENERGY'], sum(fam.values()), 2e-10)
            near(name, 'FINAL EFP ENERGY', vals['FINAL EFP ENERGY'], sum(fam.values()), 2e-10)
        elif kind == 'same':
            for k in list(FAMILIES.values()) + ['FINAL EFP ENERGY']:
                near(name, k, vals[k], results[data][k], 1e-10)
        elif kind == 'screen':
            m, table, scroff = data
            p = Potential(A_PTS, A_MONO, A_DIP)
            frags = [p.placed(s) for s in SHIFTS]
            fam = electrostatics(frags)
            cc, cd = screened(frags, table, m, scroff)
            near(name, 'CHARGE-CHARGE', vals['CHARGE-CHARGE'], fam['CHARGE-CHARGE'] + cc)
            near(name, 'CHARGE-DIPOLE', vals['CHARGE-DIPOLE'], fam['CHARGE-DIPOLE'] + cd)
        elif kind == 'pol':
            q, pa, pb, sh = data
            frags = [q.placed(sh[0]), pa.placed(sh[1]), pb.placed(sh[2])]
            pols = [(1, add(pa.pol[0][1], sh[1]), pa.pol[0][2]), (2, add(pb.pol[0][1], sh[2]), pb.pol[0][2])]
            e, total = polarisation(frags, pols)
            near(name, 'POLARIZATION ENERGY', vals['POLARIZATION ENERGY'], e)
            for a, k in enumerate('XYZ'):
                near(name, k + '(IND)', ind[k], total[a], 6e-6)
        elif kind == 'scaled':
            fam = electrostatics([A.placed(s_) for s_ in SHIFTS])
            for k, v in fam.items():
                near(name, k, vals[k], data * v)
            near(name, 'FINAL EFP ENERGY', vals['FINAL EFP ENERGY'], data * sum(fam.values()), 2e-10)
        elif kind == 'dyn':
            da, sh = data
            frags = [da.placed(s_) for s_ in sh]
            pts = [[(add(x, s_), iso) for (_, x, _), iso in zip(da.pol, da.dyn)] for s_ in sh]
            near(name, 'DISPERSION ENERGY', vals['DISPERSION ENERGY'], dispersion(pts))
            pols = [(f, add(x, s_), t) for f, s_ in enumerate(sh) for _, x, t in da.pol]
            e, _ = polarisation(frags, pols)
            near(name, 'POLARIZATION ENERGY', vals['POLARIZATION ENERGY'], e)
        elif kind == 'qm':
            text = open('%s/%s.out' % (d, name)).read()
            got = {m.group(1).strip(): float(m.group(2)) for m in
                   re.finditer(r'^ +-- (EFP [A-Z -]+?|TOTAL INTERFRAGMENT INTERACTION) *= *(-?\d+\.\d+)$', text, re.M)}
            labels = {'CHARGE-CHARGE': 'EFP CHARGE     - EFP CHARGE', 'CHARGE-DIPOLE': 'EFP CHARGE     - EFP DIPOLE',
                      'CHARGE-QUADRUPOLE': 'EFP CHARGE     - EFP QUADRUPOLE',
                      'CHARGE-OCTUPOLE': 'EFP CHARGE     - EFP OCTUPOLE', 'DIPOLE-DIPOLE': 'EFP DIPOLE     - EFP DIPOLE',
                      'DIPOLE-QUADRUPOLE': 'EFP DIPOLE     - EFP QUADRUPOLE',
                      'QUADRUPOLE-QUADRUPOLE': 'EFP QUADRUPOLE - EFP QUADRUPOLE'}
            fam = electrostatics([A.placed(s_) for s_ in SHIFTS])
            for k, v in fam.items():
                near(name, labels[k], got.get(labels[k], float('nan')), v)
            near(name, 'TOTAL INTERFRAGMENT', got.get('TOTAL INTERFRAGMENT INTERACTION', float('nan')),
                 sum(fam.values()), 2e-10)
        elif kind == 'mp2':
            mp2_check(vals, near, name)
        elif kind == 'water':
            near(name, 'REPULSION ENERGY', vals['REPULSION ENERGY'], water_repulsion(*data))
    # Screening models 2 and 4, 3 and 5 give the same table.
    for tag in ('ab', 'eq'):
        for a, b in ((2, 4), (3, 5)):
            for k in ('CHARGE-CHARGE', 'CHARGE-DIPOLE', 'DIPOLE-DIPOLE', 'FINAL EFP ENERGY'):
                near('scr%d=%d_%s' % (a, b, tag), k, results['scr%d_%s' % (a, tag)][k], results['scr%d_%s' % (b, tag)][k], 0)
    print('%d failures' % bad)
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
