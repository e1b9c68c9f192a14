# Reference values of the NEO Hartree-Fock decks (tests/decks/neo_*.inp), recomputed outside
# korvid from the defining equations. psi4 1.3.2 gives the integrals: over the electronic basis
# (Cartesian 6-31G) the overlap, kinetic, potential (the quantum protons as ghost atoms: charge 0,
# basis kept) and electron-repulsion integrals; over the nuclear basis (one normalised primitive
# a shell, on a molecule made of the quantum protons) the overlap and kinetic integrals, the
# repulsion by the classical charges (an external potential of the same charges, sign reversed)
# and the nucleus-nucleus integrals; and the electron-nucleus integrals ao_eri(nuc,nuc,el,el).
# The two coupled SCFs are then solved by hand to 1e-12: electronic RHF with
# F = T + V - J_en(P) + G(D); nuclear F_n = T_n/1836 + V_n - J_ne(D) + J(P) - K(P), all nuclear
# orbitals alpha, the lowest NQNUC occupied. E = tr D(H0) + 1/2 tr D G + tr P h_n
#   + 1/2 tr P (J(P)-K(P)) - tr D J_en(P) + the classical repulsion of the remaining charges.
# Run: psi4 neo_ref.py   (prints one line per case)
# COSMO decks: python3 neo_ref.py cosmo NAME DECK.out ... (psi4 importable) recomputes the NEO
# energy of each case NAME in the field of the final screening charges of korvid's run of it,
# read from the second segment table of DECK.out (2I5,9F15.9: number, atom, x, y, z in angstrom,
# charge, ...) as fixed point charges: their potential -q/r joins the electrons' Hamiltonian,
# +q/r the quantum nuclei's, and their interaction with the classical charges the repulsion. At
# convergence the orbitals of the COSMO run are those of the fixed charges, so this is korvid's
# "FINAL RHF ENERGY IS"; the charges are printed to 1e-9, which moves the energy by about 1e-9.
import math
import re
import sys

import numpy as np
import psi4

psi4.core.set_output_file('neo_ref.out', False)
psi4.set_options({'basis': '6-31G', 'puream': False, 'scf_type': 'pk'})
MASS = 1836.0
DZSNB = [('S', 29.292661), ('S', 20.175831)]
DZSPNB = DZSNB + [('P', 26.166875), ('P', 18.217659)]


def nuclear_basis_block(shells):
    lines = ['cartesian', '****', 'H 0']
    for kind, ex in shells:
        lines += ['%s 1 1.00' % kind, '  %.10f 1.0' % ex]
    lines.append('****')
    return '\n'.join(lines)


def cosmo_charges(out):
    """The final screening charges (q, x, y, z in bohr) of a korvid output."""
    bohr = 1.8897259877218677
    text = open(out).read().split('\n')
    start = [i for i, l in enumerate(text) if 'COSMO INFORMATION**RHFCL' in l][-1]
    charges = []
    for l in text[start + 2:]:
        f = l.split()
        if len(f) != 11:
            break
        charges.append((float(f[5]), float(f[2]) * bohr, float(f[3]) * bohr, float(f[4]) * bohr))
    return charges


def case(name, atoms, quantum, shells, spin=None, charge=0, points=(), diagzn=False, mass=None):
    """atoms: list of (symbol, Z, x, y, z) in bohr; quantum: 0-based indices of quantum protons;
    spin None for closed-shell RHF, else 'UHF' or 'ROHF' with one more alpha than beta electron;
    points: fixed point charges (q, x, y, z in bohr) acting on electrons, quantum and classical
    nuclei (closed shells only); diagzn: the single nucleus's orbitals are those of NEOSCF=DIAGZN,
    the eigenvectors of its Fock matrix without the nucleus-nucleus terms (the same occupied orbital
    and energy, other virtual ones)."""
    el = 'units bohr\nno_com\nno_reorient\nsymmetry c1\n'
    for i, (sym, z, x, y, w) in enumerate(atoms):
        el += ('@%s' % sym if i in quantum else sym) + ' %.10f %.10f %.10f\n' % (x, y, w)
    nelec = int(round(sum(a[1] for a in atoms))) - charge
    # psi4's molecule (for the integrals only) holds the classical charges, neutral.
    ne_psi = int(round(sum(a[1] for i, a in enumerate(atoms) if i not in quantum)))
    mol = psi4.geometry('0 %d\n' % (1 if ne_psi % 2 == 0 else 2) + el, name='el' + name)
    mol.update_geometry()
    bs = psi4.core.BasisSet.build(mol, 'ORBITAL', '6-31G', puream=False)
    nuc = 'units bohr\nno_com\nno_reorient\nsymmetry c1\n'
    for i in quantum:
        nuc += 'H %.10f %.10f %.10f\n' % atoms[i][2:]
    nmol = psi4.geometry('0 %d\n' % (1 if len(quantum) % 2 == 0 else 2) + nuc, name='nu' + name)
    nmol.update_geometry()
    psi4.basis_helper(nuclear_basis_block(shells), name='nucbas%s' % name, key='DF_BASIS_SCF', set_option=True)
    bn = psi4.core.BasisSet.build(nmol, 'DF_BASIS_SCF', psi4.core.get_global_option('DF_BASIS_SCF'), puream=False)
    me = psi4.core.MintsHelper(bs)
    mn = psi4.core.MintsHelper(bn)
    S = np.asarray(me.ao_overlap())
    H0 = np.asarray(me.ao_kinetic()) + np.asarray(me.ao_potential())
    I = np.asarray(me.ao_eri())
    Sn = np.asarray(mn.ao_overlap())
    ep = psi4.core.ExternalPotential()
    enuc = 0.0
    classical = [a for i, a in enumerate(atoms) if i not in quantum]
    for a in classical:
        ep.addCharge(a[1], a[2], a[3], a[4])
    for p in range(len(classical)):
        for q in range(p):
            r = np.linalg.norm(np.array(classical[p][2:]) - np.array(classical[q][2:]))
            enuc += classical[p][1] * classical[q][1] / r
    if points:
        epq = psi4.core.ExternalPotential()
        for q, x, y, w in points:
            epq.addCharge(q, x, y, w)
            ep.addCharge(q, x, y, w)
            for a in classical:
                enuc += q * a[1] / math.sqrt((x - a[2]) ** 2 + (y - a[3]) ** 2 + (w - a[4]) ** 2)
        H0 = H0 + np.asarray(epq.computePotentialMatrix(bs))
    hn = np.asarray(mn.ao_kinetic()) / (mass or MASS) - np.asarray(ep.computePotentialMatrix(bn))
    Ien = np.asarray(mn.ao_eri(bn, bn, bs, bs))
    Inn = np.asarray(mn.ao_eri())
    if spin is not None:
        return open_shell(name, spin, nelec, len(quantum), S, H0, I, Sn, hn, Ien, Inn, enuc)
    nocc, nq = nelec // 2, len(quantum)
    Xe = np.linalg.inv(np.linalg.cholesky(S)).T
    Xn = np.linalg.inv(np.linalg.cholesky(Sn)).T
    D = np.zeros_like(S)
    P = np.zeros_like(Sn)
    # Start: core guesses of both kinds.
    e, c = np.linalg.eigh(Xe.T @ H0 @ Xe)
    C = Xe @ c
    D = 2 * C[:, :nocc] @ C[:, :nocc].T
    E = 0
    for it in range(500):
        Jen_on_n = np.einsum('ijkl,kl->ij', Ien, D)
        Fn = hn - Jen_on_n
        for jt in range(500):
            Fnn = Fn + np.einsum('ijkl,kl->ij', Inn, P) - np.einsum('ikjl,kl->ij', Inn, P)
            en, cn = np.linalg.eigh(Xn.T @ Fnn @ Xn)
            Cn = Xn @ cn
            Pn = Cn[:, :nq] @ Cn[:, :nq].T
            dP = np.abs(Pn - P).max()
            P = 0.5 * (P + Pn) if jt > 100 else Pn
            if dP < 1e-13:
                break
        Ven = -np.einsum('ijkl,ij->kl', Ien, P)
        G = np.einsum('ijkl,kl->ij', I, D) - 0.5 * np.einsum('ikjl,kl->ij', I, D)
        F = H0 + Ven + G
        e, c = np.linalg.eigh(Xe.T @ F @ Xe)
        C = Xe @ c
        Dn = 2 * C[:, :nocc] @ C[:, :nocc].T
        Jnn = np.einsum('ijkl,kl->ij', Inn, P) - np.einsum('ikjl,kl->ij', Inn, P)
        Enew = (np.sum(D * H0) + 0.5 * np.sum(D * G) + np.sum(P * hn) + 0.5 * np.sum(P * Jnn) + np.sum(D * Ven) +
                enuc)
        dD = np.abs(Dn - D).max()
        D = Dn
        if dD < 1e-11 and abs(Enew - E) < 1e-12:
            E = Enew
            break
        E = Enew
    # The same molecule with classical protons (plain RHF of the deck without $NEO).
    print('%-16s E(NEO-HF) = %.12f  iterations %d  E(classical repulsion) = %.10f' % (name, E, it, enuc))
    # The converged orbitals and orbital energies of both kinds, from the Fock matrices of the
    # final densities, for the correlation and property checks.
    Fn = hn - np.einsum('ijkl,kl->ij', Ien, D)
    if not diagzn:
        Fn = Fn + np.einsum('ijkl,kl->ij', Inn, P) - np.einsum('ikjl,kl->ij', Inn, P)
    en, cn = np.linalg.eigh(Xn.T @ Fn @ Xn)
    Ven = -np.einsum('ijkl,ij->kl', Ien, P)
    F = H0 + Ven + np.einsum('ijkl,kl->ij', I, D) - 0.5 * np.einsum('ikjl,kl->ij', I, D)
    e, c = np.linalg.eigh(Xe.T @ F @ Xe)
    LAST[name] = dict(E=E, e=e, C=Xe @ c, en=en, Cn=Xn @ cn, nocc=nocc, nq=nq, I=I, Ien=Ien, S=S, Sn=Sn, D=D, P=P,
                      H0=H0, hn=hn, Inn=Inn, enuc=enuc, me=me, mn=mn, bs=bs, bn=bn, atoms=atoms, quantum=quantum,
                      mass=mass or MASS)
    return E


LAST = {}


def neo_mp2(name, ncore):
    """E(2EE), the closed-shell MP2 correlation energy of the NEO electronic orbitals (ncore
    frozen), and E(2EP) = 2 sum (ia|IA)^2 / (e_i + E_I - e_a - E_A) over the active occupied and
    virtual electronic orbitals and the occupied and virtual nuclear orbitals of case name."""
    r = LAST[name]
    e, C, en, Cn, nocc, nq = r['e'], r['C'], r['en'], r['Cn'], r['nocc'], r['nq']
    Co, Cv = C[:, ncore:nocc], C[:, nocc:]
    eo, ev = e[ncore:nocc], e[nocc:]
    ovov = np.einsum('pqrs,pi,qa,rj,sb->iajb', r['I'], Co, Cv, Co, Cv, optimize=True)
    den = eo[:, None, None, None] - ev[None, :, None, None] + eo[None, None, :, None] - ev[None, None, None, :]
    e2ee = np.sum(ovov * (2 * ovov - ovov.transpose(0, 3, 2, 1)) / den)
    iaIA = np.einsum('PQrs,PI,QA,ri,sa->iaIA', r['Ien'], Cn[:, :nq], Cn[:, nq:], Co, Cv, optimize=True)
    den = eo[:, None, None, None] - ev[None, :, None, None] + en[None, None, :nq, None] - en[None, None, None, nq:]
    e2ep = 2 * np.sum(iaIA ** 2 / den)
    print('%-16s NEO-MP2 (%d frozen): E(2EE) = %.12f  E(2EP) = %.12f  E(MP2) = %.12f' %
          (name, ncore, e2ee, e2ep, r['E'] + e2ee + e2ep))
    return e2ee, e2ep


def neo_prop(name):
    """The property-step figures of case name from its converged densities: the energy
    components, the Mulliken and Loewdin charges of the atoms with the quantum nuclei counted, the
    nuclear populations of each centre, the dipole moment (debye) and the expectation value of the
    position of every occupied nuclear orbital (bohr)."""
    r = LAST[name]
    D, P, S, Sn, H0, hn = r['D'], r['P'], r['S'], r['Sn'], r['H0'], r['hn']
    me, mn, bs, bn, atoms, quantum = r['me'], r['mn'], r['bs'], r['bn'], r['atoms'], r['quantum']
    T = np.asarray(me.ao_kinetic())
    Tn = np.asarray(mn.ao_kinetic()) / r['mass']
    Ven = -np.einsum('ijkl,ij->kl', r['Ien'], P)
    G = np.einsum('ijkl,kl->ij', r['I'], D) - 0.5 * np.einsum('ikjl,kl->ij', r['I'], D)
    Jnn = np.einsum('ijkl,kl->ij', r['Inn'], P) - np.einsum('ikjl,kl->ij', r['Inn'], P)
    e1e, e2e, te = np.sum(D * H0), 0.5 * np.sum(D * G), np.sum(D * T)
    e1n, e2n, emix, tn = np.sum(P * hn), 0.5 * np.sum(P * Jnn), np.sum(D * Ven), np.sum(P * Tn)
    v = e2e + (e1e - te) + r['enuc']
    print('%-16s ONE ELECTRON %.10f TWO ELECTRON %.10f ONE NUCLEUS %.10f TWO NUCLEUS %.10f MIXED %.10f' %
          (name, e1e, e2e, e1n, e2n, emix))
    print('%-16s TOTAL %.10f KINETIC %.10f NUCLEAR KINETIC %.10f POTENTIAL %.10f VIRIAL %.10f' %
          (name, e1e + e2e + e1n + e2n + emix + r['enuc'], te, tn, v, -v / te))
    # Basis functions of each atom (electronic, in atom order) and of each quantum centre.
    def owners(basis, n_atoms):
        own = []
        for sh in range(basis.nshell()):
            own += [basis.shell_to_center(sh)] * basis.shell(sh).nfunction
        return np.array(own)
    own_e, own_n = owners(bs, len(atoms)), owners(bn, len(quantum))

    def lowdin(Pm, Sm):
        w, V = np.linalg.eigh(Sm)
        half = V @ np.diag(np.sqrt(w)) @ V.T
        return np.diag(half @ Pm @ half)
    gm_e, gl_e = np.sum(D * S, axis=1), lowdin(D, S)
    gm_n, gl_n = np.sum(P * Sn, axis=1), lowdin(P, Sn)
    for a, at in enumerate(atoms):
        z = 0.0 if a in quantum else at[1]
        qm = z - gm_e[own_e == a].sum()
        ql = z - gl_e[own_e == a].sum()
        if a in quantum:
            c = quantum.index(a)
            qm += gm_n[own_n == c].sum()
            ql += gl_n[own_n == c].sum()
        print('%-16s ATOM %d MULL.POP. %.6f CHARGE %.6f LOW.POP. %.6f CHARGE %.6f' %
              (name, a + 1, gm_e[own_e == a].sum(), qm, gl_e[own_e == a].sum(), ql))
    for c, a in enumerate(quantum):
        print('%-16s NUC %d MULL.POP. %.10f LOW.POP. %.10f' % (name, a + 1, gm_n[own_n == c].sum(), gl_n[own_n == c].sum()))
    # psi4's dipole integrals are those of -r (the electron's charge included).
    de = [np.asarray(m) for m in me.ao_dipole()]
    dn = [np.asarray(m) for m in mn.ao_dipole()]
    dip = np.array([np.sum(D * de[k]) - np.sum(P * dn[k]) for k in range(3)])
    for a, at in enumerate(atoms):
        if a not in quantum:
            dip += at[1] * np.array(at[2:])
    dip *= 2.541766
    print('%-16s DIPOLE (DEBYE) %.6f %.6f %.6f |D| %.6f' % (name, dip[0], dip[1], dip[2], np.linalg.norm(dip)))
    Cn = r['Cn']
    for k in range(r['nq']):
        pos = [-Cn[:, k] @ dn[x] @ Cn[:, k] for x in range(3)]
        print('%-16s NUCLEAR ORBITAL %d <r> %.10f %.10f %.10f' % (name, k + 1, pos[0], pos[1], pos[2]))


def shell_list(basis, mol):
    """(centre, l, exponents, coefficients) of every shell, psi4's normalised contraction."""
    out = []
    for sh in range(basis.nshell()):
        s = basis.shell(sh)
        c = s.ncenter
        xyz = np.array([mol.x(c), mol.y(c), mol.z(c)])
        out.append((xyz, s.am, [s.exp(k) for k in range(s.nprimitive)], [s.coef(k) for k in range(s.nprimitive)]))
    return out


def cart_powers(l):
    """The Cartesian components of angular momentum l in psi4's order (s, p: x y z)."""
    return [(a, b, l - a - b) for a in range(l, -1, -1) for b in range(l - a, -1, -1)]


def overlap4(shells_e, shells_p):
    """Int mu nu lambda sigma dr over electronic (mu, nu) and positron (lambda, sigma) functions, by
    Gauss-Hermite quadrature of the Gaussian product along each axis (exact for the polynomial)."""
    t, w = np.polynomial.hermite.hermgauss(12)
    def funcs(shells):
        f = []
        for xyz, l, ex, co in shells:
            for pw in cart_powers(l):
                f.append((xyz, pw, ex, co))
        return f
    fe, fp = funcs(shells_e), funcs(shells_p)
    ne, npn = len(fe), len(fp)
    S4 = np.zeros((ne, ne, npn, npn))
    def one(f4):
        total = 0.0
        for a, ca in zip(f4[0][2], f4[0][3]):
            for b, cb in zip(f4[1][2], f4[1][3]):
                for c, cc in zip(f4[2][2], f4[2][3]):
                    for d, cd in zip(f4[3][2], f4[3][3]):
                        al = np.array([a, b, c, d])
                        p = al.sum()
                        v = ca * cb * cc * cd
                        for x in range(3):
                            cen = np.array([f[0][x] for f in f4])
                            px = (al * cen).sum() / p
                            k = (al * (cen - px) ** 2).sum()
                            pts = px + t / np.sqrt(p)
                            poly = np.ones_like(pts)
                            for m in range(4):
                                poly = poly * (pts - cen[m]) ** f4[m][1][x]
                            v *= np.exp(-k) / np.sqrt(p) * (w * poly).sum()
                        total += v
        return total
    for i in range(ne):
        for j in range(i + 1):
            for k in range(npn):
                for l in range(k + 1):
                    v = one((fe[i], fe[j], fp[k], fp[l]))
                    S4[i, j, k, l] = S4[j, i, k, l] = S4[i, j, l, k] = S4[j, i, l, k] = v
    return S4


def positron_rates(name):
    """The annihilation rates of case name (a DIAGZN positron, orbital 1 occupied): lambda_HF =
    sum D(mu nu) chi1(lam) chi1(sig) (mu nu|lam sig) with D the total electronic density, and the MP2
    correction lambda_corr = 2 sum (ia|1K)/(e_i+E_1-e_a-E_K) Int phi_i phi_a chi_1 chi_K over all
    occupied (core included) and virtual electronic and the virtual positron orbitals."""
    r = LAST[name]
    mol_e = r['bs'].molecule()
    mol_p = r['bn'].molecule()
    S4 = overlap4(shell_list(r['bs'], mol_e), shell_list(r['bn'], mol_p))
    C, Cn, e, en, nocc = r['C'], r['Cn'], r['e'], r['en'], r['nocc']
    Co, Cv = C[:, :nocc], C[:, nocc:]
    lhf = 2 * np.einsum('mnls,mi,ni,l,s->', S4, Co, Co, Cn[:, 0], Cn[:, 0], optimize=True)
    Sia = np.einsum('mnls,mi,na,l,sK->iaK', S4, Co, Cv, Cn[:, 0], Cn[:, 1:], optimize=True)
    g = np.einsum('lsmn,mi,na,l,sK->iaK', r['Ien'], Co, Cv, Cn[:, 0], Cn[:, 1:], optimize=True)
    den = e[:nocc, None, None] + en[0] - e[None, nocc:, None] - en[None, None, 1:]
    lcorr = 2 * np.sum(g / den * Sia)
    kappa = 50469693435.422
    ghf, dg = kappa * lhf, -kappa * lcorr
    print('%-16s lambda_HF = %.12e  lambda_corr = %.12e' % (name, lhf, lcorr))
    print('%-16s HF RATE %.8f /ns  LIFETIME %.8f ns  MP2 CORR %.8f  MP2 RATE %.8f  MP2 LIFETIME %.8f' %
          (name, ghf * 1e-9, 1e9 / ghf, dg * 1e-9, (ghf + dg) * 1e-9, 1e9 / (ghf + dg)))


def open_shell(name, kind, nelec, nq, S, H0, I, Sn, hn, Ien, Inn, enuc):
    """The coupled SCFs with UHF or ROHF electrons (nalpha = nbeta + 1). ROHF takes the effective
    Fock matrix of the usual canonicalisation (closed-closed, open-open and virtual-virtual blocks
    of (Fa+Fb)/2, closed-open of Fb, open-virtual of Fa, closed-virtual of (Fa+Fb)/2): the energy
    of its converged orbitals does not depend on that choice."""
    na, nb = (nelec + 1) // 2, (nelec - 1) // 2
    Xe = np.linalg.inv(np.linalg.cholesky(S)).T
    Xn = np.linalg.inv(np.linalg.cholesky(Sn)).T
    e, c = np.linalg.eigh(Xe.T @ H0 @ Xe)
    Ca = Cb = Xe @ c
    Da, Db = Ca[:, :na] @ Ca[:, :na].T, Cb[:, :nb] @ Cb[:, :nb].T
    P = np.zeros_like(Sn)
    E = 0
    hist_f, hist_e = [], []
    for it in range(1000):
        Dt = Da + Db
        Fn = hn - np.einsum('ijkl,kl->ij', Ien, Dt)
        for jt in range(500):
            Fnn = Fn + np.einsum('ijkl,kl->ij', Inn, P) - np.einsum('ikjl,kl->ij', Inn, P)
            en, cn = np.linalg.eigh(Xn.T @ Fnn @ Xn)
            Cn = Xn @ cn
            Pn = Cn[:, :nq] @ Cn[:, :nq].T
            dP = np.abs(Pn - P).max()
            P = Pn
            if dP < 1e-13:
                break
        Ven = -np.einsum('ijkl,ij->kl', Ien, P)
        J = np.einsum('ijkl,kl->ij', I, Dt)
        Ga, Gb = J - np.einsum('ikjl,kl->ij', I, Da), J - np.einsum('ikjl,kl->ij', I, Db)
        h = H0 + Ven
        Fa, Fb = h + Ga, h + Gb
        Jnn = np.einsum('ijkl,kl->ij', Inn, P) - np.einsum('ikjl,kl->ij', Inn, P)
        Enew = (np.sum(Dt * h) + 0.5 * np.sum(Da * Ga) + 0.5 * np.sum(Db * Gb) + np.sum(P * hn) +
                0.5 * np.sum(P * Jnn) + enuc)
        if kind == 'UHF':
            err = np.concatenate([(Fa @ Da @ S - S @ Da @ Fa).ravel(), (Fb @ Db @ S - S @ Db @ Fb).ravel()])
            fock = np.concatenate([Fa.ravel(), Fb.ravel()])
        else:
            C = Ca
            fa, fb = C.T @ Fa @ C, C.T @ Fb @ C
            fc = 0.5 * (fa + fb)
            R = fc.copy()
            cl, op = slice(0, nb), slice(nb, na)
            vi = slice(na, C.shape[1])
            R[cl, op], R[op, cl] = fb[cl, op], fb[op, cl]
            R[op, vi], R[vi, op] = fa[op, vi], fa[vi, op]
            Cinv = np.linalg.inv(C)
            Fr = Cinv.T @ R @ Cinv
            # at convergence the blocks that couple closed, open and virtual orbitals vanish
            err = np.concatenate([R[cl, op].ravel(), R[op, vi].ravel(), R[cl, vi].ravel()])
            fock = Fr.ravel()
        hist_f.append(fock)
        hist_e.append(err)
        hist_f, hist_e = hist_f[-8:], hist_e[-8:]
        m = len(hist_f)
        B = -np.ones((m + 1, m + 1))
        B[m, m] = 0
        for i in range(m):
            for j in range(m):
                B[i, j] = hist_e[i] @ hist_e[j]
        rhs = np.zeros(m + 1)
        rhs[m] = -1
        try:
            co = np.linalg.solve(B, rhs)[:m]
            fock = sum(co[i] * hist_f[i] for i in range(m))
        except np.linalg.LinAlgError:
            pass
        nbf = S.shape[0]
        if kind == 'UHF':
            ea, ca = np.linalg.eigh(Xe.T @ fock[:nbf * nbf].reshape(nbf, nbf) @ Xe)
            eb, cb = np.linalg.eigh(Xe.T @ fock[nbf * nbf:].reshape(nbf, nbf) @ Xe)
            Ca, Cb = Xe @ ca, Xe @ cb
        else:
            ea, ca = np.linalg.eigh(Xe.T @ fock.reshape(nbf, nbf) @ Xe)
            Ca = Cb = Xe @ ca
        Dan, Dbn = Ca[:, :na] @ Ca[:, :na].T, Cb[:, :nb] @ Cb[:, :nb].T
        dD = max(np.abs(Dan - Da).max(), np.abs(Dbn - Db).max())
        Da, Db = Dan, Dbn
        if dD < 1e-11 and abs(Enew - E) < 1e-12:
            E = Enew
            break
        E = Enew
    print('%-16s E(NEO-%s) = %.12f  iterations %d  E(classical repulsion) = %.10f' % (name, kind, E, it, enuc))
    return E




def fock_ops(norb):
    """Annihilators of norb spin orbitals over the whole Fock space (Jordan-Wigner), as dense
    matrices: state bit k set when spin orbital k is occupied."""
    dim = 2 ** norb
    ops = []
    for k in range(norb):
        a = np.zeros((dim, dim))
        for s in range(dim):
            if s >> k & 1:
                a[s ^ (1 << k), s] = (-1) ** bin(s & ((1 << k) - 1)).count('1')
        ops.append(a)
    return ops


def neo_fci(name, ne_act, nn_act, nroots=4, ncore=0, C=None, quiet=False):
    """The NEO full CI of case name over its NEO-HF orbitals, built outside any determinant code:
    the electronic and nuclear second-quantised operators as Fock-space matrices (spin orbitals
    alpha then beta for the electrons; all nuclei alpha), H = H_e x 1 + 1 x H_n
    - sum (ij|KL) E_ij x E_KL over the particle-number and spin sectors of the ground state, with
    the electronic core (ncore orbitals) folded into both kinds' one-particle terms. Prints the
    lowest roots and the natural occupations of root 1."""
    r = LAST[name]
    C0, Cn, nocc, nq = r['C'], r['Cn'], r['nocc'], r['nq']
    C = C0 if C is None else C
    Cc, Ca, Cna = C[:, :ncore], C[:, ncore:ncore + ne_act], Cn[:, :nn_act]
    Dc = 2 * Cc @ Cc.T
    Gc = np.einsum('pqrs,rs->pq', r['I'], Dc) - 0.5 * np.einsum('prqs,rs->pq', r['I'], Dc)
    ecore = np.sum(Dc * (r['H0'] + 0.5 * Gc))
    h1 = Ca.T @ (r['H0'] + Gc) @ Ca
    g2 = np.einsum('pqrs,pi,qj,rk,sl->ijkl', r['I'], Ca, Ca, Ca, Ca, optimize=True)
    hn = Cna.T @ (r['hn'] - np.einsum('ijkl,kl->ij', r['Ien'], Dc)) @ Cna
    gn = np.einsum('pqrs,pi,qj,rk,sl->ijkl', r['Inn'], Cna, Cna, Cna, Cna, optimize=True)
    en = np.einsum('PQrs,PK,QL,ri,sj->ijKL', r['Ien'], Cna, Cna, Ca, Ca, optimize=True)
    # Electrons: 2 ne_act spin orbitals, alpha k, beta ne_act + k.
    ae = fock_ops(2 * ne_act)
    Ee = [[sum(ae[i + s * ne_act].T @ ae[j + s * ne_act] for s in (0, 1)) for j in range(ne_act)]
          for i in range(ne_act)]
    He = np.zeros_like(ae[0])
    for i in range(ne_act):
        for j in range(ne_act):
            He += h1[i, j] * Ee[i][j]
            for k in range(ne_act):
                for l in range(ne_act):
                    if g2[i, j, k, l] != 0:
                        He += 0.5 * g2[i, j, k, l] * (Ee[i][j] @ Ee[k][l] - (Ee[i][l] if j == k else 0))
    nel = 2 * (nocc - ncore)
    na_e = nb_e = nel // 2
    sel_e = [s for s in range(2 ** (2 * ne_act))
             if bin(s & ((1 << ne_act) - 1)).count('1') == na_e and bin(s >> ne_act).count('1') == nb_e]
    # Nuclei: nn_act orbitals, all alpha (high spin), nq of them.
    an = fock_ops(nn_act)
    En = [[an[i].T @ an[j] for j in range(nn_act)] for i in range(nn_act)]
    Hn = np.zeros_like(an[0])
    for i in range(nn_act):
        for j in range(nn_act):
            Hn += hn[i, j] * En[i][j]
            for k in range(nn_act):
                for l in range(nn_act):
                    Hn += 0.5 * gn[i, j, k, l] * (En[i][j] @ En[k][l] - (En[i][l] if j == k else 0))
    sel_n = [s for s in range(2 ** nn_act) if bin(s).count('1') == nq]
    ie, inn = np.ix_(sel_e, sel_e), np.ix_(sel_n, sel_n)
    He, Hn = He[ie], Hn[inn]
    Ie, In = np.eye(len(sel_e)), np.eye(len(sel_n))
    H = np.kron(He, In) + np.kron(Ie, Hn)
    for i in range(ne_act):
        for j in range(ne_act):
            for k in range(nn_act):
                for l in range(nn_act):
                    H -= en[i, j, k, l] * np.kron(Ee[i][j][ie], En[k][l][inn])
    w, v = np.linalg.eigh(H)
    const = ecore + r['enuc']
    if quiet:
        return w + const
    print('%-16s NEO-FCI (%d,%d) over %d x %d determinants:' % (name, ne_act, nn_act, len(sel_e), len(sel_n)))
    for k in range(min(nroots, len(w))):
        print('   root %d  E = %.12f' % (k + 1, w[k] + const))
    c = v[:, 0].reshape(len(sel_e), len(sel_n))
    De = np.array([[sum(c[:, a] @ Ee[i][j][ie] @ c[:, a] for a in range(len(sel_n))) for j in range(ne_act)]
                   for i in range(ne_act)])
    Dn = np.array([[sum(c[b, :] @ En[i][j][inn] @ c[b, :] for b in range(len(sel_e))) for j in range(nn_act)]
                   for i in range(nn_act)])
    oe, on = np.linalg.eigvalsh(De)[::-1], np.linalg.eigvalsh(Dn)[::-1]
    print('   root 1 electronic occupations', ' '.join('%.10f' % x for x in oe), ' sum %.12f' % oe.sum())
    print('   root 1 nuclear occupations', ' '.join('%.10f' % x for x in on), ' sum %.12f' % on.sum())
    return w + const


def neo_casscf(name, ne_act, nn_act, ncore=0, weights=(1.0,)):
    """NEO-CASSCF of case name by direct minimisation: the (weighted) lowest roots of neo_fci over
    the orbitals C0 exp(K), K antisymmetric over the non-redundant pairs (core-active, core-virtual,
    active-virtual), minimised by BFGS from the NEO-HF orbitals; then the energy change under a
    small rotation of every pair at the minimum (stationarity)."""
    import scipy.linalg
    import scipy.optimize
    r = LAST[name]
    C0 = r['C']
    nmo = C0.shape[1]
    pairs = [(p, q) for p in range(nmo) for q in range(p)
             if not (ncore <= p < ncore + ne_act and ncore <= q < ncore + ne_act)
             and not (p < ncore and q < ncore) and not (p >= ncore + ne_act and q >= ncore + ne_act)]

    def energy(k):
        K = np.zeros((nmo, nmo))
        for x, (p, q) in zip(k, pairs):
            K[p, q], K[q, p] = x, -x
        w = neo_fci(name, ne_act, nn_act, nroots=len(weights), ncore=ncore, C=C0 @ scipy.linalg.expm(K), quiet=True)
        return sum(a * b for a, b in zip(weights, w))

    res = scipy.optimize.minimize(energy, np.zeros(len(pairs)), method='BFGS', options={'gtol': 1e-10})
    e0 = res.fun
    h = 1e-4
    worst = 0.0
    for i in range(len(pairs)):
        d = np.zeros(len(pairs))
        d[i] = h
        worst = max(worst, abs(energy(res.x + d) - energy(res.x - d)) / (2 * h))
    print('%-16s NEO-CASSCF (%d,%d) core %d weights %s: E = %.12f  largest dE/dk at the minimum %.1e' %
          (name, ne_act, nn_act, ncore, weights, e0, worst))
    K = np.zeros((nmo, nmo))
    for x, (p, q) in zip(res.x, pairs):
        K[p, q], K[q, p] = x, -x
    w = neo_fci(name, ne_act, nn_act, nroots=len(weights), ncore=ncore, C=C0 @ scipy.linalg.expm(K), quiet=True)
    print('   roots at the minimum', ' '.join('%.12f' % x for x in w[:len(weights)]))
    return e0


F_H = [('F', 9.0, 0.0, 0.0, 0.0), ('H', 1.0, 0.0, 0.0, 1.7328795)]
OHH = [('O', 8.0, 0.0, 0.0, 0.0), ('H', 1.0, 0.0, 1.4305, 1.1093), ('H', 1.0, 0.0, -1.4305, 1.1093)]
if len(sys.argv) > 1 and sys.argv[1] == 'cosmo':
    COSMO_CASES = {'hf_cosmo': (F_H, [1], DZSNB), 'h2o_cosmo': (OHH, [1, 2], DZSPNB)}
    for name, out in zip(sys.argv[2::2], sys.argv[3::2]):
        pts = cosmo_charges(out)
        atoms, quantum, shells = COSMO_CASES[name]
        print('%s: %d charges, sum %.9f' % (name, len(pts), sum(p[0] for p in pts)))
        case(name, atoms, quantum, shells, points=pts)
    sys.exit(0)
F_H = [('F', 9.0, 0.0, 0.0, 0.0), ('H', 1.0, 0.0, 0.0, 1.7328795)]
OHH = [('O', 8.0, 0.0, 0.0, 0.0), ('H', 1.0, 0.0, 1.4305, 1.1093), ('H', 1.0, 0.0, -1.4305, 1.1093)]
if len(sys.argv) > 1 and sys.argv[1] == 'fci':
    # HeH+ with a quantum proton: 6-31G (psi4's digits, given in the decks' $DATA), DZSNB.
    HEH = [('He', 2.0, 0.0, 0.0, 0.0), ('H', 1.0, 0.0, 0.0, 1.4632)]
    case('heh_dzsnb', HEH, [1], DZSNB, charge=1)
    neo_fci('heh_dzsnb', 4, 2, nroots=6)
    neo_fci('heh_dzsnb', 1, 1, nroots=1)
    neo_casscf('heh_dzsnb', 2, 2)
    neo_casscf('heh_dzsnb', 2, 2, weights=(0.5, 0.5))
    # Hydrogen fluoride with its proton quantum: four core orbitals folded in, 2 electrons in 3.
    case('hf_dzsnb', F_H, [1], DZSNB)
    neo_fci('hf_dzsnb', 3, 2, nroots=3, ncore=4)
    neo_casscf('hf_dzsnb', 2, 2, ncore=4)
    # Water with both protons quantum (high spin, RONHF): two electrons in two orbitals over four
    # core orbitals, both protons in the four lowest nuclear orbitals (nucleus-nucleus terms).
    case('h2o_ronhf', OHH, [1, 2], DZSPNB)
    print('   nuclear orbital energies', ' '.join('%.6f' % x for x in LAST['h2o_ronhf']['en'][:6]))
    neo_fci('h2o_ronhf', 2, 4, nroots=3, ncore=4)
    sys.exit(0)
if len(sys.argv) > 1 and sys.argv[1] == 'mp2':
    case('hf_dzsnb', F_H, [1], DZSNB, diagzn=True)
    neo_mp2('hf_dzsnb', 1)
    neo_mp2('hf_dzsnb', 0)
    case('h2o_ronhf', OHH, [1, 2], DZSPNB)
    neo_mp2('h2o_ronhf', 1)
    sys.exit(0)
if len(sys.argv) > 1 and sys.argv[1] == 'positron':
    # LiH with a positron on a ghost centre beyond H (no nucleus, the H basis kept), positron mass 1,
    # positron basis of neo_lih_positron.nucbas: s 1.0, 0.2, 0.04 and p 0.2.
    LIHP = [('Li', 3.0, 0.0, 0.0, 0.0), ('H', 1.0, 0.0, 0.0, 3.015), ('H', 0.0, 0.0, 0.0, 5.5)]
    case('lih_positron', LIHP, [2], [('S', 1.0), ('S', 0.2), ('S', 0.04), ('P', 0.2)], diagzn=True, mass=1.0)
    neo_mp2('lih_positron', 1)
    positron_rates('lih_positron')
    sys.exit(0)
if len(sys.argv) > 1 and sys.argv[1] == 'prop':
    case('hf_dzsnb', F_H, [1], DZSNB, diagzn=True)
    neo_prop('hf_dzsnb')
    case('hf_dzspnb', F_H, [1], DZSPNB, diagzn=True)
    neo_prop('hf_dzspnb')
    case('h2o_ronhf', OHH, [1, 2], DZSPNB)
    neo_prop('h2o_ronhf')
    sys.exit(0)
case('hf_dzsnb', F_H, [1], DZSNB)
case('hf_a1e3', F_H, [1], [('S', 1.0e3)])
case('hf_a1e5', F_H, [1], [('S', 1.0e5)])
case('h2o_ronhf', OHH, [1, 2], DZSPNB)
O_H = [('O', 8.0, 0.0, 0.0, 0.0), ('H', 1.0, 0.0, 0.0, 1.8324)]
case('oh_uhf', O_H, [1], DZSNB, spin='UHF')
case('oh_rohf', O_H, [1], DZSNB, spin='ROHF')
case('h2op_uhf', OHH, [1, 2], DZSPNB, spin='UHF', charge=1)
# Ammonia in C3v (the N on the axis, one H in the xz plane and its two images), all three
# protons quantum: the reference of neo_nh3_c3v.
NH3 = [('N', 7.0, 0.0, 0.0, 0.1889725988), ('H', 1.0, 1.7763424285, 0.0, -0.5291232766),
       ('H', 1.0, -0.8881712142, 1.5383576689, -0.5291232766),
       ('H', 1.0, -0.8881712142, -1.5383576689, -0.5291232766)]
case('nh3_ronhf', NH3, [1, 2, 3], DZSPNB)
# Fluoroform in C3v, the proton on the axis: the reference of neo_chf3_c3v.
CHF3 = [('C', 6.0, 0.0, 0.0, 0.0), ('H', 1.0, 0.0, 0.0, 2.0598),
        ('F', 9.0, 2.3602255838, 0.0, -0.8637199104), ('F', 9.0, -1.1801127919, 2.0440153142, -0.8637199104),
        ('F', 9.0, -1.1801127919, -2.0440153142, -0.8637199104)]
case('chf3_diagzn', CHF3, [1], DZSPNB, diagzn=True)
