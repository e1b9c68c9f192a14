# The second-model water with d shells for the charge-transfer gradient decks (run by hand with
# psi4 1.3.2; the decks do not need psi4):
#   PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 tests/decks/efp2_water_adm_gen.py tests/decks
# writes efp2_water_adm.grp (potential WATADM: RHF/aug-cc-pVDZ water, Cartesian d, bohr): the
# localized orbitals, their Fock matrix and centroids as efp2_curve_gen.py makes them for WATADZ,
# the hand-chosen multipoles of efp2_water_gen.py, and the canonical orbitals and energies
# (CANONVEC, CANONFOK), so that the charge transfer runs over d functions.
import sys

import numpy as np
import psi4

out = sys.argv[1] if len(sys.argv) > 1 else '.'
psi4.core.set_output_file('efp2_water_adm_gen.psi4.out', False)
psi4.set_memory('2 GB')
psi4.set_num_threads(2)
psi4.set_options({'basis': 'aug-cc-pvdz', 'scf_type': 'pk', 'puream': False, 'e_convergence': 1e-12,
                  'd_convergence': 1e-10, 'local_convergence': 1e-14, 'local_maxiter': 500})

OWN = [('O1', 'O', (0.0, 0.0, -0.1294)), ('H2', 'H', (1.4305, 0.0, 1.0267)), ('H3', 'H', (-1.4305, 0.0, 1.0267))]
MASS = {'O': 15.99491, 'H': 1.007825}
ZNUC = {'O': 8.0, 'H': 1.0}
CHG = {'O1': (-8.70, 8.0), 'H2': (-0.65, 1.0), 'H3': (-0.65, 1.0)}
DIP = {'O1': (0.10, 0.20, -0.05), 'H2': (0.03, -0.02, 0.01), 'H3': (-0.03, -0.02, 0.01)}
QUAD = {'O1': (0.50, -0.20, -0.30, 0.15, -0.10, 0.20), 'H2': (0.05, 0.02, -0.04, 0.01, 0.0, -0.02),
        'H3': (0.05, 0.02, -0.04, -0.01, 0.0, -0.02)}

mol = psi4.geometry('units bohr\nno_com\nno_reorient\nsymmetry c1\n' +
                    ''.join('%s %.16f %.16f %.16f\n' % (el, *x) for _, el, x in OWN))
e_water, wfn = psi4.energy('scf', return_wfn=True, molecule=mol)
basis = wfn.basisset()
nbf = basis.nbf()
nocc = wfn.nalpha()
ca = wfn.Ca().np.copy()
eps = wfn.epsilon_a().np.copy()
loc = psi4.core.Localizer.build('BOYS', basis, psi4.core.Matrix.from_array(ca[:, 1:nocc]))
loc.localize()
lmo = np.hstack([ca[:, :1], loc.L.np])
mints = psi4.core.MintsHelper(basis)
dip = [-m.np for m in mints.ao_dipole()]  # psi4's are the electron's, -<mu|r|nu>
centroid = np.array([[lmo[:, i] @ dip[a] @ lmo[:, i] for a in range(3)] for i in range(nocc)])
flmo = lmo.T @ wfn.Fa().np @ lmo

# psi4's Cartesian d functions are xx xy xz yy yz zz with one normalisation per shell (that of xx);
# the fragment's are xx yy zz xy xz yz, each normalised.
D_ORDER = [0, 3, 5, 1, 2, 4]
D_SCALE = np.array([1.0, 1.0, 1.0, 3 ** -0.5, 3 ** -0.5, 3 ** -0.5])
d_first, f = [], 0
for i in range(basis.nshell()):
    am = basis.shell(i).am
    assert am <= 2, 'no f shells here'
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


s = ' $WATADM\nWATADM HAND-MADE EFP2 WATER, RHF/AUG-CC-PVDZ, PSI4 1.3.2\nCOORDINATES\n'
for n, el, x in OWN:
    s += ' %s %.10f %.10f %.10f %.6f %.1f\n' % (n, x[0], x[1], x[2], MASS[el], ZNUC[el])
s += 'STOP\n'
s += 'MONOPOLES\n' + ''.join(' %s %.6f %.6f\n' % (n, *CHG[n]) for n, _, _ in OWN) + 'STOP\n'
s += 'DIPOLES\n' + ''.join(' %s %.6f %.6f %.6f\n' % (n, *DIP[n]) for n, _, _ in OWN) + 'STOP\n'
s += 'QUADRUPOLES\n' + ''.join(' %s %.6f %.6f %.6f %.6f %.6f %.6f\n' % (n, *QUAD[n]) for n, _, _ in OWN) + 'STOP\n'
s += 'PROJECTION BASIS SET\n'
for a, (n, el, x) in enumerate(OWN):
    s += '%s %.10f %.10f %.10f %.1f\n' % (n, x[0], x[1], x[2], ZNUC[el])
    for i in range(basis.nshell()):
        if basis.shell_to_center(i) == a:
            sh = basis.shell(i)
            s += '%s %d\n' % ('SPD'[sh.am], sh.nprimitive)
            s += ''.join(' %d %.10f %.14E\n' % (k + 1, sh.exp(k), sh.coef(k)) for k in range(sh.nprimitive))
    s += '\n'
s += 'STOP\nPROJECTION WAVEFUNCTION %d %d\n' % (nocc, nbf) + cards(to_fragment(lmo))
s += 'FOCK MATRIX ELEMENTS\n' + values([flmo[i, j] for i in range(nocc) for j in range(i + 1)])
s += 'LMO CENTROIDS\n' + ''.join(' CT%d %.12f %.12f %.12f\n' % (i + 1, *centroid[i]) for i in range(nocc))
s += 'STOP\nCANONVEC %d %d\n' % (nocc, nbf) + cards(to_fragment(ca)) + 'CANONFOK\n' + values(eps) + 'STOP\n $END\n'
with open(out + '/efp2_water_adm.grp', 'w') as fh:
    fh.write(s)
print('RHF/aug-cc-pVDZ water %.10f, %d functions, %d occupied' % (e_water, nbf, nocc))
