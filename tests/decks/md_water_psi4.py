# psi4 1.3.2 reference of the md_water_* decks (run by hand: cd tests/decks &&
# PYTHONPATH=/usr/lib/x86_64-linux-gnu python3 md_water_psi4.py). It reads each deck's bohr
# geometry, DT, NSTEPS and TVEL, and integrates the velocity Verlet steps of the dynamics on psi4
# RHF energies and gradients with korvid's own STO-3G digits (the expansions scaled by the squared
# Slater exponents 7.66 and 2.25 for O, 1.24 for H), scf_type pk, tight convergence; masses O
# 15.99491, H 1.007825 amu; hartree to kcal/mol 627.5205629453086, amu bohr^2/s^2 to kcal/mol
# 6.692843292550474E-28. It writes DECK.ref: per step the time (fs), the energy (hartree), the
# total energy (kcal/mol), the coordinates (bohr) and the velocities (bohr/ps).
import re
import sys

import numpy as np
import psi4

psi4.set_memory('2 GB')
psi4.set_num_threads(2)
psi4.core.set_output_file('/tmp/md_water_psi4.out', False)
psi4.set_options({'puream': False, 'scf_type': 'pk', 'e_convergence': 1e-12, 'd_convergence': 1e-10,
                  'ints_tolerance': 1e-14, 'maxiter': 200})

s1s = [(2.227660584, 0.1543289673), (0.4057711562, 0.5353281423), (0.1098175104, 0.4446345422)]
s2sp = [(0.9942027296, -0.09996722919, 0.155916275), (0.2310313333, 0.3995128261, 0.6076837186),
        (0.07513856, 0.7001154689, 0.3919573931)]
basis = '''cartesian
****
O 0
S 3 1.00
%s
SP 3 1.00
%s
****
H 0
S 3 1.00
%s
****
''' % ('\n'.join(' %.12f %.10f' % (a * 7.66 ** 2, c) for a, c in s1s),
       '\n'.join(' %.12f %.11f %.10f' % (a * 2.25 ** 2, c, d) for a, c, d in s2sp),
       '\n'.join(' %.12f %.10f' % (a * 1.24 ** 2, c) for a, c in s1s))
psi4.basis_helper(basis, name='korvid_sto3g')

cvhk, cvke = 627.5205629453086, 6.692843292550474E-28
mass = {'O': 15.99491, 'H': 1.007825}


def deck_input(name):
    text = open(name + '.inp').read()
    md = text.split(' $MD')[1].split('$END')[0]
    dt = float(re.search(r'DT=(\S+)', md).group(1))
    nsteps = int(re.search(r'NSTEPS=(\d+)', md).group(1))
    tvel = [float(v) for v in md.split('TVEL(1)=')[1].split()]
    data = text.split(' $DATA\n')[1].split(' $END')[0].split('\n')[2:]
    atoms = [l.split() for l in data if l.strip()]
    return dt, nsteps, tvel, [(a[0], float(a[2]), float(a[3]), float(a[4])) for a in atoms]


def run(name):
    dt, nsteps, tvel, atoms = deck_input(name)
    mol = psi4.geometry('units bohr\nsymmetry c1\nno_reorient\nno_com\n0 1\n' +
                        '\n'.join('%s %.12f %.12f %.12f' % a for a in atoms))
    m = np.array([mass[a[0]] for a in atoms for _ in range(3)])
    x = np.array([c for a in atoms for c in a[1:]])
    v = np.array(tvel[:len(x)]) * 1e12

    def eg(x):
        mol.set_geometry(psi4.core.Matrix.from_array(x.reshape(-1, 3)))
        mol.update_geometry()
        g = np.array(psi4.gradient('scf')).reshape(-1)
        return psi4.variable('CURRENT ENERGY'), -g * cvhk / cvke

    e, f = eg(x)
    out = open(name + '.ref', 'w')

    def put(step, e):
        tot = e * cvhk + 0.5 * cvke * np.sum(m * v * v)
        out.write('STEP %5d %.10f %.10f %s %s\n' % (step, e, tot, ' '.join('%.12f' % q for q in x),
                                                  ' '.join('%.12f' % (q * 1e-12) for q in v)))
    put(0, e)
    for step in range(1, nsteps + 1):
        x = x + dt * v + 0.5 * dt * dt * f / m
        v = v + 0.5 * dt * f / m
        e, f = eg(x)
        v = v + 0.5 * dt * f / m
        put(step, e)


for name in sys.argv[1:] or ['md_water_read', 'md_water_half']:
    run(name)
