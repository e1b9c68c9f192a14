# References of the detmrpt_* decks: psi4 1.3.2 CASSCF orbitals (as tests/decks/mcscf_psi4.py:
# korvid's 6-31G(d) digits in psi4's basis block, puream false, symmetry c1, the decks' bohr
# geometry, scf_type pk, mcscf_type conv, mcscf_e_convergence 1e-12, mcscf_r_convergence 1e-9),
# then, in numpy inside the psi4 run and independent of korvid, the second-order sum over
# determinants:
#   the Fock operator F = h + J(D) - K(D)/2 of the averaged density of the reference states
#   (taken from a CI over the active orbitals in the CASSCF orbitals) is diagonalised within
#   the core (frozen and valence together), active and external blocks; the CI is repeated in
#   those orbitals; E0 of a state = 2 sum(valence eps) + sum_t eps_t gamma_tt; every determinant
#   K outside the reference space reached by a single or double replacement from a reference
#   determinant gets t_I(K) = sum_L C_I(L) <K|H|L> (Slater-Condon over spin orbitals, frozen core
#   folded into h), E_K = sum of the eps of its occupied correlated spin orbitals, and
#   A(I,J) = sum_K t_I(K) t_J(K) / (E0_I - E_K); one state: E(2) = A(1,1) with its class
#   breakdown; several: H = diag(E_CI) + (A + A^T)/2 diagonalised.
#   python3 detmrpt_psi4.py            writes NAME.in for each case
#   psi4 -i NAME.in -o NAME.out        (under taskset -c 2-14); the REF lines carry the values
import os, sys, tempfile
here = os.path.dirname(os.path.abspath(__file__))
cwd = os.getcwd()
os.chdir(tempfile.mkdtemp())
sys.path.insert(0, here)
import prop_psi4_inputs as P
os.chdir(cwd)

ch2 = [('C', 0.0, 0.0, 0.0), ('H', 0.0, 1.635, 1.314), ('H', 0.0, -1.635, 1.314)]

CASES = {
    # name: multiplicity, reference, restricted_docc, active, frozen core, reference states, weights,
    # the state's characters under x -> -x and y -> -y (A1 and B1 of C2v, molecule in yz)
    'ch2_s_cas22': (1, 'rhf', 3, 2, 1, [0], [1.0], (1, 1)),
    'ch2_s_cas22_2st': (1, 'rhf', 3, 2, 1, [0, 1], [0.5, 0.5], (1, 1)),
    'ch2_t_cas66': (3, 'rohf', 1, 6, 1, [0], [1.0], (-1, 1)),
}

BODY = r'''
e, w = energy('casscf', return_wfn=True)
print_out("\nREF E %.12f\n" % e)
import numpy as np
import itertools
mult, ndocc, nact, nfzc, states, weights = MULT, NDOCC, NACT, NFZC, STATES, WEIGHTS
mints = MintsHelper(w.basisset())
hao = mints.ao_kinetic().to_array() + mints.ao_potential().to_array()
eri = mints.ao_eri().to_array()
C = w.Ca().to_array()
nmo = C.shape[1]
nalpha, nbeta = w.nalpha(), w.nbeta()
na, nb = nalpha - ndocc, nbeta - ndocc
enuc = w.molecule().nuclear_repulsion_energy()

# The characters of every orbital under x -> -x and y -> -y (the molecule lies in the yz plane,
# the hydrogens swap under y -> -y), from the AO functions' Cartesian powers and centres.
bs = w.basisset()
comp, cen = [], []
for sh in range(bs.nshell()):
    l = bs.shell(sh).am
    for i in range(l, -1, -1):
        for j in range(l - i, -1, -1):
            comp.append((i, j, l - i - j))
            cen.append(bs.shell_to_center(sh))
nbf = len(comp)
Rx = np.diag([(-1.0) ** c[0] for c in comp])
Ry = np.zeros((nbf, nbf))
mol = w.molecule()
partner = {}
for a in range(mol.natom()):
    for b in range(mol.natom()):
        if abs(mol.x(a) - mol.x(b)) < 1e-8 and abs(mol.y(a) + mol.y(b)) < 1e-8 and abs(mol.z(a) - mol.z(b)) < 1e-8:
            partner[a] = b
local = {a: [m for m in range(nbf) if cen[m] == a] for a in range(mol.natom())}
for m in range(nbf):
    a = cen[m]
    k = local[a].index(m)
    Ry[local[partner[a]][k], m] = (-1.0) ** comp[m][1]

def characters(C):
    out = []
    for k in range(C.shape[1]):
        c = C[:, k]
        out.append(tuple(1 if np.linalg.norm(R @ c - c) < 1e-6 else (-1 if np.linalg.norm(R @ c + c) < 1e-6 else 0)
                         for R in (Rx, Ry)))
    return out

def mo_ints(C):
    h = C.T @ hao @ C
    g = np.einsum('pqrs,pi,qj,rk,sl->ijkl', eri, C, C, C, C, optimize=True)
    return h, g

def strings(n, k):
    return [tuple(s) for s in itertools.combinations(range(n), k)]

def cas_ci(C, nroots):
    # Determinant full CI over the active orbitals, the ndocc lower orbitals doubly occupied,
    # over the determinants of the state's symmetry.
    chars = characters(C)
    h, g = mo_ints(C)
    core = range(ndocc)
    ecore = sum(2 * h[i, i] for i in core) + sum(2 * g[i, i, j, j] - g[i, j, j, i] for i in core for j in core)
    act = list(range(ndocc, ndocc + nact))
    hc = h + sum(2 * g[:, :, i, i] - g[:, i, i, :] for i in core)
    dets = [(a, b) for a in strings(nact, na) for b in strings(nact, nb)
            if all(np.prod([chars[act[x]][r] for x in a + b]) == TARGET[r] for r in (0, 1))]
    n = len(dets)
    def occ(d):
        a, b = d
        return [act[x] for x in a], [act[x] for x in b]
    H = np.zeros((n, n))
    for I, dI in enumerate(dets):
        for J, dJ in enumerate(dets):
            if J < I:
                continue
            H[I, J] = H[J, I] = slater(hc, g, occ(dI), occ(dJ))
    ev, vec = np.linalg.eigh(H)
    # Only roots of the target spin: S^2 from the vectors.
    s2 = [spin2(vec[:, k], dets) for k in range(n)]
    target = (mult - 1) / 2.0
    keep = [k for k in range(n) if abs(s2[k] - target * (target + 1)) < 1e-6]
    ev = ev[keep][:nroots] + ecore + enuc
    vec = vec[:, keep][:, :nroots]
    return ev, vec, dets, act

def apply_ops(occ, ops):
    # ops applied right to left to the spin-orbital list occ; (sign, new list) or None
    occ = sorted(occ, key=order)
    sign = 1
    for kind, x in reversed(ops):
        if kind == 'a':
            if x not in occ:
                return None
            pos = occ.index(x)
            occ.pop(pos)
        else:
            if x in occ:
                return None
            pos = sum(1 for y in occ if order(y) < order(x))
            occ.insert(pos, x)
        sign *= -1 if pos % 2 else 1
    return sign, occ

def spin2(c, dets):
    idx = {(tuple(sorted(a)), tuple(sorted(b))): i for i, (a, b) in enumerate(dets)}
    sz = (na - nb) / 2.0
    s = 0.0
    for I, (a, b) in enumerate(dets):
        if c[I] == 0:
            continue
        occ = [(x, 0) for x in a] + [(x, 1) for x in b]
        for p in range(nact):
            for q in range(nact):
                r = apply_ops(occ, [('c', (q, 1)), ('a', (q, 0)), ('c', (p, 0)), ('a', (p, 1))])
                if r is None:
                    continue
                sg, new = r
                ka = tuple(sorted(x for x, sp in new if sp == 0))
                kb = tuple(sorted(x for x, sp in new if sp == 1))
                J = idx.get((ka, kb))
                if J is not None:
                    s += c[J] * c[I] * sg
    return s + sz * sz + sz

def perm_sign(s, out, into):
    # sign of replacing orbital out by into in the ascending string s
    lo, hi = min(out, into), max(out, into)
    return -1 if sum(1 for x in s if lo < x < hi) % 2 else 1

def slater(h, g, K, L):
    # <K|H|L> for determinants given as (alpha orbitals, beta orbitals); the diagonal included.
    ka, kb = K
    la, lb = L
    so = lambda a, b: [(x, 0) for x in a] + [(x, 1) for x in b]
    k, l = so(ka, kb), so(la, lb)
    sk, sl = set(k), set(l)
    part, hole = [x for x in k if x not in sl], [x for x in l if x not in sk]
    if len(part) > 2:
        return 0.0
    def gi(p, q, r, s):  # <pq|rs>
        if p[1] != r[1] or q[1] != s[1]:
            return 0.0
        return g[p[0], r[0], q[0], s[0]]
    if not part:
        e = sum(h[p[0], p[0]] for p in l)
        e += 0.5 * sum(gi(p, q, p, q) - gi(p, q, q, p) for p in l for q in l)
        return e
    sign = align_sign(l, k, hole, part)
    if len(part) == 1:
        a, i = part[0], hole[0]
        if a[1] != i[1]:
            return 0.0
        x = h[a[0], i[0]] + sum(gi(a, q, i, q) - gi(a, q, q, i) for q in l if q != i)
        return sign * x
    a, b = part
    i, j = hole
    return sign * (gi(a, b, i, j) - gi(a, b, j, i))

def order(x):
    return x[1] * 10000 + x[0]

def align_sign(l, k, hole, part):
    # sign s with a+(part...) a(hole...) |l> = s |k>, spin orbitals ordered alpha first
    occ = sorted(l, key=order)
    s = 1
    for x in hole:
        pos = occ.index(x)
        s *= -1 if pos % 2 else 1
        occ.pop(pos)
    for x in reversed(part):
        pos = sum(1 for y in occ if order(y) < order(x))
        s *= -1 if pos % 2 else 1
        occ.insert(pos, x)
    return s

def act_density(c, dets):
    gam = np.zeros((nact, nact))
    idx = {d: i for i, d in enumerate(dets)}
    for I, (a, b) in enumerate(dets):
        for x in a:
            gam[x, x] += c[I] ** 2
        for x in b:
            gam[x, x] += c[I] ** 2
        for spin, s in ((0, a), (1, b)):
            for p in s:
                for q in range(nact):
                    if q in s:
                        continue
                    t = tuple(sorted((set(s) - {p}) | {q}))
                    d2 = (t, b) if spin == 0 else (a, t)
                    J = idx.get(d2)
                    if J is not None:
                        gam[q, p] += c[J] * c[I] * perm_sign(s, p, q)
    return gam

# The reference CI in the CASSCF orbitals and the averaged density of the states.
nroots = max(states) + 1
ev, vec, dets, act = cas_ci(C, nroots)
gam = sum(wt * act_density(vec[:, s], dets) for s, wt in zip(states, weights))
Dmo = np.zeros((nmo, nmo))
for i in range(ndocc):
    Dmo[i, i] = 2.0
Dmo[ndocc:ndocc + nact, ndocc:ndocc + nact] = gam
D = C @ Dmo @ C.T
J = np.einsum('pqrs,rs->pq', eri, D)
K = np.einsum('prqs,rs->pq', eri, D)
F = C.T @ (hao + J - 0.5 * K) @ C
blocks = [range(0, ndocc), range(ndocc, ndocc + nact), range(ndocc + nact, nmo)]
Cn = np.zeros_like(C)
eps = np.zeros(nmo)
for blk in blocks:
    b = list(blk)
    ev_b, u = np.linalg.eigh(F[np.ix_(b, b)])
    eps[b] = ev_b
    Cn[:, b] = C[:, b] @ u
# The CI again in the canonical orbitals.
ev, vec, dets, act = cas_ci(Cn, nroots)
for k, s in enumerate(states):
    print_out("REF CI %d %.12f\n" % (s + 1, ev[s]))
h, g = mo_ints(Cn)
hc = h + sum(2 * g[:, :, i, i] - g[:, i, i, :] for i in range(nfzc))
nval = ndocc - nfzc
corr = list(range(nfzc, nmo))
val = list(range(nfzc, ndocc))
ext = list(range(ndocc + nact, nmo))
gams = [act_density(vec[:, s], dets) for s in states]
e0 = [2 * sum(eps[v] for v in val) + sum(eps[ndocc + t] * gm[t, t] for t in range(nact)) for gm in gams]
efz = 2 * sum(eps[i] for i in range(nfzc))
for k, s in enumerate(states):
    print_out("REF E0 %d %.12f\n" % (s + 1, e0[k]))
    print_out("REF BARY %d %.12f\n" % (s + 1, efz + e0[k]))
# Excited determinants from each reference determinant.
nst = len(states)
t = {}
def key(a, b):
    return (tuple(sorted(a)), tuple(sorted(b)))
for I, (a, b) in enumerate(dets):
    cs = [vec[I, s] for s in states]
    if max(abs(x) for x in cs) < 1e-14:
        continue
    la = val + [act[x] for x in a]
    lb = val + [act[x] for x in b]
    L = (la, lb)
    occ_so = [(x, 0) for x in la] + [(x, 1) for x in lb]
    virt_so = [(x, sp) for sp, s in ((0, la), (1, lb)) for x in corr if x not in s]
    exc = []
    for i in occ_so:
        for a_ in virt_so:
            if a_[1] == i[1]:
                exc.append(([i], [a_]))
    for i, j in itertools.combinations(occ_so, 2):
        for a_, b_ in itertools.combinations(virt_so, 2):
            if sorted([i[1], j[1]]) == sorted([a_[1], b_[1]]):
                exc.append(([i, j], [a_, b_]))
    for holes, parts in exc:
        ka = set(la) - {x[0] for x in holes if x[1] == 0} | {x[0] for x in parts if x[1] == 0}
        kb = set(lb) - {x[0] for x in holes if x[1] == 1} | {x[0] for x in parts if x[1] == 1}
        if all(v in ka and v in kb for v in val) and not any(x in ext for x in ka | kb):
            continue  # in the reference space
        K = (sorted(ka), sorted(kb))
        x = slater(hc, g, K, (la, lb))
        if x == 0.0:
            continue
        kk = key(ka, kb)
        if kk not in t:
            t[kk] = np.zeros(nst)
        t[kk] += np.array(cs) * x

def klass(ka, kb):
    ha = sum(1 for v in val if v not in ka); hb = sum(1 for v in val if v not in kb)
    pa = sum(1 for x in ka if x in ext); pb = sum(1 for x in kb if x in ext)
    h_, p_ = ha + hb, pa + pb
    if (h_, p_) == (1, 1):
        return 'V -> E' if ha == pa else 'VA -> AE'
    return {(1, 0): 'V -> A', (2, 0): 'VV -> AA', (0, 1): 'A -> E', (2, 1): 'VV -> AE', (2, 2): 'VV -> EE',
            (1, 2): 'VA -> EE', (0, 2): 'AA -> EE'}[(h_, p_)]

A = np.zeros((nst, nst))
cls = {}
for (ka, kb), tk in t.items():
    ek = sum(eps[x] for x in ka) + sum(eps[x] for x in kb)
    d = np.array(e0) - ek
    A += np.outer(tk / d, tk)
    c = klass(ka, kb)
    cls[c] = cls.get(c, 0.0) + tk[0] ** 2 / d[0]
if nst == 1:
    print_out("REF E2 %.12f\n" % A[0, 0])
    print_out("REF EMRPT2 %.12f\n" % (A[0, 0] + ev[states[0]]))
    for c in ['V -> A', 'V -> E', 'A -> E', 'VV -> AA', 'VV -> AE', 'VA -> AE', 'VV -> EE', 'VA -> EE', 'AA -> EE']:
        print_out("REF CLASS %s %.12f\n" % (c.replace(' ', ''), cls.get(c, 0.0)))
else:
    Hs = 0.5 * (A + A.T)
    for i in range(nst):
        for j in range(i + 1):
            print_out("REF H2 %d %d %.12f\n" % (i + 1, j + 1, Hs[i, j]))
    Hf = Hs + np.diag([ev[s] for s in states])
    for k, x in enumerate(np.linalg.eigvalsh(Hf)):
        print_out("REF MS %d %.12f\n" % (k + 1, x))
'''

def write(name):
    mult, ref, docc, act, nfzc, states, weights, target = CASES[name]
    geo = '\n'.join('%s %.12f %.12f %.12f' % a for a in ch2)
    txt = '''memory 1 gb
molecule m {
units bohr
symmetry c1
no_reorient
no_com
0 %d
%s
}
%s
set {
  puream false
  reference %s
  scf_type pk
  e_convergence 1e-12
  d_convergence 1e-10
  ints_tolerance 1e-14
  maxiter 300
  mcscf_type conv
  restricted_docc [%d]
  active [%d]
  mcscf_e_convergence 1e-12
  mcscf_r_convergence 1e-9
  mcscf_maxiter 300
}
''' % (mult, geo, P.basis_block(['C', 'H']), ref, docc, act)
    body = BODY.replace('MULT', str(mult)).replace('NDOCC', str(docc)).replace('NACT', str(act))
    body = body.replace('NFZC', str(nfzc)).replace('STATES', str(states)).replace('WEIGHTS', str(weights))
    body = body.replace('TARGET', str(target))
    open(name + '.in', 'w').write(txt + body)

for name in (sys.argv[1:] or CASES):
    write(name)
