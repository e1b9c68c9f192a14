# Second-order energies of the general multiconfiguration perturbation decks (MRPT=GMCPT) as a sum
# over determinants, on reference spaces that need not be complete: the reference determinants
# are those of an occupation rule over the active orbitals (ORMAS windows or single replacements
# of one parent). Built on the determinant machinery of mcqdpt_detsum.py (Slater-Condon rules over
# spin orbitals, psi4 1.3.2's CASSCF orbitals and integrals of singlet CH2 6-31G(d) with korvid's
# basis digits, Cartesian d, c1, bohr); nothing of korvid's code is used. The steps:
#   1. the reference CI over the reference determinants in the CASSCF orbitals; its lowest
#      singlet gives the density P (two electrons in every frozen and doubly occupied orbital);
#   2. F = h + J[P] - K[P]/2 is diagonalised block by block: the frozen and doubly occupied
#      orbitals together, each active subspace, the external orbitals;
#   3. the reference CI again in these orbitals; the determinants whose coefficient is at most
#      1e-4 in magnitude are dropped and the CI repeated over the rest;
#   4. eps = diag(F) for the density of the final state; E0(K) = sum of the eps of K's occupied
#      orbitals, E0(a) = sum_I c_I^2 E0(I);
#   5. E2 = sum_K |<K|H|a>|^2 / (E0(a) - E0(K)) over every single and double replacement K of a
#      reference determinant that is not one (the frozen orbitals stay doubly occupied), active
#      determinants outside the reference (the internal class) included; with krot the
#      determinants with two doubly occupied holes and two external electrons take the denominator
#      -(eps_e + eps_f - eps_c - eps_d) of their orbitals alone.
#   PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 gmcpt_detsum.py
# prints REF lines: REF CH2 name E(REF) e E(GMC-PT2) e (KROT) e (no KROT) INTERNAL n, n the
# active determinants outside the reference that couple to it; and REF CH2 QDPT2-OSC f-ref f-pt,
# the oscillator strength of the two-state CAS(2,2) case from the first state to the second,
# f = 2/3 (E2 - E1) |<1|mu|2>|^2 over the active orbitals, for the reference-CI states (in the
# orbitals canonical for the averaged density) and for the states of the effective Hamiltonian
# of mcqdpt_detsum.py's QDPT2-W11-IROT1 case (its eigenvectors mixing the reference states); and
# REF CH2 QDPT2-KMPART e1 e2: the same two states with a zeroth order of each state's own density
# (KMPART): column a of the second-order block takes eps of state a's density in E0(a) and E0(K),
# the pairs of doubly occupied into two external orbitals (orbital energies alone) the diagonal
# only.
import itertools, os, sys
import numpy as np
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import mcqdpt_detsum as M
import psi4


def spin2(dets, vec, act):
    """<S^2> = <S- S+> + Sz^2 + Sz of a vector over determinants (bits 2p alpha, 2p+1 beta)."""
    index = {d: k for k, d in enumerate(dets)}
    sz = 0.5 * sum((dets[0] >> (2 * p) & 1) - (dets[0] >> (2 * p + 1) & 1) for p in act)
    splus = {}
    for c, d in zip(vec, dets):
        for p in act:
            if d >> (2 * p + 1) & 1 and not d >> (2 * p) & 1:
                e, sg = M.excite(d, [2 * p + 1], [2 * p])
                splus[e] = splus.get(e, 0.0) + sg * c
    norm = sum(x * x for x in splus.values())
    return norm + sz * sz + sz


def singlet(dets, vec, act):
    return abs(spin2(dets, vec, act)) < 1e-6


def lowest_singlet(dets, w, v, act):
    for k in range(len(w)):
        if singlet(dets, v[:, k], act):
            return k
    raise RuntimeError('no singlet root')


def ci(ints, dets):
    Hc = np.array([[M.element(ints, a, b) for b in dets] for a in dets])
    return np.linalg.eigh(Hc)


def gmc_case(C, H, eri, enuc, nfz, ndoc, act, nel, allowed, blocks):
    """act: active orbitals (0-based); allowed(occupation tuple of act in alpha+beta counts per
    orbital, det) -> bool; blocks: the active subspaces for the canonicalisation."""
    nmo = C.shape[1]
    ncore = nfz + ndoc
    core = sum(3 << (2 * p) for p in range(ncore))
    na = nel // 2
    refs = []
    for ao in itertools.combinations(act, na):
        for bo in itertools.combinations(act, nel - na):
            d = core
            for p in ao: d |= 1 << (2 * p)
            for p in bo: d |= 1 << (2 * p + 1)
            if allowed(d):
                refs.append(d)

    def ints_of(Cx):
        h = Cx.T @ H @ Cx
        g = np.einsum('pqrs,pi,qj,rk,sl->ijkl', eri, Cx, Cx, Cx, Cx, optimize=True)
        return M.Ints(h, g)

    def fock(Cx, dets, vec):
        D = M.density(dets, vec, nmo)
        Pm = Cx @ D @ Cx.T
        return Cx.T @ (H + np.einsum('pqrs,rs->pq', eri, Pm) - 0.5 * np.einsum('prqs,rs->pq', eri, Pm)) @ Cx

    ints = ints_of(C)
    w, v = ci(ints, refs)
    k = lowest_singlet(refs, w, v, act)
    F = fock(C, refs, v[:, k])
    U = np.zeros((nmo, nmo))
    for blk in [list(range(ncore))] + blocks + [list(range(ncore + len(act), nmo))]:
        e, u = np.linalg.eigh(F[np.ix_(blk, blk)])
        # each orbital keeps its place: the eigenvector of largest overlap with it
        order = []
        for i in range(len(blk)):
            j = max((j for j in range(len(blk)) if j not in order), key=lambda j: abs(u[i, j]))
            order.append(j)
        u = u[:, order]
        U[np.ix_(blk, blk)] = u
    Cc = C @ U
    ints = ints_of(Cc)
    w, v = ci(ints, refs)
    k = lowest_singlet(refs, w, v, act)
    keep = [i for i in range(len(refs)) if abs(v[i, k]) > 1e-4]
    dets = [refs[i] for i in keep]
    w, v = ci(ints, dets)
    k = lowest_singlet(dets, w, v, act)
    vec = v[:, k]
    eref = w[k] + enuc
    eps = np.diag(fock(Cc, dets, vec)).copy()
    e0d = lambda d: sum(eps[p // 2] for p in M.occ_bits(d))
    e0 = sum(c * c * e0d(d) for c, d in zip(vec, dets))
    ks = set()
    for d in dets:
        ks |= M.singles_doubles(d, 2 * nmo, nfz)
    ks -= set(dets)
    actmask = sum(3 << (2 * p) for p in act)
    coremask = sum(3 << (2 * p) for p in range(ncore))
    e2 = {True: 0.0, False: 0.0}
    internal = 0
    for kd in ks:
        va = sum(c * M.element(ints, kd, d) for c, d in zip(vec, dets))
        if va == 0:
            continue
        holes = 2 * ncore - bin(kd & coremask).count('1')
        next_ = bin(kd >> (2 * (ncore + len(act)))).count('1')
        if holes == 0 and next_ == 0 and abs(va) > 1e-10:
            internal += 1
        x = e0d(kd) - e0
        for krot in (True, False):
            if krot and holes == 2 and next_ == 2:
                base = (kd & actmask) | coremask
                y = e0d(kd) - e0d(base)
            else:
                y = x
            e2[krot] -= va * va / y
    return eref, eref + e2[True], eref + e2[False], internal


def main():
    ch2 = [('C', 0.0, 0.0, 0.0), ('H', 0.0, 1.635, 1.314), ('H', 0.0, -1.635, 1.314)]
    M.scf_cas(ch2, ['C', 'H'], 3, 2, 1)
    ecasscf, wfn = psi4.energy('casscf', return_wfn=True)
    mints = psi4.core.MintsHelper(wfn.basisset())
    eri = mints.ao_eri().to_array(dense=True)
    H = wfn.H().to_array(dense=True)
    C = wfn.Ca().to_array(dense=True)
    enuc = wfn.molecule().nuclear_repulsion_energy()
    print('REF CH2 CASSCF %.12f' % ecasscf)

    def count(d, orbs):
        return sum((d >> (2 * p) & 1) + (d >> (2 * p + 1) & 1) for p in orbs)

    cases = (
        # CAS(2,2) over 3a1 1b1 as one ORMAS space: the MC-QDPT MRMP2 case.
        ('CAS22', 1, 2, [3, 4], 2, lambda d: True, [[3, 4]]),
        # 1b2 3a1 1b1 with four electrons: 1b2 holds one or two, 3a1 and 1b1 two or three.
        ('ORMAS-B2', 1, 1, [2, 3, 4], 4, lambda d: 1 <= count(d, [2]) <= 2 and 2 <= count(d, [3, 4]) <= 3,
         [[2], [3, 4]]),
        # One parent 1b2^2 3a1^2 and its single replacements: subspaces {1b2, 3a1} and {1b1}.
        ('MRX-S', 1, 1, [2, 3, 4], 4, lambda d: count(d, [4]) <= 1, [[2, 3], [4]]),
        # CAS(2,2) with all three lower orbitals frozen: the frozen block is canonicalised on its
        # own and the occupied orbitals of the perturbation step rotate among themselves only.
        ('CAS22-FZ3', 3, 0, [3, 4], 2, lambda d: True, [[3, 4]]),
        # Six electrons in 2a1 1b2 3a1 1b1 as one space over the frozen 1a1: 2a1 and 3a1 mix.
        ('CAS64-FZ1', 1, 0, [1, 2, 3, 4], 6, lambda d: True, [[1, 2, 3, 4]]),
        # The same space with 1a1 doubly occupied instead of frozen: no frozen core, so the
        # block of 1a1 is canonicalised in the occupied space and 1a1 takes part in the sum.
        ('CAS64-DOC1', 0, 1, [1, 2, 3, 4], 6, lambda d: True, [[1, 2, 3, 4]]),
    )
    for name, nfz, ndoc, act, nel, allowed, blocks in cases:
        eref, ekrot, eplain, internal = gmc_case(C, H, eri, enuc, nfz, ndoc, act, nel, allowed, blocks)
        print('REF CH2 %s E(REF) %.12f E(GMC-PT2) %.12f (KROT) %.12f (no KROT) INTERNAL %d' %
              (name, eref, ekrot, eplain, internal))
    dip = [x.to_array(dense=True) for x in mints.ao_dipole()]
    print('REF CH2 QDPT2-OSC %.10f %.10f' % oscillator(C, H, eri, enuc, dip))
    print('REF CH2 QDPT2-KMPART %.12f %.12f' % tuple(kmpart(C, H, eri, enuc)))


def oscillator(C, H, eri, enuc, dip):
    nfz, ndoc, act = 1, 2, [3, 4]
    ncore = nfz + ndoc
    nmo = C.shape[1]
    core = sum(3 << (2 * p) for p in range(ncore))
    dets = []
    for a in act:
        for b in act:
            dets.append(core | 1 << (2 * a) | 1 << (2 * b + 1))
    ints = M.Ints(C.T @ H @ C, np.einsum('pqrs,pi,qj,rk,sl->ijkl', eri, C, C, C, C, optimize=True))
    w, v = ci(ints, dets)
    sel = M.targets(dets, w, v, act, False)[:2]
    D = sum(0.5 * M.density(dets, v[:, k], nmo) for k in sel)
    Pm = C @ D @ C.T
    F = C.T @ (H + np.einsum('pqrs,rs->pq', eri, Pm) - 0.5 * np.einsum('prqs,rs->pq', eri, Pm)) @ C
    U = np.zeros((nmo, nmo))
    for lo, hi in ((0, ncore), (ncore, ncore + 2), (ncore + 2, nmo)):
        e, u = np.linalg.eigh(F[lo:hi, lo:hi])
        U[lo:hi, lo:hi] = u
    Cc = C @ U
    ints = M.Ints(Cc.T @ H @ Cc, np.einsum('pqrs,pi,qj,rk,sl->ijkl', eri, Cc, Cc, Cc, Cc, optimize=True))
    w, v = ci(ints, dets)
    sel = M.targets(dets, w, v, act, False)[:2]
    vecs = [v[:, k] for k in sel]
    ecas = [w[k] + enuc for k in sel]
    mo = [Cc.T @ d @ Cc for d in dip]

    def tdm(x, y):
        T = np.zeros((nmo, nmo))
        index = {d: k for k, d in enumerate(dets)}
        for cy, d in zip(y, dets):
            for q in M.occ_bits(d):
                for p in range(q % 2, 2 * nmo, 2):
                    if p != q and d >> p & 1:
                        continue
                    if p == q:
                        T[p // 2, p // 2] += x[index[d]] * cy
                        continue
                    e, sg = M.excite(d, [q], [p])
                    k = index.get(e)
                    if k is not None:
                        T[p // 2, q // 2] += x[k] * sg * cy
        return T

    def f(x, y, de):
        T = tdm(x, y)
        return 2.0 / 3.0 * de * sum(np.sum(T * m) ** 2 for m in mo)

    fref = f(vecs[1], vecs[0], ecas[1] - ecas[0])
    ev, _, heff = M.run_case(C, H, eri, enuc, nfz, ndoc, 2, 2, [0, 1], [1.0, 1.0], 1)
    e, u = np.linalg.eigh(heff)
    if abs(u[0, 0]) < abs(u[0, 1]):
        e, u = e[::-1], u[:, ::-1]
    p = [u[0, k] * vecs[0] + u[1, k] * vecs[1] for k in range(2)]
    fpt = f(p[1], p[0], e[1] - e[0])
    return fref, fpt


def kmpart(C, H, eri, enuc):
    nfz, ndoc, act = 1, 2, [3, 4]
    ncore = nfz + ndoc
    nmo = C.shape[1]
    core = sum(3 << (2 * p) for p in range(ncore))
    dets = [core | 1 << (2 * a) | 1 << (2 * b + 1) for a in act for b in act]

    def ints_of(Cx):
        return M.Ints(Cx.T @ H @ Cx, np.einsum('pqrs,pi,qj,rk,sl->ijkl', eri, Cx, Cx, Cx, Cx, optimize=True))

    def fock(Cx, D):
        Pm = Cx @ D @ Cx.T
        return Cx.T @ (H + np.einsum('pqrs,rs->pq', eri, Pm) - 0.5 * np.einsum('prqs,rs->pq', eri, Pm)) @ Cx

    w, v = ci(ints_of(C), dets)
    sel = M.targets(dets, w, v, act, False)[:2]
    F = fock(C, sum(0.5 * M.density(dets, v[:, k], nmo) for k in sel))
    U = np.zeros((nmo, nmo))
    for lo, hi in ((0, ncore), (ncore, ncore + 2), (ncore + 2, nmo)):
        e, u = np.linalg.eigh(F[lo:hi, lo:hi])
        U[lo:hi, lo:hi] = u
    Cc = C @ U
    ints = ints_of(Cc)
    w, v = ci(ints, dets)
    sel = M.targets(dets, w, v, act, False)[:2]
    refs = [v[:, k] for k in sel]
    ecas = [w[k] + enuc for k in sel]
    eps = [np.diag(fock(Cc, M.density(dets, r, nmo))).copy() for r in refs]
    e0d = lambda d, a: sum(eps[a][p // 2] for p in M.occ_bits(d))
    e0 = [sum(c * c * e0d(d, a) for c, d in zip(refs[a], dets)) for a in range(2)]
    ks = set()
    for d in dets:
        ks |= M.singles_doubles(d, 2 * nmo, nfz)
    ks -= set(dets)
    actmask = sum(3 << (2 * p) for p in act)
    coremask = sum(3 << (2 * p) for p in range(ncore))
    H2 = np.zeros((2, 2))
    for kd in ks:
        hk = [M.element(ints, kd, d) for d in dets]
        va = [float(np.dot(r, hk)) for r in refs]
        if not any(va):
            continue
        holes = 2 * ncore - bin(kd & coremask).count('1')
        next_ = bin(kd >> (2 * (ncore + 2))).count('1')
        for a in range(2):
            if holes == 2 and next_ == 2:
                base = (kd & actmask) | coremask
                H2[a, a] -= va[a] * va[a] / (e0d(kd, a) - e0d(base, a))
                continue
            for b in range(2):
                H2[b, a] -= va[b] * va[a] / (e0d(kd, a) - e0[a])
    heff = np.diag(ecas) + 0.5 * (H2 + H2.T)
    return np.linalg.eigvalsh(heff)


if __name__ == "__main__":
    main()
