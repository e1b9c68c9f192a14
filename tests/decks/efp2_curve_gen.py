# The exchange-repulsion curve of two second-model waters in a basis where the model holds (run by
# hand with psi4 1.3.2; the decks do not need psi4):
#   PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 tests/decks/efp2_curve_gen.py tests/decks
# writes efp2_water_adz.grp (potential WATADZ: RHF/aug-cc-pVDZ water, Cartesian d, bohr; the 1s
# core as it is and Boys valence orbitals, their Fock matrix L^T F L and centroids <L|r|L>) and
# efp2_curve.txt: for the second water translated by (0.3, d, 0.4) bohr and for an H-bonded dimer
# (O-O 5.6 bohr along the donor's O-H bond, the acceptor's axis on that line and its plane at right
# angles to the donor's), the exchange repulsion of the model recomputed on psi4's S and T from the
# written digits, and psi4's SAPT0 first-order exchange E_exch(10) (dimer basis, density fitting
# with aug-cc-pVDZ-JKFIT/-RI) that the model approximates.
# Why this basis: in 6-31G (efp2_water.grp) the model's Fock-matrix resolution of the potential
# terms fails at long range and the pair energy turns negative near 5 bohr, where E_exch(10)
# is still 0.011 Eh; with diffuse functions the same formula follows E_exch(10).
import math
import sys

import numpy as np
import psi4

out = sys.argv[1] if len(sys.argv) > 1 else '.'
psi4.core.set_output_file('efp2_curve_gen.psi4.out', False)
psi4.set_memory('2 GB')
psi4.set_num_threads(2)
psi4.set_options({'basis': 'aug-cc-pvdz', 'scf_type': 'pk', 'puream': False, 'e_convergence': 1e-12,
                  'd_convergence': 1e-10, 'local_convergence': 1e-14, 'local_maxiter': 500})

OWN = [('O1', 'O', (0.0, 0.0, -0.1294)), ('H2', 'H', (1.4305, 0.0, 1.0267)), ('H3', 'H', (-1.4305, 0.0, 1.0267))]
MASS = {'O': 15.99491, 'H': 1.007825}
ZNUC = {'O': 8.0, 'H': 1.0}
DISTS = [4.0, 4.5, 5.0, 5.2, 5.5, 6.0, 7.0, 8.0]


def geometry(atoms, dimer=False):
    """A molecule of the atoms (bohr); with dimer, the first three and the rest are the two monomers."""
    text = 'units bohr\nno_com\nno_reorient\nsymmetry c1\n' + ('0 1\n' if dimer else '')
    for k, (el, x) in enumerate(atoms):
        if dimer and k == 3:
            text += '--\n0 1\n'
        text += '%s %.16f %.16f %.16f\n' % (el, x[0], x[1], x[2])
    return psi4.geometry(text)


own = [(el, np.array(x)) for _, el, x in OWN]
e_water, wfn = psi4.energy('scf', return_wfn=True, molecule=geometry(own))
basis = wfn.basisset()
nbf = basis.nbf()
nocc = wfn.nalpha()
ca = wfn.Ca().np.copy()
loc = psi4.core.Localizer.build('BOYS', basis, psi4.core.Matrix.from_array(ca[:, 1:nocc]))
loc.localize()
lmo = np.hstack([ca[:, :1], loc.L.np])
mints = psi4.core.MintsHelper(basis)
dip = [-m.np for m in mints.ao_dipole()]  # psi4's are the electron's, -<mu|r|nu>
centroid = np.array([[lmo[:, i] @ dip[a] @ lmo[:, i] for a in range(3)] for i in range(nocc)])
flmo = lmo.T @ wfn.Fa().np @ lmo


# psi4's Cartesian d functions are xx xy xz yy yz zz with one normalisation per shell (that of xx:
# <xy|xy> = 1/3); the fragment's are xx yy zz xy xz yz, each normalised. The cards hold the
# coefficients over the fragment's functions.
D_ORDER = [0, 3, 5, 1, 2, 4]  # fragment component -> psi4 component
D_SCALE = np.array([1.0, 1.0, 1.0, 3 ** -0.5, 3 ** -0.5, 3 ** -0.5])
d_first = []
f = 0
for i in range(basis.nshell()):
    am = basis.shell(i).am
    if am > 2:
        raise SystemExit('no f shells here')
    if am == 2:
        d_first.append(f)
    f += (am + 1) * (am + 2) // 2
s_own = mints.ao_overlap().np
for f in d_first:
    assert abs(s_own[f + 1, f + 1] - 1 / 3) < 1e-12 and abs(s_own[f, f] - 1) < 1e-12, 'psi4 d normalisation'


def to_fragment(c):
    c = c.copy()
    for f in d_first:
        c[f:f + 6] = c[f + np.array(D_ORDER)] * D_SCALE[:, None]
    return c


def to_psi4(c):
    c = c.copy()
    for f in d_first:
        c[f + np.array(D_ORDER)] = c[f:f + 6] / D_SCALE[:, None]
    return c


lmo_k = to_fragment(lmo)


def cards(cols):
    s = ''
    for j in range(cols.shape[1]):
        for i in range((cols.shape[0] + 4) // 5):
            s += '%2d%3d' % ((j + 1) % 100, i + 1) + ''.join('%15.8E' % v for v in cols[5 * i:5 * i + 5, j]) + '\n'
    return s


def values(v):
    text, line = '', ''
    for k, x in enumerate(v):
        line += ' %.12f' % x
        if k % 4 == 3 and k + 1 < len(v):
            text += line + ' >\n'
            line = ''
    return text + line + '\n'


s = ' $WATADZ\nWATADZ HAND-MADE EFP2 WATER, RHF/AUG-CC-PVDZ, PSI4 1.3.2\nCOORDINATES\n'
for n, el, x in OWN:
    s += ' %s %.10f %.10f %.10f %.6f %.1f\n' % (n, x[0], x[1], x[2], MASS[el], ZNUC[el])
s += 'STOP\nPROJECTION BASIS SET\n'
for a, (n, el, x) in enumerate(OWN):
    s += '%s %.10f %.10f %.10f %.1f\n' % (n, x[0], x[1], x[2], ZNUC[el])
    for i in range(basis.nshell()):
        if basis.shell_to_center(i) == a:
            sh = basis.shell(i)
            s += '%s %d\n' % ('SPD'[sh.am], sh.nprimitive)
            s += ''.join(' %d %.10f %.14E\n' % (k + 1, sh.exp(k), sh.coef(k)) for k in range(sh.nprimitive))
    s += '\n'
s += 'STOP\nPROJECTION WAVEFUNCTION %d %d\n' % (nocc, nbf) + cards(lmo_k)
s += 'FOCK MATRIX ELEMENTS\n' + values([flmo[i, j] for i in range(nocc) for j in range(i + 1)])
s += 'LMO CENTROIDS\n' + ''.join(' CT%d %.12f %.12f %.12f\n' % (i + 1, *centroid[i]) for i in range(nocc))
s += 'STOP\n $END\n'
with open(out + '/efp2_water_adz.grp', 'w') as fh:
    fh.write(s)

# The digits as written.
lmo_r = to_psi4(np.array([[float('%15.8E' % v) for v in row] for row in lmo_k]))
fock_r = np.array([[float('%.12f' % flmo[max(i, j), min(i, j)]) for j in range(nocc)] for i in range(nocc)])
cen_r = np.array([[float('%.12f' % v) for v in row] for row in centroid])
own_xyz = np.array([x for _, x in own])
zn = np.array([ZNUC[el] for el, _ in own])
cart = {1: [(0,), (1,), (2,)], 2: [(0, 0), (0, 1), (0, 2), (1, 1), (1, 2), (2, 2)]}


def rotated_lmo(R):
    """The written LMO coefficients of the water turned by R (Cartesian p and d components)."""
    c = lmo_r.copy()
    f = 0
    for i in range(basis.nshell()):
        am = basis.shell(i).am
        n = (am + 1) * (am + 2) // 2
        if am == 1:
            c[f:f + 3] = R @ lmo_r[f:f + 3]
        elif am == 2:
            # x_a x_b -> sum R_ca R_db x_c x_d; components xx xy xz yy yz zz
            M = np.zeros((6, 6))
            for p, (a, b) in enumerate(cart[2]):
                for q, (cc, d) in enumerate(cart[2]):
                    M[q, p] = R[cc, a] * R[d, b] + (R[d, a] * R[cc, b] if cc != d else 0.0)
            c[f:f + 6] = M @ lmo_r[f:f + 6]
        elif am > 2:
            raise SystemExit('no f shells here')
        f += n
    return c


def exrep(R, t):
    """Closed-shell exchange repulsion of the water at its own place and its copy turned by R
    about the origin and moved by t."""
    b_atoms = [(el, R @ x + t) for el, x in own]
    mh = psi4.core.MintsHelper(psi4.core.BasisSet.build(geometry(own + b_atoms), 'ORBITAL', 'AUG-CC-PVDZ'))
    lb = rotated_lmo(R)
    S = lmo_r.T @ mh.ao_overlap().np[:nbf, nbf:] @ lb
    T = lmo_r.T @ mh.ao_kinetic().np[:nbf, nbf:] @ lb
    ci, cj = cen_r, cen_r @ R.T + t
    ri, rj = own_xyz, own_xyz @ R.T + t
    e = 0.0
    for k in range(nocc):
        vk = sum(-zn[J] / np.linalg.norm(ci[k] - rj[J]) for J in range(3)) + 2 * sum(1 / np.linalg.norm(ci[k] - c) for c in cj)
        for l in range(nocc):
            wl = sum(-zn[I] / np.linalg.norm(cj[l] - ri[I]) for I in range(3)) + 2 * sum(1 / np.linalg.norm(cj[l] - c) for c in ci)
            sv, r = S[k, l], np.linalg.norm(ci[k] - cj[l])
            e -= 2 * sv * (fock_r[k] @ S[:, l] + S[k] @ fock_r[l] - 2 * T[k, l])
            e += 2 * sv * sv * (wl + vk - 1 / r)
            if abs(sv) > 1e-7:
                e -= 4 * math.sqrt(-2 * math.log(abs(sv)) / math.pi) * sv * sv / r
    return e, b_atoms


def exch10(b_atoms):
    psi4.core.clean()
    psi4.set_options({'scf_type': 'df', 'df_basis_scf': 'aug-cc-pvdz-jkfit', 'df_basis_sapt': 'aug-cc-pvdz-ri',
                      'df_basis_elst': 'aug-cc-pvdz-jkfit', 'e_convergence': 1e-10, 'd_convergence': 1e-9})
    psi4.energy('sapt0', molecule=geometry(own + b_atoms, dimer=True))
    v = psi4.variable('SAPT EXCH10 ENERGY')
    psi4.set_options({'scf_type': 'pk'})
    return v


u = own_xyz[1] - own_xyz[0]
u /= np.linalg.norm(u)
xb = np.array((0.0, 1.0, 0.0))
R_HB = np.column_stack([xb, np.cross(u, xb), u])
rows = [('t%.1f' % d, np.eye(3), np.array((0.3, d, 0.4))) for d in DISTS]
rows.append(('hb5.6', R_HB, own_xyz[0] + 5.6 * u - R_HB @ own_xyz[0]))
lines = []
for name, R, t in rows:
    e, b_atoms = exrep(R, t)
    lines.append('%s %.12f %.10f  # %s' % (name, e, exch10(b_atoms), ' '.join('%.10f' % v for el, x in b_atoms for v in x)))
    print(lines[-1], flush=True)
with open(out + '/efp2_curve.txt', 'w') as fh:
    fh.write('# Written by tests/decks/efp2_curve_gen.py (psi4 1.3.2, aug-cc-pVDZ Cartesian): name, the model\'s exchange\n'
             '# repulsion recomputed on psi4 S and T, psi4 SAPT0 E_exch(10) (DF); after # the second water (bohr, O H H)\n')
    fh.write('\n'.join(lines) + '\n')
