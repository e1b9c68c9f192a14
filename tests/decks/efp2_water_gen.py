# Makes the second-model (EFP2) water potential by hand and the reference values of the efp2
# decks, with psi4 1.3.2 (run by hand; the decks do not need psi4):
#   PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 tests/decks/efp2_water_gen.py tests/decks
# writes efp2_water.grp (the potential group, bohr, Cartesian 6-31G with the digits typed in the
# decks' $DATA) and efp2_reference.txt (name value, with what produced each).
#
# The potential: an RHF water (scf_type pk, e_convergence 1e-12, d_convergence 1e-10), its
# localized orbitals (the 1s core as it is, the four valence orbitals Boys-localized with
# psi4.core.Localizer), their Fock matrix L^T F L and centroids <L|r|L>, and the canonical orbitals
# and energies (CANONVEC). The multipoles of the charge-transfer decks are hand-chosen.
# References: the energies of the formulas of the exchange repulsion between fragments, between
# the QM region and a fragment, and of the charge transfer, evaluated here on psi4's overlap,
# kinetic and multipole-potential integrals between the two bases at the decks' placed geometries.
import math
import sys

import numpy as np
import psi4

out = sys.argv[1] if len(sys.argv) > 1 else '.'
psi4.core.set_output_file('efp2_water_gen.psi4.out', False)
psi4.set_memory('2 GB')
psi4.set_num_threads(2)

BASIS = """cartesian
****
O 0
S 6 1.00
 5484.6717000 0.0018311
 825.2349500 0.0139501
 188.0469600 0.0684451
 52.9645000 0.2327143
 16.8975700 0.4701930
 5.7996353 0.3585209
SP 3 1.00
 15.5396160 -0.1107775 0.0708743
 3.5999336 -0.1480263 0.3397528
 1.0137618 1.1307670 0.7271586
SP 1 1.00
 0.2700058 1.0 1.0
****
H 0
S 3 1.00
 18.7311370 0.03349460
 2.8253937 0.23472695
 0.6401217 0.81375733
S 1 1.00
 0.1612778 1.0
****
"""
psi4.basis_helper(BASIS, name='k631g', set_option=True)
psi4.set_options({'scf_type': 'pk', 'puream': False, 'e_convergence': 1e-12, 'd_convergence': 1e-10,
                  'local_convergence': 1e-14, 'local_maxiter': 500})

# The fragment's own frame (bohr): atoms, masses, nuclear charges.
OWN = [('O1', 'O', (0.0, 0.0, -0.1294)), ('H2', 'H', (1.4305, 0.0, 1.0267)), ('H3', 'H', (-1.4305, 0.0, 1.0267))]
MASS = {'O': 15.99491, 'H': 1.007825}
ZNUC = {'O': 8.0, 'H': 1.0}
# The hand-chosen multipoles of the charge-transfer decks: charges (electronic, nuclear), dipoles,
# second moments (xx yy zz xy xz yz, not traceless).
CHG = {'O1': (-8.70, 8.0), 'H2': (-0.65, 1.0), 'H3': (-0.65, 1.0)}
DIP = {'O1': (0.10, 0.20, -0.05), 'H2': (0.03, -0.02, 0.01), 'H3': (-0.03, -0.02, 0.01)}
QUAD = {'O1': (0.50, -0.20, -0.30, 0.15, -0.10, 0.20), 'H2': (0.05, 0.02, -0.04, 0.01, 0.0, -0.02),
        'H3': (0.05, 0.02, -0.04, -0.01, 0.0, -0.02)}


def molecule(atoms):
    text = 'units bohr\nno_com\nno_reorient\nsymmetry c1\n'
    for _, el, x in atoms:
        text += '%s %.16f %.16f %.16f\n' % (el, x[0], x[1], x[2])
    return psi4.geometry(text)


def moved(t):
    return [(n, el, tuple(x[k] + t[k] for k in range(3))) for n, el, x in OWN]


mol = molecule(OWN)
e_water, wfn = psi4.energy('scf', return_wfn=True, molecule=mol)
basis = wfn.basisset()
nbf = basis.nbf()
nocc = wfn.nalpha()
ca = wfn.Ca().np.copy()
fa = wfn.Fa().np.copy()
eps = wfn.epsilon_a().np.copy()
loc = psi4.core.Localizer.build('BOYS', basis, psi4.core.Matrix.from_array(ca[:, 1:nocc]))
loc.localize()
lmo = np.hstack([ca[:, :1], loc.L.np])
mints = psi4.core.MintsHelper(basis)
# psi4's dipole integrals are those of the electron, -<mu|r|nu>.
dip = [-m.np for m in mints.ao_dipole()]
centroid = np.array([[lmo[:, i] @ dip[a] @ lmo[:, i] for a in range(3)] for i in range(nocc)])
flmo = lmo.T @ fa @ lmo


def cards(cols):
    """Orbital columns in the (I2,I3,5E15.8) layout."""
    s = ''
    for j in range(cols.shape[1]):
        for i in range((cols.shape[0] + 4) // 5):
            s += '%2d%3d' % ((j + 1) % 100, i + 1)
            for v in cols[5 * i:5 * i + 5, j]:
                s += '%15.8E' % v
            s += '\n'
    return s


def values(v):
    out, line = '', ''
    for k, x in enumerate(v):
        line += ' %.12f' % x
        if k % 4 == 3 and k + 1 < len(v):
            out += line + ' >\n'
            line = ''
    return out + line + '\n'


def rounded(cols):
    return np.array([[float('%15.8E' % v) for v in row] for row in cols])


# The coefficients as the cards hold them: the references use the rounded digits.
lmo_r = rounded(lmo)
can_r = rounded(ca)


def group(name, multipoles, mult=None):
    s = ' $%s\n%s HAND-MADE EFP2 WATER, RHF/6-31G, PSI4 1.3.2\nCOORDINATES\n' % (name, name)
    for n, el, x in OWN:
        s += ' %s %.10f %.10f %.10f %.6f %.1f\n' % (n, x[0], x[1], x[2], MASS[el], ZNUC[el])
    s += 'STOP\n'
    if mult is not None:
        s += 'MULTIPLICITY %d\nSTOP\n' % mult
    if multipoles:
        s += 'MONOPOLES\n' + ''.join(' %s %.6f %.6f\n' % (n, *CHG[n]) for n, _, _ in OWN) + 'STOP\n'
        s += 'DIPOLES\n' + ''.join(' %s %.6f %.6f %.6f\n' % (n, *DIP[n]) for n, _, _ in OWN) + 'STOP\n'
        s += 'QUADRUPOLES\n' + ''.join(' %s %.6f %.6f %.6f %.6f %.6f %.6f\n' % (n, *QUAD[n]) for n, _, _ in OWN) + 'STOP\n'
    s += 'PROJECTION BASIS SET\n'
    for a, (n, el, x) in enumerate(OWN):
        s += '%s %.10f %.10f %.10f %.1f\n' % (n, x[0], x[1], x[2], ZNUC[el])
        for i in range(basis.nshell()):
            if basis.shell_to_center(i) != a:
                continue
            sh = basis.shell(i)
            # psi4's d order and single normalisation differ from the fragment's (efp2_curve_gen.py
            # converts them); this basis has none.
            assert sh.am < 2, 'd shells: convert the coefficients as efp2_curve_gen.py does'
            s += '%s %d\n' % ('SPD'[sh.am], sh.nprimitive)
            for k in range(sh.nprimitive):
                s += ' %d %.10f %.14E\n' % (k + 1, sh.exp(k), sh.coef(k))
        s += '\n'
    s += 'STOP\nPROJECTION WAVEFUNCTION %d %d\n' % (nocc, nbf) + cards(lmo)
    s += 'FOCK MATRIX ELEMENTS\n' + values([flmo[i, j] for i in range(nocc) for j in range(i + 1)])
    s += 'LMO CENTROIDS\n' + ''.join(' CT%d %.12f %.12f %.12f\n' % (i + 1, *centroid[i]) for i in range(nocc))
    s += 'STOP\nCANONVEC %d %d\n' % (nocc, nbf) + cards(ca) + 'CANONFOK\n' + values(eps) + 'STOP\n $END\n'
    return s


fock_r = np.array([[float('%.12f' % flmo[max(i, j), min(i, j)]) for j in range(nocc)] for i in range(nocc)])
cen_r = np.array([[float('%.12f' % v) for v in row] for row in centroid])
eps_r = np.array([float('%.12f' % v) for v in eps])
own_xyz = np.array([x for _, _, x in OWN])
zn = np.array([ZNUC[el] for _, el, _ in OWN])


def pair_blocks(t):
    """S, T between the fragment at its own place (rows) and at +t (columns), and their own T."""
    m2 = molecule(OWN + moved(t))
    b2 = psi4.core.BasisSet.build(m2, 'ORBITAL', 'K631G')
    mh = psi4.core.MintsHelper(b2)
    s = mh.ao_overlap().np
    k = mh.ao_kinetic().np
    return s[:nbf, nbf:], k[:nbf, nbf:], k[:nbf, :nbf], b2, mh


def exrep_pair(sao, tao, t, si=0, sj=0):
    """Fragment-fragment exchange repulsion of the water at the origin and its copy at +t, with
    si, sj singly occupied orbitals (the last ones) on either side."""
    S = lmo_r.T @ sao @ lmo_r
    T = lmo_r.T @ tao @ lmo_r
    ci, cj = cen_r, cen_r + np.array(t)
    ri, rj = own_xyz, own_xyz + np.array(t)
    n = nocc
    cases = [(1, range(0, n - si), range(0, n - sj), 2, 2), (2, range(0, n - si), range(n - sj, n), 1, 2),
             (3, range(n - si, n), range(0, n - sj), 1, 2), (4, range(n - si, n), range(n - sj, n), 1, 1)]
    total = 0.0
    for case, A, B, w, nocc_f in cases:
        if (case == 2 and sj == 0) or (case == 3 and si == 0) or (case == 4 and (si == 0 or sj == 0)):
            continue
        e0 = e1 = e2 = 0.0
        for k in A:
            vk = (sum(-zn[J] / np.linalg.norm(ci[k] - rj[J]) for J in range(3)) if case in (1, 3) else 0.0) + \
                nocc_f * sum(1 / np.linalg.norm(ci[k] - cj[l]) for l in B)
            for l in B:
                wl = (sum(-zn[I] / np.linalg.norm(cj[l] - ri[I]) for I in range(3)) if case in (1, 2) else 0.0) + \
                    nocc_f * sum(1 / np.linalg.norm(cj[l] - ci[kk]) for kk in A)
                s = S[k, l]
                sf = sum(fock_r[k, kk] * S[kk, l] for kk in A) + sum(S[k, ll] * fock_r[l, ll] for ll in B)
                e1 -= s * (sf - 2 * T[k, l])
                r = np.linalg.norm(ci[k] - cj[l])
                e2 += s * s * (wl + vk - 1 / r)
                if abs(s) > 1e-7:
                    e0 -= 2 * math.sqrt(2 / math.pi) * s * s * math.sqrt(-math.log(abs(s))) / r
        total += w * ((e1 + e0) + e2)
    return total


# Pure translations of the second water (bohr) for the decks.
T_XR = (0.3, 5.2, 0.4)
T_FAR = (0.0, 30.0, 0.0)
refs = []


def ref(name, value, how):
    refs.append('%s %.12f  # %s' % (name, value, how))


sao, tao, _, _, _ = pair_blocks(T_XR)
ref('exrep_pair', exrep_pair(sao, tao, T_XR), 'fragment-fragment exchange repulsion, closed shells, psi4 S and T')
ref('exrep_doublet_closed', exrep_pair(sao, tao, T_XR, si=1), 'fragment 1 of multiplicity 2: cases 1 and 3')
ref('exrep_doublet_pair', exrep_pair(sao, tao, T_XR, si=1, sj=1), 'both of multiplicity 2: all four cases')
sfar, tfar, _, _, _ = pair_blocks(T_FAR)
ref('far_lmo_overlap', abs(lmo_r.T @ sfar @ lmo_r).max(), 'largest LMO overlap at 30 bohr (below 1e-6)')


def multipole_ao(mh, points, rows, cols):
    """The potential of the points (placed name -> position) between AO ranges rows, cols."""
    v = 0
    for name, r in points:
        m = mh.ao_efp_multipole_potential(list(r))
        q = CHG[name][0] + CHG[name][1]
        th = np.array(QUAD[name])
        tr = th[0] + th[1] + th[2]
        tl = [(3 * th[a] - tr) / 2 for a in range(3)] + [1.5 * th[a] for a in range(3, 6)]
        term = -q * m[0].np - sum(DIP[name][a] * m[1 + a].np for a in range(3))
        # m[4..9]: xx yy zz xy xz yz of (3 (r - C)_a (r - C)_b - delta_ab R^2) / R^5; with the
        # traceless moments the delta term drops out.
        term = term - (sum(tl[a] * m[4 + a].np for a in range(3)) +
                       sum(2 * tl[3 + a] * m[7 + a].np for a in range(3))) / 3
        v = v + term
    return v[np.ix_(rows, cols)]


def check_multipole_integrals(mh, b2):
    """psi4's multipole-potential integrals against central differences of point-charge matrices
    at a point away from every centre: dipole and quadrupole orders, signs and order of components."""
    c = [0.4, 2.7, -0.6]
    m = mh.ao_efp_multipole_potential(c)

    def v1(p):
        e = psi4.core.ExternalPotential()
        e.addCharge(1.0, *p)
        return -e.computePotentialMatrix(b2).np  # <mu|1/|r - C||nu>
    h = 1e-3
    d1 = []
    for a in range(3):
        p = list(c); p[a] += h; vp = v1(p); p[a] -= 2 * h; vm = v1(p)
        d1.append((vp - vm) / (2 * h))  # d/dC_a of 1/R = (r - C)_a / R^3
        assert abs(m[1 + a].np - d1[a]).max() < 1e-6, 'dipole potential integrals'
    pairs = [(0, 1, 7), (0, 2, 8), (1, 2, 9)]
    for a, b, k in pairs:
        p = list(c); p[b] += h
        mp = mh.ao_efp_multipole_potential(p)[1 + a].np
        p[b] -= 2 * h
        mm = mh.ao_efp_multipole_potential(p)[1 + a].np
        # d/dC_b of (r - C)_a / R^3 = 3 (r - C)_a (r - C)_b / R^5 for a != b
        assert abs(m[k].np - (mp - mm) / (2 * h)).max() < 1e-6, 'quadrupole potential integrals'
    for a in range(3):
        p = list(c); p[a] += h
        mp = mh.ao_efp_multipole_potential(p)[1 + a].np
        p[a] -= 2 * h
        mm = mh.ao_efp_multipole_potential(p)[1 + a].np
        # d/dC_a of (r - C)_a / R^3 = (3 (r - C)_a^2 - R^2) / R^5
        assert abs(m[4 + a].np - (mp - mm) / (2 * h)).max() < 1e-6, 'quadrupole diagonal'


def ct_pair(t, swap=False):
    """E_AB + E_BA of the water at the origin (A) and its copy at +t (B), and the two terms."""
    m2 = molecule(OWN + moved(t))
    b2 = psi4.core.BasisSet.build(m2, 'ORBITAL', 'K631G')
    mh = psi4.core.MintsHelper(b2)
    check_multipole_integrals(mh, b2)
    s = mh.ao_overlap().np
    k = mh.ao_kinetic().np
    A = list(range(nbf))
    B = list(range(nbf, 2 * nbf))
    pa = [(n, x) for n, _, x in OWN]
    pb = [(n, x) for n, _, x in moved(t)]
    C = can_r
    sab = C.T @ s[np.ix_(A, B)] @ C
    tab = C.T @ k[np.ix_(A, B)] @ C
    ta = C.T @ k[np.ix_(A, A)] @ C
    tb = C.T @ k[np.ix_(B, B)] @ C
    f = C.T @ multipole_ao(mh, pb, A, A) @ C
    g = C.T @ multipole_ao(mh, pa, B, B) @ C
    e = C.T @ multipole_ao(mh, pa, A, B) @ C
    c = C.T @ multipole_ao(mh, pb, A, B) @ C
    no, nv = nocc, nbf - nocc
    eab = 0.0
    for i in range(no):
        for n in range(no, no + nv):
            d = c[i, n] - sum(f[i, m] * sab[m, n] for m in range(nbf))
            ss = sum((tb[n, j] - sum(sab[m, n] * tab[m, j] for m in range(nbf))) * sab[i, j] for j in range(no))
            eab += 2 * d * (d + ss) / ((1 - sum(sab[m, n] ** 2 for m in range(nbf))) * (eps_r[i] - tb[n, n]))
    eba = 0.0
    for j in range(no):
        for n in range(no, no + nv):
            d = e[n, j] - sum(sab[n, kk] * g[kk, j] for kk in range(nbf))
            ss = sum((ta[m, n] - sum(tab[m, kk] * sab[n, kk] for kk in range(nbf))) * sab[m, j] for m in range(no))
            eba += 2 * d * (d + ss) / ((1 - sum(sab[n, kk] ** 2 for kk in range(nbf))) * (eps_r[j] - ta[n, n]))
    return eab, eba, abs(sab).max()


eab, eba, smax = ct_pair(T_XR)
ref('ct_pair', eab + eba, 'charge transfer E_AB + E_BA, psi4 S, T and multipole-potential integrals')
ref('ct_ab', eab, 'charge transfer from the first water to the second')
ref('ct_ba', eba, 'charge transfer from the second water to the first')
ref('ct_max_overlap', smax, 'largest canonical-orbital overlap of the pair')

# QM water at the origin, the fragment at +T_QM: QM LMOs (core as it is, Boys valence).
T_QM = (0.2, 5.4, 0.3)
qm_e = e_water
m2 = molecule(OWN + moved(T_QM))
b2 = psi4.core.BasisSet.build(m2, 'ORBITAL', 'K631G')
mh = psi4.core.MintsHelper(b2)
s = mh.ao_overlap().np[:nbf, nbf:]
k = mh.ao_kinetic().np[:nbf, nbf:]
S = lmo.T @ s @ lmo_r
T = lmo.T @ k @ lmo_r
cq = centroid
cf = cen_r + np.array(T_QM)
rf = own_xyz + np.array(T_QM)
fq = flmo
E = 0.0
for i in range(nocc):
    for j in range(nocc):
        sij = S[i, j]
        r = np.linalg.norm(cq[i] - cf[j])
        if abs(sij) > 1e-6:
            E -= 4 * math.sqrt(-2 * math.log(abs(sij)) / math.pi) * sij * sij / r
        E -= 2 * sij * (sum(fq[i, kk] * S[kk, j] for kk in range(nocc)) + sum(fock_r[j, l] * S[i, l] for l in range(nocc)) - 2 * T[i, j])
        vi = sum(-zn[J] / np.linalg.norm(cq[i] - rf[J]) for J in range(3)) + 2 * sum(1 / np.linalg.norm(cq[i] - cf[l]) for l in range(nocc))
        vj = sum(-zn[A] / np.linalg.norm(cf[j] - own_xyz[A]) for A in range(3)) + 2 * sum(1 / np.linalg.norm(cf[j] - cq[kk]) for kk in range(nocc))
        E += 2 * sij * sij * (vi + vj - 1 / r)
ref('qm_rhf', qm_e, 'psi4 RHF of the QM water alone (the fragment has no multipoles)')
ref('qm_exrep', E, 'QM-fragment exchange repulsion, psi4 S and T, Boys valence LMOs of psi4')

with open(out + '/efp2_water.grp', 'w') as fh:
    fh.write(group('WATEF2', False))
with open(out + '/efp2_water_mult.grp', 'w') as fh:
    fh.write(group('WATEFM', True))
with open(out + '/efp2_water_dbl.grp', 'w') as fh:
    fh.write(group('WATEFD', False, mult=2))
with open(out + '/efp2_reference.txt', 'w') as fh:
    fh.write('# Written by tests/decks/efp2_water_gen.py (psi4 1.3.2); translations (bohr): pair %s, far %s, QM %s\n'
             % (T_XR, T_FAR, T_QM))
    fh.write('\n'.join(refs) + '\n')
print('\n'.join(refs))


def sandt_reference(path):
    """psi4's S and T between two small bases with d shells (rows: s, p, d on one centre; columns:
    s, p, d on another), for the integral unit test: the shells with psi4's normalised
    coefficients, then every element (psi4's Cartesian order xx xy xz yy yz zz)."""
    rows = [('S', [(3.1, 0.6), (0.7, 0.5)]), ('P', [(1.9, 0.7), (0.45, 0.4)]), ('D', [(0.8, 1.0)])]
    cols = [('S', [(1.2, 1.0)]), ('P', [(0.9, 0.6), (0.3, 0.5)]), ('D', [(1.4, 0.7), (0.5, 0.4)])]
    text = 'cartesian\n****\nNe 0\n'
    for k, prims in rows:
        text += '%s %d 1.00\n' % (k, len(prims)) + ''.join(' %.6f %.6f\n' % p for p in prims)
    text += '****\nHe 0\n'
    for k, prims in cols:
        text += '%s %d 1.00\n' % (k, len(prims)) + ''.join(' %.6f %.6f\n' % p for p in prims)
    text += '****\n'
    psi4.basis_helper(text, name='sandtref', set_option=True)
    m = psi4.geometry('units bohr\nno_com\nno_reorient\nsymmetry c1\nNe 0.1 -0.2 0.3\nHe 1.3 0.6 -0.4\n')
    b = psi4.core.BasisSet.build(m, 'ORBITAL', 'SANDTREF')
    mh = psi4.core.MintsHelper(b)
    s = mh.ao_overlap().np
    t = mh.ao_kinetic().np
    with open(path, 'w') as fh:
        fh.write('# psi4 1.3.2 S and T, written by tests/decks/efp2_water_gen.py; centres (bohr) 0.1 -0.2 0.3 and '
                 '1.3 0.6 -0.4\n')
        for i in range(b.nshell()):
            sh = b.shell(i)
            fh.write('shell %d %d %d %s\n' % (b.shell_to_center(i) + 1, sh.am, sh.nprimitive,
                                              ' '.join('%.17g %.17g' % (sh.exp(k), sh.coef(k)) for k in range(sh.nprimitive))))
        n = b.nbf()
        for i in range(n):
            for j in range(n):
                fh.write('st %d %d %.17g %.17g\n' % (i, j, s[i, j], t[i, j]))


sandt_reference(out + '/efp2_sandt.txt')
