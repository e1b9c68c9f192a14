# Second derivatives d2 mu_c / dX_p dX_q of the RHF dipole of water/6-31G(d) (Cartesian d) by
# central differences of psi4 1.3.2 SCF dipoles (h = 2e-3 and 4e-3 bohr, Richardson-combined),
# for the coordinates q given on the command line and every p (1..9, atom-major).
# Run: PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 water_d2mu_dx2.py 3 5
import sys
import numpy as np
import psi4

psi4.core.be_quiet()
psi4.set_memory('500 MB')
psi4.set_num_threads(1)
psi4.set_options({'basis': '6-31G*', 'puream': False, 'scf_type': 'pk', 'e_convergence': 1e-13,
                  'd_convergence': 1e-12, 'ints_tolerance': 0.0})
X0 = np.array([0.0, 0.0, 0.0, 0.0, 1.430522676972, 1.109269235644, 0.0, -1.430522676972, 1.109269235644])
SYM = ['O', 'H', 'H']
cache = {}


def dipole(steps):
    key = tuple(sorted(steps.items()))
    if key in cache:
        return cache[key]
    x = X0.copy()
    for k, s in steps.items():
        x[k - 1] += s
    geo = '\n'.join(f'{SYM[a]} {x[3*a]:.12f} {x[3*a+1]:.12f} {x[3*a+2]:.12f}' for a in range(3))
    mol = psi4.geometry(f'0 1\n{geo}\nunits bohr\nsymmetry c1\nno_reorient\nno_com\n')
    e, wfn = psi4.energy('scf', molecule=mol, return_wfn=True)
    mints = psi4.core.MintsHelper(wfn.basisset())
    D = np.asarray(wfn.Da()) * 2
    mu = np.array([np.sum(D * np.asarray(m)) for m in mints.ao_dipole()])  # the integrals carry the charge -1
    Z = [8.0, 1.0, 1.0]
    mu += np.array([sum(Z[a] * x[3 * a + c] for a in range(3)) for c in range(3)])
    cache[key] = mu
    return mu


def second(p, q, h):
    if p == q:
        return (dipole({p: h}) - 2 * dipole({}) + dipole({p: -h})) / h**2
    return (dipole({p: h, q: h}) - dipole({p: h, q: -h}) - dipole({p: -h, q: h}) + dipole({p: -h, q: -h})) / (4 * h * h)


if __name__ == '__main__':
    h = 2e-3
    for q in [int(a) for a in sys.argv[1:]]:
        for p in range(1, 10):
            d = (4 * second(p, q, h) - second(p, q, 2 * h)) / 3
            print(q, p, ' '.join(f'{v:.8f}' for v in d))
