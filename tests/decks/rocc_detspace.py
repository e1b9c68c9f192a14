# CCSD evaluated in the space of all determinants of the correlated orbitals: the reference of
# the frozen-core open-shell CCSD decks (rocc_ch2_sto3g_fc, rocc_ch2_631g_nfzv2), whose energy
# depends on the orbitals korvid's ROHF picks, so it is checked on those orbitals.
#
#   PYTHONPATH=$(psi4 --psiapi-path | sed -n 's/.*PYTHONPATH=\([^:]*\).*/\1/p') \
#     python3 rocc_detspace.py DECK.inp DECK.dat NCORE NFZV
#
# DECK.dat is the punch file of a korvid run of the deck; its $VEC holds the ROHF orbitals. psi4
# 1.3.2 (MintsHelper) gives the AO integrals over the basis of the deck's $DATA cards, typed into
# psi4 as they stand (Cartesian functions), on the deck's bohr geometry. Nothing of the
# coupled-cluster algebra is taken from anywhere: the determinants are Slater determinants of the
# spin orbitals, H acts through the spin-summed excitation operators E_pq on them, and the CCSD
# amplitudes t solve <mu| exp(-T) H exp(T) |0> = 0 for every singly and doubly excited
# determinant mu of the reference |0>, T the sum of t_mu times the excitation operator of mu.
# The correlation energy is <0| H exp(T) |0> - <0|H|0>. The script prints the ROHF energy of the
# orbitals (to compare with korvid's), the number of determinants, and the CCSD energies.
#
# With a fifth argument CR23 it goes on to the CR-CC(2,3) corrections A and D: with
# Hbar = exp(-T) H exp(T), the left amplitudes l solve <0| (1 + L) (Hbar - E) |nu> = 0 for every
# singly and doubly excited nu (a linear system over those determinants), and for every triply
# excited determinant mu, M = <mu| Hbar |0> and L = <0| (1 + L) Hbar |mu>. Correction A sums
# L M / D_A with D_A the orbital energies of the occupied minus those of the virtual orbitals of
# mu (the diagonal elements of the alpha and beta Fock matrices of the punched orbitals, by the
# spin of each); correction D sums L M / (E - <mu| Hbar |mu>), E the CCSD energy.
import itertools
import re
import sys

import numpy as np
import scipy.sparse as sp


def read_deck(path):
    """Multiplicity, atoms (symbol, Z, xyz) and per-atom shells [(type, [(exp, c1[, c2])])] of a C1 deck."""
    lines = open(path).read().splitlines()
    mult = 1
    for l in lines:
        m = re.search(r'MULT=(\d+)', l.upper())
        if m and '$CONTRL' in l.upper():
            mult = int(m.group(1))
    i = next(k for k, l in enumerate(lines) if l.strip().upper().startswith('$DATA'))
    if lines[i + 2].strip().upper() != 'C1':
        raise SystemExit('the deck must be given in C1')
    atoms, k = [], i + 3
    while not lines[k].strip().upper().startswith('$END'):
        f = lines[k].split()
        atom = (f[0], float(f[1]), [float(x) for x in f[2:5]], [])
        k += 1
        while lines[k].strip():
            g = lines[k].split()
            typ, n = g[0].upper(), int(g[1])
            prims = [[float(x) for x in lines[k + 1 + p].split()[1:]] for p in range(n)]
            atom[3].append((typ, prims))
            k += n + 1
        atoms.append(atom)
        k += 1
    return mult, atoms


def read_vec(path, nao):
    """The last $VEC group of a punch file as an nao x nmo array (one orbital a column): each
    orbital's cards are numbered from 1 in columns 3-5."""
    text = open(path).read()
    body = text[text.rindex('$VEC'):]
    body = body[body.index('\n') + 1:body.index('$END')]
    cols = []
    for l in body.splitlines():
        if not l.strip():
            continue
        if int(l[2:5]) == 1:
            cols.append([])
        cols[-1] += [float(l[5 + 15 * q:20 + 15 * q]) for q in range((len(l.rstrip()) - 5) // 15)]
    return np.array([x[:nao] for x in cols]).T


def psi4_ints(atoms):
    import psi4
    psi4.core.be_quiet()
    psi4.set_memory('2 GB')
    geo = '\n'.join('%s %.10f %.10f %.10f' % (a[0], *a[2]) for a in atoms)
    mol = psi4.geometry('units bohr\nsymmetry c1\nno_reorient\nno_com\n' + geo)
    block = ['cartesian', '****']
    for sym in dict.fromkeys(a[0].upper() for a in atoms):
        shells = next(a[3] for a in atoms if a[0].upper() == sym)
        block.append('%s 0' % sym)
        for typ, prims in shells:
            block.append('%s %d 1.00' % ('SP' if typ == 'L' else typ, len(prims)))
            block += ['  ' + '  '.join('%.10f' % x for x in p) for p in prims]
        block.append('****')
    psi4.basis_helper('\n'.join(block), name='deck')
    psi4.set_options({'puream': False})
    wfn = psi4.core.Wavefunction.build(mol, psi4.core.get_global_option('BASIS'))
    mints = psi4.core.MintsHelper(wfn.basisset())
    s = mints.ao_overlap().to_array()
    h = mints.ao_kinetic().to_array() + mints.ao_potential().to_array()
    eri = mints.ao_eri().to_array()
    return s, h, eri, mol.nuclear_repulsion_energy()


def strings(n, k):
    return [sum(1 << p for p in c) for c in itertools.combinations(range(n), k)]


def excitation_ops(n, strs):
    """E_pq = a+_p a_q on the strings of one spin, as sparse matrices (with the fermion sign)."""
    index = {s: i for i, s in enumerate(strs)}
    ops = {}
    for p in range(n):
        for q in range(n):
            rows, cols, vals = [], [], []
            for i, s in enumerate(strs):
                if not (s >> q) & 1:
                    continue
                t = s & ~(1 << q)
                if p != q and (t >> p) & 1:
                    continue
                sign = (-1) ** bin(s & ((1 << q) - 1)).count('1')
                sign *= (-1) ** bin(t & ((1 << p) - 1)).count('1')
                u = t | (1 << p)
                rows.append(index[u]); cols.append(i); vals.append(sign)
            ops[p, q] = sp.csr_matrix((vals, (rows, cols)), shape=(len(strs), len(strs)))
    return ops


def main():
    deck, punch, ncore, nfzv = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    mult, atoms = read_deck(deck)
    s, h, eri, enuc = psi4_ints(atoms)
    nao = s.shape[0]
    c = read_vec(punch, nao)
    # The punched digits: orthonormal again in the metric of the same basis (Lowdin).
    m = c.T @ s @ c
    w, v = np.linalg.eigh(m)
    if np.max(np.abs(m - np.eye(m.shape[0]))) > 1e-6:
        raise SystemExit('the punched orbitals are not orthonormal over this basis: wrong basis or geometry')
    c = c @ (v @ np.diag(w ** -0.5) @ v.T)
    nel = int(round(sum(a[1] for a in atoms)))
    na, nb = (nel + mult - 1) // 2, (nel - mult + 1) // 2
    da, db = c[:, :na] @ c[:, :na].T, c[:, :nb] @ c[:, :nb].T
    j = np.einsum('mnls,ls->mn', eri, da + db)
    fa = h + j - np.einsum('mlns,ls->mn', eri, da)
    fb = h + j - np.einsum('mlns,ls->mn', eri, db)
    erohf = 0.5 * np.sum((da + db) * h + da * fa + db * fb) + enuc
    print('ROHF ENERGY OF THE PUNCHED ORBITALS %.10f' % erohf)

    # Frozen core: its energy and its field on the correlated orbitals.
    nmo = c.shape[1]
    cc, ca = c[:, :ncore], c[:, ncore:nmo - nfzv]
    dc = cc @ cc.T
    gc = 2 * np.einsum('mnls,ls->mn', eri, dc) - np.einsum('mlns,ls->mn', eri, dc)
    ecore = enuc + np.sum(dc * (2 * h + gc))
    hact = ca.T @ (h + gc) @ ca
    g = np.einsum('pqrs,pi,qj,rk,sl->ijkl', eri, ca, ca, ca, ca, optimize=True)  # (ij|kl)
    n = ca.shape[1]
    noa, nob = na - ncore, nb - ncore
    sa, sb = strings(n, noa), strings(n, nob)
    ea, eb = excitation_ops(n, sa), excitation_ops(n, sb)
    ia, ib = sp.identity(len(sa), format='csr'), sp.identity(len(sb), format='csr')
    dim = len(sa) * len(sb)
    print('DETERMINANTS %d (ALPHA STRINGS %d, BETA STRINGS %d)' % (dim, len(sa), len(sb)))
    # Determinant index ia * len(sb) + ib; alpha operators act before (left of) the beta string.
    eaf = {k: sp.kron(x, ib, format='csr') for k, x in ea.items()}
    ebf = {k: sp.kron(ia, x, format='csr') for k, x in eb.items()}
    e = {k: eaf[k] + ebf[k] for k in eaf}
    kpq = np.einsum('pqqs->ps', g)

    def hop(x):
        ex = np.array([e[r, s] @ x for r in range(n) for s in range(n)])  # (n^2, dim)
        y = ecore * x
        gm = g.reshape(n * n, n * n)
        z = gm @ ex
        for p in range(n):
            for q in range(n):
                pq = p * n + q
                y = y + e[p, q] @ (0.5 * z[pq] + (hact[p, q] - 0.5 * kpq[p, q]) * x)
        return y

    ref = np.zeros(dim)
    ref[0] = 1.0  # the first strings are the lowest orbitals
    eref = ref @ hop(ref)
    print('REFERENCE ENERGY %.10f' % eref)

    # Excitation operators relative to the reference and their determinants.
    occa, vira, occb, virb = range(noa), range(noa, n), range(nob), range(nob, n)
    ops = []
    for i in occa:
        for a in vira:
            ops.append(eaf[a, i])
    for i in occb:
        for a in virb:
            ops.append(ebf[a, i])
    for i, jj in itertools.combinations(occa, 2):
        for a, b in itertools.combinations(vira, 2):
            ops.append(eaf[a, i] @ eaf[b, jj])
    for i, jj in itertools.combinations(occb, 2):
        for a, b in itertools.combinations(virb, 2):
            ops.append(ebf[a, i] @ ebf[b, jj])
    for i in occa:
        for jj in occb:
            for a in vira:
                for b in virb:
                    ops.append(eaf[a, i] @ ebf[b, jj])
    mu = np.array([o @ ref for o in ops])  # each a signed unit vector
    # What korvid prints of each amplitude: its block and its orbitals counted from the first MO.
    labels = []
    for i in occa:
        for a in vira:
            labels.append(('IA -> AA =', (i + 1, a + 1)))
    for i in occb:
        for a in virb:
            labels.append(('IB -> AB =', (i + 1, a + 1)))
    for i, jj in itertools.combinations(occa, 2):
        for a, b in itertools.combinations(vira, 2):
            labels.append(('IA,JA -> AA, BA =', (i + 1, jj + 1, a + 1, b + 1)))
    for i, jj in itertools.combinations(occb, 2):
        for a, b in itertools.combinations(virb, 2):
            labels.append(('IB,JB -> AB, BB =', (i + 1, jj + 1, a + 1, b + 1)))
    for i in occa:
        for jj in occb:
            for a in vira:
                for b in virb:
                    labels.append(('IA,JB -> AA, BB =', (i + 1, jj + 1, a + 1, b + 1)))
    # Jacobi denominators from the diagonal of the reference Fock matrices (only a preconditioner).
    fam, fbm = ca.T @ fa @ ca, ca.T @ fb @ ca
    dena, denb = np.diag(fam), np.diag(fbm)
    den = []
    for i in occa:
        for a in vira:
            den.append(dena[a] - dena[i])
    for i in occb:
        for a in virb:
            den.append(denb[a] - denb[i])
    for i, jj in itertools.combinations(occa, 2):
        for a, b in itertools.combinations(vira, 2):
            den.append(dena[a] + dena[b] - dena[i] - dena[jj])
    for i, jj in itertools.combinations(occb, 2):
        for a, b in itertools.combinations(virb, 2):
            den.append(denb[a] + denb[b] - denb[i] - denb[jj])
    for i in occa:
        for jj in occb:
            for a in vira:
                for b in virb:
                    den.append(dena[a] + denb[b] - dena[i] - denb[jj])
    den = np.array(den)
    print('AMPLITUDES %d' % len(ops))

    def expo(tm, x, sign):
        y, term, k = x.copy(), x.copy(), 1
        while True:
            term = sign * (tm @ term) / k
            if np.max(np.abs(term)) < 1e-16:
                return y
            y += term
            k += 1

    t = np.zeros(len(ops))
    hist = []
    for it in range(200):
        tm = sum((tk * o for tk, o in zip(t, ops) if tk != 0.0), sp.csr_matrix((dim, dim)))
        psi = expo(tm, ref, 1.0)
        hpsi = hop(psi)
        ecc = ref @ hpsi
        r = mu @ expo(tm, hpsi, -1.0)
        print('ITER %3d  E(CCSD) %.12f  MAX RESIDUAL %.2e' % (it + 1, ecc, np.max(np.abs(r))))
        if np.max(np.abs(r)) < 1e-11:
            break
        tn = t - r / den
        hist.append((tn, tn - t))
        hist = hist[-8:]
        if len(hist) > 2:
            k = len(hist)
            bm = -np.ones((k + 1, k + 1))
            bm[k, k] = 0
            for p in range(k):
                for q in range(k):
                    bm[p, q] = hist[p][1] @ hist[q][1]
            rhs = np.zeros(k + 1)
            rhs[k] = -1
            cf = np.linalg.solve(bm, rhs)
            tn = sum(cf[p] * hist[p][0] for p in range(k))
        t = tn
    for tk, (what, orb) in zip(t, labels):
        if abs(tk) > 0.025:
            print(' T%d= %15.10f FOR %s' % (1 if len(orb) == 2 else 2, tk, what) + ''.join('%4d' % (ncore + x) for x in orb))
    print('CCSD TOTAL ENERGY %.10f' % ecc)
    print('CCSD CORRELATION ENERGY %.10f' % (ecc - eref))
    if len(sys.argv) < 6 or sys.argv[5].upper() != 'CR23':
        return

    tm = sum((tk * o for tk, o in zip(t, ops) if tk != 0.0), sp.csr_matrix((dim, dim)))
    tt = tm.T.tocsr()

    def hbar(x):  # exp(-T) H exp(T) x
        return expo(tm, hop(expo(tm, x, 1.0)), -1.0)

    def hbar_t(x):  # the transpose: exp(T^t) H exp(-T^t) x
        return expo(tt, hop(expo(tt, x, -1.0)), 1.0)

    # Left equations: sum_nu l_nu (<nu|Hbar|mu> - E delta) = -<0|Hbar|mu>.
    hmu = np.array([hbar(x) for x in mu])  # row k: Hbar |mu_k>
    a = mu @ hmu.T  # a[nu, k] = <nu| Hbar |mu_k>
    b = hmu @ ref  # b[k] = <0| Hbar |mu_k>
    lam = np.linalg.solve((a - ecc * np.eye(len(ops))).T, -b)
    left = ref + lam @ mu
    print('LEFT EQUATIONS: LARGEST RESIDUAL %.2e' % np.max(np.abs(b + lam @ a - ecc * lam)))
    # Triply excited determinants of every spin case.
    trip, dena_ = [], []
    for na_ in range(3, -1, -1):
        nb_ = 3 - na_
        for io in itertools.combinations(occa, na_):
            for jo in itertools.combinations(occb, nb_):
                for av in itertools.combinations(vira, na_):
                    for bv in itertools.combinations(virb, nb_):
                        o = sp.identity(dim, format='csr')
                        for i, x in zip(io, av):
                            o = o @ eaf[x, i]
                        for i, x in zip(jo, bv):
                            o = o @ ebf[x, i]
                        trip.append(o @ ref)
                        dena_.append(sum(dena[i] for i in io) + sum(denb[i] for i in jo) - sum(dena[x] for x in av) -
                                     sum(denb[x] for x in bv))
    hl = hbar_t(left)
    h0 = hbar(ref)
    ca_, cd_ = 0.0, 0.0
    for v, d in zip(trip, dena_):
        lm = (hl @ v) * (v @ h0)
        ca_ += lm / d
        cd_ += lm / (ecc - v @ hbar(v))
    print('TRIPLY EXCITED DETERMINANTS %d' % len(trip))
    print('CR-CC(2,3),A CORRECTION %.12f TOTAL %.10f' % (ca_, ecc + ca_))
    print('CR-CC(2,3),D CORRECTION %.12f TOTAL %.10f' % (cd_, ecc + cd_))


if __name__ == '__main__':
    main()
