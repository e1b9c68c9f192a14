# Dynamic RHF polarisability alpha(-w;w) of water/6-31G(d) (Cartesian d) by the TDHF linear
# response equations solved in numpy over psi4 1.3.2 integrals and SCF orbitals; five-point
# differences (h = 1e-3 bohr) along chosen Cartesian coordinates (1..9, atom-major).
# Run: PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 water_dynamic_alpha.py 0.0773 1 2 ... 9
# With W alone it prints alpha(-W;W) at the reference geometry; at W = 0 the rows equal
# water_dalpha_dx.txt (psi4's own analytic static alpha) to 1e-8.
import sys
import numpy as np
import psi4

psi4.core.be_quiet()
psi4.set_memory('500 MB')
psi4.set_num_threads(1)
psi4.set_options({'basis': '6-31G*', 'puream': False, 'scf_type': 'pk', 'e_convergence': 1e-12, 'd_convergence': 1e-11,
                  'ints_tolerance': 0.0})
X0 = np.array([[0.0, 0.0, 0.0], [0.0, 1.430522676972, 1.109269235644], [0.0, -1.430522676972, 1.109269235644]])
Z = [8, 1, 1]
SYM = ['O', 'H', 'H']


def alpha(xyz, w):
    geo = '\n'.join(f'{s} {x:.12f} {y:.12f} {z:.12f}' for s, (x, y, z) in zip(SYM, xyz))
    mol = psi4.geometry(f'0 1\n{geo}\nunits bohr\nsymmetry c1\nno_reorient\nno_com\n')
    e, wfn = psi4.energy('scf', molecule=mol, return_wfn=True)
    mints = psi4.core.MintsHelper(wfn.basisset())
    C = np.asarray(wfn.Ca())
    eps = np.asarray(wfn.epsilon_a())
    no = wfn.nalpha()
    Co, Cv = C[:, :no], C[:, no:]
    nv = Cv.shape[1]
    eri = np.asarray(mints.ao_eri())
    g = np.einsum('pqrs,pi,qa,rj,sb->iajb', eri, Co, Cv, Co, Cv, optimize=True)
    gij = np.einsum('pqrs,pi,qj,ra,sb->ijab', eri, Co, Co, Cv, Cv, optimize=True)
    d = (eps[no:][None, :] - eps[:no][:, None]).reshape(-1)
    n = no * nv
    ia_jb = g.reshape(n, n)
    ij_ab = gij.transpose(0, 2, 1, 3).reshape(n, n)      # (ij|ab) at [ia, jb]
    ib_ja = g.transpose(0, 3, 2, 1).reshape(n, n)        # (ib|ja) at [ia, jb]
    apb = np.diag(d) + 4 * ia_jb - ij_ab - ib_ja
    amb = np.diag(d) - ij_ab + ib_ja
    mu = [np.einsum('pq,pi,qa->ia', np.asarray(m), Co, Cv).reshape(-1) for m in mints.ao_dipole()]
    M = apb - w * w * np.linalg.inv(amb)
    sol = [np.linalg.solve(M, m) for m in mu]
    return np.array([[4 * mu[a] @ sol[b] for b in range(3)] for a in range(3)])


if __name__ == '__main__':
    w = float(sys.argv[1])
    coords = [int(c) for c in sys.argv[2:]]
    h = 1e-3
    if not coords:
        print(alpha(X0, w))
        sys.exit()
    for k in coords:
        a, c = divmod(k - 1, 3)
        parts = []
        for s, f in ((-2, 1.0), (-1, -8.0), (1, 8.0), (2, -1.0)):
            x = X0.copy()
            x[a, c] += s * h
            parts.append(f * alpha(x, w))
        der = sum(parts) / (12 * h)
        print(k, ' '.join(f'{v:.8f}' for v in der.reshape(-1)))
