# Writes and runs the psi4 1.3.2 input behind the intgrl_water_screen deck. In the screened-integral
# mode of $INTGRL (SCREEN=.TRUE.) the one-electron Hamiltonian is the kinetic energy alone and there
# are no two-electron integrals, so the RHF energy is exactly twice the sum of the five lowest
# eigenvalues of T in the overlap metric plus the screened nuclear repulsion
# sum Z_i Z_j exp(-VLAMB R_ij) / R_ij. psi4 gives T and S over korvid's 6-31G(d) digits (Cartesian d,
# the deck's bohr geometry); numpy (inside psi4) solves T c = e S c.
# Run from a scratch directory:  python3 <tree>/tests/decks/intgrl_screen_psi4.py  (prints the values)
import subprocess

BASIS = '''****
O 0
S 6 1.00
 0.5484671660E+04 0.1831074430E-02
 0.8252349460E+03 0.1395017220E-01
 0.1880469580E+03 0.6844507810E-01
 0.5296450000E+02 0.2327143360E+00
 0.1689757040E+02 0.4701928980E+00
 0.5799635340E+01 0.3585208530E+00
SP 3 1.00
 0.1553961625E+02 -0.1107775495E+00 0.7087426823E-01
 0.3599933586E+01 -0.1480262627E+00 0.3397528391E+00
 0.1013761750E+01 0.1130767015E+01 0.7271585773E+00
SP 1 1.00
 0.2700058226E+00 1.0 1.0
D 1 1.00
 0.8 1.0
****
H 0
S 3 1.00
 0.1873113696E+02 0.3349460434E-01
 0.2825394365E+01 0.2347269535E+00
 0.6401216923E+00 0.8137573261E+00
S 1 1.00
 0.1612777588E+00 1.0
****'''

with open('screen.in', 'w') as out:
    out.write('''memory 1 gb
molecule m {
units bohr
symmetry c1
no_reorient
no_com
O 0.0 0.0 -0.2
H 0.0 1.43 0.9
H 0.0 -1.43 0.9
}
basis {
cartesian
%s
}
set puream false
import numpy as np
import scipy.linalg
wfn = psi4.core.Wavefunction.build(m, psi4.core.get_global_option('BASIS'))
mints = psi4.core.MintsHelper(wfn.basisset())
T = mints.ao_kinetic().np
S = mints.ao_overlap().np
e = scipy.linalg.eigh(T, S, eigvals_only=True)
lam = 0.3
xyz = np.array([[0.0, 0.0, -0.2], [0.0, 1.43, 0.9], [0.0, -1.43, 0.9]])
z = [8.0, 1.0, 1.0]
enuc = 0.0
for i in range(3):
    for j in range(i):
        r = np.linalg.norm(xyz[i] - xyz[j])
        enuc += z[i] * z[j] * np.exp(-lam * r) / r
with open('screen.values', 'w') as f:
    f.write('ENUC %%.12f\\nEELEC %%.12f\\nE %%.12f\\n' %% (enuc, 2 * e[:5].sum(), 2 * e[:5].sum() + enuc))
''' % BASIS)
subprocess.run(['psi4', '-n', '1', 'screen.in', 'screen.out'], check=True)
print(open('screen.values').read(), end='')
