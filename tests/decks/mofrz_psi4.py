# References of the open-shell and closed-shell frozen-orbital runs of makefp_mofrz.sh.
#  python3 mofrz_psi4.py RHFA.dat: the orbitals that water's RHF punched at geometry A (the deck's
#  rhfa run), read at the stretched geometry B; psi4's AO integrals there (MintsHelper: S, H, the
#  ERI tensor) with korvid's N-31G digits (no d shell), Cartesian, bohr. The frozen space is the
#  span of the read orbitals listed; the other orbitals are optimised in its orthogonal
#  complement by a plain SCF written here (projected Fock matrices, aufbau, 1e-12):
#   - neutral singlet, orbitals 2, 3 frozen: the closed-shell energy (RHF, UHF and ROHF alike);
#   - cation doublet, orbitals 1-4 frozen: the one open electron takes the lowest orbital of the
#     frozen core's Fock operator in the complement (ROHF and UHF alike);
#   - cation doublet, orbitals 2, 3 frozen: the UHF energy.
# Prints REF lines. Scratch files go to a temporary directory, removed after.
import os, sys, shutil, tempfile
import numpy as np
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import psi4_ref_common as P
import psi4

scratch = tempfile.mkdtemp()
psi4.core.IOManager.shared_object().set_default_path(scratch)
psi4.core.set_output_file(os.path.join(scratch, 'out.dat'), False)
block = P.basis_block(['O', 'H']).splitlines()[1:-1]
keep, skip = [], False
for line in block:
    if line.startswith('D 1'):
        skip = True
        continue
    if not skip:
        keep.append(line)
    skip = False
psi4.basis_helper('cartesian\n' + '\n'.join(keep), name='korvid631g')
psi4.set_options({'puream': False, 'scf_type': 'pk'})
mol = psi4.geometry('''
units bohr
0 1
O 0.0 0.0 -0.1294278
H 0.0 1.6941867 1.1270524
H 0.0 -1.4941867 1.0270524
symmetry c1
no_com
no_reorient
''')
wfn = psi4.core.Wavefunction.build(mol, psi4.core.get_global_option('BASIS'))
mints = psi4.core.MintsHelper(wfn.basisset())
S = mints.ao_overlap().to_array()
H = mints.ao_kinetic().to_array() + mints.ao_potential().to_array()
I = mints.ao_eri().to_array()
enuc = mol.nuclear_repulsion_energy()
n = S.shape[0]

text = open(sys.argv[1]).read()
text = text[text.rindex(' $VEC'):].splitlines()[1:]
orbs = {}
for line in text:
    if line.startswith(' $END'):
        break
    k = int(line[:2])
    orbs.setdefault(k, []).extend(float(line[5 + 15 * i:20 + 15 * i]) for i in range((len(line) - 5) // 15))
C = np.array([orbs[k] for k in sorted(orbs)]).T  # n x n, columns are orbitals


def jk(D):
    return np.einsum('pqrs,rs->pq', I, D), np.einsum('prqs,rs->pq', I, D)


def frozen_space(cols):
    """Orthonormal frozen orbitals (their span) and an orthonormal basis of the complement."""
    cf = C[:, [c - 1 for c in cols]]
    cf = cf @ np.linalg.inv(np.linalg.cholesky(cf.T @ S @ cf)).T
    proj = np.eye(n) - cf @ cf.T @ S
    e, u = np.linalg.eigh(S)
    x = u / np.sqrt(e)
    y = proj @ x
    m = y.T @ S @ y
    e2, u2 = np.linalg.eigh(m)
    y = y @ u2[:, e2 > 1e-8] / np.sqrt(e2[e2 > 1e-8])
    assert y.shape[1] == n - len(cols)
    return cf, y


def scf(cols, na, nb):
    """Energy with the frozen orbitals doubly occupied, na and nb further electrons per spin."""
    cf, y = frozen_space(cols)
    df = cf @ cf.T
    da, db = df.copy(), df.copy()
    e_old = 0.0
    for it in range(500):
        ja, ka = jk(da)
        jb, kb = jk(db)
        fa = H + ja + jb - ka
        fb = H + ja + jb - kb
        e = 0.5 * np.sum(da * (H + fa)) + 0.5 * np.sum(db * (H + fb)) + enuc
        new = []
        for f, k in ((fa, na), (fb, nb)):
            w, v = np.linalg.eigh(y.T @ f @ y)
            c = y @ v[:, :k]
            new.append(df + c @ c.T)
        change = max(np.abs(new[0] - da).max(), np.abs(new[1] - db).max())
        da, db = new
        if change < 1e-11 and abs(e - e_old) < 1e-12:
            return e
        e_old = e
    raise SystemExit('no convergence')


print('REF neutral_frozen_2_3 %.10f' % scf([2, 3], 3, 3))
print('REF cation_frozen_1_4 %.10f' % scf([1, 2, 3, 4], 1, 0))
print('REF cation_uhf_frozen_2_3 %.10f' % scf([2, 3], 3, 2))
shutil.rmtree(scratch)
