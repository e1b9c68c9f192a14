# Second-order multireference perturbation energies as a sum over determinants, for the MC-QDPT
# decks: written from the zeroth-order Hamiltonian H0 = sum_p eps_p E_pp over orbitals made
# canonical class by class (frozen core with doubly occupied, active, external) for the Fock
# operator F = h + J[P] - K[P]/2 of the state-averaged density P, over psi4 1.3.2's CASSCF
# orbitals and integrals, the orbital energies being the diagonal of F for the density of the
# final CAS-CI states (korvid's 6-31G(d) digits, Cartesian d, c1, bohr geometries; settings of
# mcqdpt_psi4.py). The reference states are CAS-CI roots in the canonical orbitals; for target
# states a, b the second-order block is
#   H2(a,b) = sum_K <a|H|K><K|H|b> / (E0(a) - E0(K)),  E0(K) = sum_p n_p(K) eps_p,
#   E0(a) = sum_I c_Ia^2 E0(I),
# K running over every determinant outside the CAS space (some doubly occupied orbital not full or
# some external orbital occupied; the frozen core always doubly occupied). The effective
# Hamiltonian diag(E_CAS) + (H2 + H2^T)/2 is diagonalised. With IROT=1 the determinants with two
# holes in the doubly occupied and two electrons in the external orbitals take the denominator
# -(E0(K) - E0(I_K)), I_K the CAS determinant with K's active part. The intruder-state shift s
# replaces every denominator x = E0(K) - E0(a) by x + s/x. With a CSF selection by weight the
# CAS-CI is repeated over the kept CAS determinants and the dropped ones join the sum over K. Slater-Condon rules over spin
# orbitals; nothing of korvid's code is used.
#   PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 mcqdpt_detsum.py
# prints REF lines:
#   REF WATER MP2 e psi4-mp2 e          the sum on water's RHF (one CSF) against psi4's conv MP2
#   REF WATER EFC e                     2h(1,1) + (11|11) of the frozen orbital
#   REF CH2 name E(MP2) ...             the energies of the CH2 cases (and of water CAS44)
#   REF CH2 name OVERLAP s WEIGHT w H2 h  unshifted cases: the overlaps S(a,b) = <a1|b1> of the
#                                       first-order wave functions |a1> = sum_K |K><K|H|a>/(E0(a) - E0(K))
#                                       (rows a), the reference weights 100/(1 + S(a,a)) in percent
#                                       and the second-order block before symmetrisation, H2(a,b)
#                                       with the denominators of state a
#   REF CH2 name STATE a PARTS H2 e0 e1 e2 OVERLAP s0 s1 s2   H2(a,a) and S(a,a) split by the number
#                                       of electrons (0, 1, 2) that K holds in external orbitals
import itertools, os, sys, tempfile
import numpy as np
here = os.path.dirname(os.path.abspath(__file__))
cwd = os.getcwd()
os.chdir(tempfile.mkdtemp())
sys.path.insert(0, here)
import prop_psi4_inputs as P
os.chdir(cwd)
import psi4
psi4.set_memory('1 GB')
psi4.core.set_output_file(os.path.join(tempfile.mkdtemp(), 'detsum.out'), False)
psi4.core.set_num_threads(1)


def molecule(atoms):
    geo = '\n'.join('%s %.12f %.12f %.12f' % a for a in atoms)
    m = psi4.geometry('units bohr\nsymmetry c1\nno_reorient\nno_com\n0 1\n' + geo)
    return m


def basis(elems):
    block = P.basis_block(elems).split('\n')[1:-1]  # the lines between 'basis {' and '}'
    psi4.basis_helper('\n'.join(['cartesian'] + block), name='KV')


def occ_bits(d):
    return [p for p in range(64) if d >> p & 1]


class Ints:
    def __init__(self, h, g):
        self.h, self.g = h, g  # h[p,q], g[p,q,r,s] = (pq|rs) over spatial orbitals

    def so(self, p, q, r, s):
        # <pq||rs> over spin orbitals 2k (alpha), 2k+1 (beta): [pr|qs] - [ps|qr]
        v = 0.0
        if p % 2 == r % 2 and q % 2 == s % 2:
            v += self.g[p // 2, r // 2, q // 2, s // 2]
        if p % 2 == s % 2 and q % 2 == r % 2:
            v -= self.g[p // 2, s // 2, q // 2, r // 2]
        return v

    def h1(self, p, q):
        return self.h[p // 2, q // 2] if p % 2 == q % 2 else 0.0


def phase(det, p):
    return -1.0 if bin(det & ((1 << p) - 1)).count('1') % 2 else 1.0


def excite(det, holes, parts):
    s = 1.0
    for h in holes:
        s *= phase(det, h)
        det ^= 1 << h
    for p in reversed(parts):
        s *= phase(det, p)
        det |= 1 << p
    return det, s


def element(ints, a, b):
    """<a|H|b> for spin-orbital determinants (bit strings)."""
    diff = a ^ b
    n = bin(diff).count('1')
    if n > 4:
        return 0.0
    occ = occ_bits(b)
    if n == 0:
        e = sum(ints.h1(p, p) for p in occ)
        for i, p in enumerate(occ):
            for q in occ[:i]:
                e += ints.so(p, q, p, q)
        return e
    holes = [p for p in occ_bits(diff) if b >> p & 1]
    parts = [p for p in occ_bits(diff) if a >> p & 1]
    if n == 2:
        i, a_ = holes[0], parts[0]
        _, s = excite(b, [i], [a_])
        v = ints.h1(a_, i) + sum(ints.so(a_, q, i, q) for q in occ if q != i)
        return s * v
    i, j = holes
    a_, b_ = parts
    _, s = excite(b, [i, j], [a_, b_])
    return s * ints.so(a_, b_, i, j)


def singles_doubles(det, norb2, frozen):
    occ = [p for p in occ_bits(det) if p // 2 >= frozen]
    vir = [p for p in range(norb2) if not det >> p & 1]
    out = set()
    for i in occ:
        for a in vir:
            if a % 2 == i % 2:
                out.add(det ^ (1 << i) | (1 << a))
    for i, j in itertools.combinations(occ, 2):
        for a, b in itertools.combinations(vir, 2):
            if (i % 2) + (j % 2) == (a % 2) + (b % 2):
                out.add(det ^ (1 << i) ^ (1 << j) | (1 << a) | (1 << b))
    return out


def scf_cas(atoms, elems, ndocc, nact, roots):
    mol = molecule(atoms)
    basis(elems)
    psi4.set_options({'puream': False, 'reference': 'rhf', 'scf_type': 'pk',
                      'e_convergence': 1e-12, 'd_convergence': 1e-10, 'ints_tolerance': 1e-14,
                      'mcscf_type': 'conv', 'restricted_docc': [ndocc], 'active': [nact],
                      'mcscf_e_convergence': 1e-12, 'mcscf_r_convergence': 1e-9, 'mcscf_maxiter': 300,
                      'mp2_type': 'conv', 'freeze_core': True})
    return mol


def run_case(C, H, eri, enuc, nfz, ndoc, nact, nel_act, states, weights, irot, shift=0.0, openshell=False, thrwgt=None):
    """C: AO x MO orbitals (CASSCF); returns the energies of the effective Hamiltonian."""
    nmo = C.shape[1]
    h = C.T @ H @ C
    g = np.einsum('pqrs,pi,qj,rk,sl->ijkl', eri, C, C, C, C, optimize=True)
    ncore = nfz + ndoc
    act = list(range(ncore, ncore + nact))
    ints = Ints(h, g)

    def cas(ints, eps=None):
        # CAS-CI over the Ms = 0 determinants of the active space
        core = sum(1 << (2 * p) | 1 << (2 * p + 1) for p in range(ncore))
        na = nel_act // 2
        dets = []
        for ao in itertools.combinations(act, na):
            for bo in itertools.combinations(act, nel_act - na):
                d = core
                for p in ao: d |= 1 << (2 * p)
                for p in bo: d |= 1 << (2 * p + 1)
                dets.append(d)
        Hc = np.array([[element(ints, a, b) for b in dets] for a in dets])
        w, v = np.linalg.eigh(Hc)
        return dets, w, v

    # state-averaged density of the CASSCF orbitals
    dets, w, v = cas(ints)
    sel = targets(dets, w, v, act, openshell)
    D = np.zeros((nmo, nmo))
    for s, wt in zip(states, weights):
        D += wt * density(dets, v[:, sel[s]], nmo)
    D /= sum(weights)
    Pm = C @ D @ C.T
    J = np.einsum('pqrs,rs->pq', eri, Pm)
    K = np.einsum('prqs,rs->pq', eri, Pm)
    F = C.T @ (H + J - 0.5 * K) @ C
    U = np.zeros((nmo, nmo))
    eps = np.zeros(nmo)
    for lo, hi in ((0, ncore), (ncore, ncore + nact), (ncore + nact, nmo)):
        e, u = np.linalg.eigh(F[lo:hi, lo:hi])
        U[lo:hi, lo:hi] = u
        eps[lo:hi] = e
    Cc = C @ U
    h = Cc.T @ H @ Cc
    g = np.einsum('pqrs,pi,qj,rk,sl->ijkl', eri, Cc, Cc, Cc, Cc, optimize=True)
    ints = Ints(h, g)
    dets, w, v = cas(ints)
    sel = targets(dets, w, v, act, openshell)
    if thrwgt is not None:
        # CSF selection: the determinants (here closed-shell CSFs) whose weight reaches thrwgt in
        # some target state, the CAS-CI repeated over them; the dropped ones join the sum.
        keep = [i for i in range(len(dets)) if max(v[i, sel[s]] ** 2 for s in states) >= thrwgt]
        dets = [dets[i] for i in keep]
        Hc = np.array([[element(ints, a, b) for b in dets] for a in dets])
        w, v = np.linalg.eigh(Hc)
        sel = list(range(len(states)))
    refs = [v[:, sel[s]] for s in states]
    ecas = [w[sel[s]] + enuc for s in states]
    # The orbital energies of H0: the diagonal of the Fock operator of the final CAS-CI states
    # in the canonical orbitals (the eigenvalues above, unless a selection changed the states).
    D = np.zeros((nmo, nmo))
    for r, wt in zip(refs, weights):
        D += wt * density(dets, r, nmo)
    D /= sum(weights)
    Pm = Cc @ D @ Cc.T
    Fc = Cc.T @ (H + np.einsum('pqrs,rs->pq', eri, Pm) - 0.5 * np.einsum('prqs,rs->pq', eri, Pm)) @ Cc
    eps = np.diag(Fc).copy()
    e0d = lambda d: sum(eps[p // 2] for p in occ_bits(d))
    e0s = [sum(c * c * e0d(d) for c, d in zip(r, dets)) for r in refs]
    casset = set(dets)
    ks = set()
    for d in dets:
        ks |= singles_doubles(d, 2 * nmo, nfz)
    def cas_like(d):
        return all(d >> (2 * p) & 1 and d >> (2 * p + 1) & 1 for p in range(ncore)) and \
            not any(d >> p & 1 for p in range(2 * (ncore + nact), 2 * nmo))
    ks = [k for k in ks - casset if thrwgt is not None or not cas_like(k)]
    ns = len(states)
    H2 = np.zeros((ns, ns))
    S1 = np.zeros((ns, ns))
    # the diagonal of both by the number of electrons that K holds in external orbitals
    P2 = np.zeros((ns, 3))
    PS = np.zeros((ns, 3))
    actmask = sum(1 << p for p in range(2 * ncore, 2 * (ncore + nact)))
    coremask = sum(1 << p for p in range(2 * ncore))
    for k in ks:
        hk = np.array([element(ints, k, d) for d in dets])
        va = [float(r @ hk) for r in refs]
        if not any(va):
            continue
        ek = e0d(k)
        holes = 2 * ncore - bin(k & coremask).count('1')
        next_ = bin(k >> (2 * (ncore + nact))).count('1')
        dens = []
        for a in range(ns):
            if irot == 1 and holes == 2 and next_ == 2:
                base = (k & actmask) | coremask
                den = -(ek - e0d(base))
            else:
                den = e0s[a] - ek
            dens.append(den)
            # the intruder-state shift: every denominator x = -den enters as x + shift/x
            den = -((-den) + shift / (-den))
            for b in range(ns):
                H2[a, b] += va[a] * va[b] / den
        # the overlap of the first-order wave functions |a1> = sum_K |K><K|H|a>/(E0(a) - E0(K))
        for a in range(ns):
            for b in range(ns):
                S1[a, b] += va[a] * va[b] / (dens[a] * dens[b])
            P2[a, next_] += va[a] * va[a] / dens[a]
            PS[a, next_] += va[a] * va[a] / (dens[a] * dens[a])
    Heff = np.diag(ecas) + 0.5 * (H2 + H2.T)
    run_case.overlap, run_case.h2, run_case.parts = S1, H2, (P2, PS)
    return np.linalg.eigvalsh(Heff), ecas, Heff


def targets(dets, w, v, act, openshell):
    """The roots of the target symmetry of CH2's (or water's) CAS: the totally symmetric singlets
    have no weight on the open-shell determinants; the open-shell singlet 1B1 is the upper of the
    two roots made of them (the triplet lies below)."""
    def weight(k):
        return sum(c * c for c, d in zip(v[:, k], dets)
                   if not all((d >> (2 * p) & 1) == (d >> (2 * p + 1) & 1) for p in act))
    if openshell == 'lowest':
        return [0]
    if not openshell:
        return [k for k in range(len(w)) if weight(k) < 1e-10]
    return [max(k for k in range(len(w)) if weight(k) > 1 - 1e-10)]


def density(dets, vec, nmo):
    """Spin-summed one-particle density sum_IJ c_I c_J <I|E_pq|J> over the determinants."""
    D = np.zeros((nmo, nmo))
    index = {d: k for k, d in enumerate(dets)}
    for cj, d in zip(vec, dets):
        if cj == 0:
            continue
        for q in occ_bits(d):
            for p in range(q % 2, 2 * nmo, 2):
                if p != q and d >> p & 1:
                    continue
                if p == q:
                    D[p // 2, p // 2] += cj * cj
                    continue
                e, sgn = excite(d, [q], [p])
                k = index.get(e)
                if k is not None:
                    D[p // 2, q // 2] += vec[k] * sgn * cj
    return D


def main():
    # water: RHF (one CSF) against psi4's frozen-core MP2
    water = [('O', 0.0, 0.0, 0.0), ('H', 0.0, 1.430522676972, 1.109269235644),
             ('H', 0.0, -1.430522676972, 1.109269235644)]
    mol = scf_cas(water, ['O', 'H'], 4, 1, 1)
    e, wfn = psi4.energy('scf', return_wfn=True)
    emp2 = psi4.energy('mp2', ref_wfn=wfn)
    mints = psi4.core.MintsHelper(wfn.basisset())
    eri = mints.ao_eri().to_array(dense=True)
    H = wfn.H().to_array(dense=True)
    C = wfn.Ca().to_array(dense=True)
    enuc = mol.nuclear_repulsion_energy()
    ev, ecas, _ = run_case(C, H, eri, enuc, 1, 3, 1, 2, [0], [1.0], 0)
    print('REF WATER MP2 %.12f psi4-mp2 %.12f' % (ev[0], emp2))
    c1 = C[:, 0]
    efc = 2 * c1 @ H @ c1 + np.einsum('pqrs,p,q,r,s->', eri, c1, c1, c1, c1)
    print('REF WATER EFC %.10f' % efc)
    # water CASSCF(4,4) (3a1 1b1 4a1 2b2 over 1a1 2a1 1b2; the 1a1 frozen), its ground state
    psi4.core.clean()
    mol = scf_cas(water, ['O', 'H'], 3, 4, 1)
    ecasscf, wfn = psi4.energy('casscf', return_wfn=True)
    C = wfn.Ca().to_array(dense=True)
    ev, ecas, _ = run_case(C, H, eri, enuc, 1, 2, 4, 4, [0], [1.0], 0, 0.0, 'lowest')
    print('REF WATER CAS44 CASSCF %.12f E(MP2) %.12f E(CAS) %.12f' % (ecasscf, ev[0], ecas[0]))
    P2, PS = run_case.parts
    print('REF WATER CAS44 OVERLAP %.10e PARTS H2 %s OVERLAP %s' % (run_case.overlap[0, 0],
                                                                 ' '.join('%.10e' % x for x in P2[0]),
                                                                 ' '.join('%.10e' % x for x in PS[0])))

    ch2 = [('C', 0.0, 0.0, 0.0), ('H', 0.0, 1.635, 1.314), ('H', 0.0, -1.635, 1.314)]
    psi4.core.clean()
    mol = scf_cas(ch2, ['C', 'H'], 3, 2, 1)
    ecasscf, wfn = psi4.energy('casscf', return_wfn=True)
    mints = psi4.core.MintsHelper(wfn.basisset())
    eri = mints.ao_eri().to_array(dense=True)
    H = wfn.H().to_array(dense=True)
    C = wfn.Ca().to_array(dense=True)
    enuc = mol.nuclear_repulsion_energy()
    print('REF CH2 CASSCF %.12f' % ecasscf)
    for name, states, weights, irot, shift in (('MRMP2-IROT0', [0], [1.0], 0, 0.0), ('MRMP2-IROT1', [0], [1.0], 1, 0.0),
                                               ('MRMP2-EDSHFT0.02', [0], [1.0], 0, 0.02),
                                               ('QDPT2-W11', [0, 1], [1.0, 1.0], 0, 0.0),
                                               ('QDPT2-W11-IROT1', [0, 1], [1.0, 1.0], 1, 0.0),
                                               ('MRMP2-1B1', [0], [1.0], 0, 0.0),
                                               ('MRMP2-THRWGT0.05', [0], [1.0], 0, 0.0)):
        ev, ecas, heff = run_case(C, H, eri, enuc, 1, 2, 2, 2, states, weights, irot, shift, name.endswith('1B1'),
                                  0.05 if 'THRWGT' in name else None)
        print('REF CH2 %s E(MP2) %s E(CAS) %s HEFF %s' % (name, ' '.join('%.12f' % x for x in ev),
                                                         ' '.join('%.12f' % x for x in ecas),
                                                         ' '.join('%.10f' % x for x in heff.ravel())))
        if shift == 0.0:
            S1 = run_case.overlap
            print('REF CH2 %s OVERLAP %s WEIGHT %s H2 %s' % (name, ' '.join('%.10e' % x for x in S1.ravel()),
                                                             ' '.join('%.8f' % (100 / (1 + S1[a, a]))
                                                                      for a in range(len(states))),
                                                             ' '.join('%.10e' % x for x in run_case.h2.ravel())))
            P2, PS = run_case.parts
            for a in range(len(states)):
                print('REF CH2 %s STATE %d PARTS H2 %s OVERLAP %s' % (name, a + 1, ' '.join('%.10e' % x for x in P2[a]),
                                                                   ' '.join('%.10e' % x for x in PS[a])))

    # Other orbital classes, one state: no frozen core; three frozen orbitals and no doubly
    # occupied one; no external orbital (the 14 virtuals frozen: the first five orbitals only).
    for name, nfz, ndoc, ncols in (('MRMP2-NOFZC', 0, 3, None), ('MRMP2-NODOC', 3, 0, None),
                                   ('MRMP2-NOEXT', 1, 2, 5)):
        Cx = C if ncols is None else C[:, :ncols]
        ev, ecas, heff = run_case(Cx, H, eri, enuc, nfz, ndoc, 2, 2, [0], [1.0], 0)
        print('REF CH2 %s E(MP2) %.12f E(CAS) %.12f OVERLAP %.10e' % (name, ev[0], ecas[0], run_case.overlap[0, 0]))

if __name__ == "__main__":
    main()
