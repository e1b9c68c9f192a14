# Reference couplings of the NACME decks: <a| d/dx |b> of singlet CH2 (C (0,0,0), H (0,+-1.635,
# 1.314) bohr) SA-CASSCF(2,2) over its lowest singlets, as central differences of the
# overlaps <Psi_a(R)|Psi_b(R +- h e_k)> of the whole wave functions, the AO basis moving with the
# atoms. psi4 1.3.2 energy('casscf') (korvid's 6-31G(d) digits, puream false, as in
# nacme_psi4.py) gives the SA orbitals at each geometry; the four-determinant CAS-CI over them is
# solved here with numpy (psi4's CI vectors are not reachable from Python after the MCSCF), the
# singlets taken; the determinant overlaps are products of the alpha and beta occupied-block
# determinants of C(R)^T S(R, R') C(R'), the AO cross overlaps from psi4. The phase of each
# displaced state follows the state at R.
#   PYTHONPATH=/usr/lib/x86_64-linux-gnu python3 nacme_overlap_psi4.py W1 W2 [W3] [COORDS]
#   (the weights with a decimal point, one a state, then the Cartesian coordinates 0..8 to
#   difference; HSTEP sets h, 0.001 bohr by default; the deck values are Richardson
#   extrapolations of h = 0.001 and 0.0005)
import sys, os, tempfile, numpy as np
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
cwd = os.getcwd(); os.chdir(tempfile.mkdtemp())
import prop_psi4_inputs as P
os.chdir(cwd)
import psi4
# The weights: as many as states (the lowest singlets), then the coordinates.
W = [float(a) for a in sys.argv[1:] if '.' in a]
NW = len(W)
psi4.set_memory('1 GB')
psi4.core.set_output_file('nac.out', False)
block = P.basis_block(['C', 'H'])
# The basis block as a psi4 basis function.
lines = block.strip().splitlines()
body = '\n'.join(lines[1:-1]) if lines[0].startswith('basis') else block
def basisspec(mol, role):
    basstrings = {}
    mol.set_basis_all_atoms("KB", role=role)
    basstrings['kb'] = "cartesian\n" + body
    return basstrings
psi4.qcdb.libmintsbasisset.basishorde['KBASIS'] = basisspec
psi4.set_options({'basis':'kbasis','puream':False,'reference':'rhf','scf_type':'pk','mcscf_type':'conv',
 'restricted_docc':[3],'active':[2],'num_roots':NW,'avg_states':list(range(NW)),'avg_weights':W,
 'mcscf_e_convergence':1e-12,'mcscf_r_convergence':1e-9,'e_convergence':1e-12,'d_convergence':1e-10,'ints_tolerance':1e-14})
x0 = np.array([0.0, 0.0, 0.0, 0.0, -1.635, 1.314, 0.0, 1.635, 1.314])
def run(x):
    g = "units bohr\nno_reorient\nno_com\nsymmetry c1\n0 1\nC %.12f %.12f %.12f\nH %.12f %.12f %.12f\nH %.12f %.12f %.12f\n" % tuple(x)
    mol = psi4.geometry(g)
    psi4.core.clean()
    e, wfn = psi4.energy('casscf', molecule=mol, return_wfn=True)
    C = np.array(wfn.Ca())
    bs = wfn.basisset()
    mints = psi4.core.MintsHelper(bs)
    H = np.array(mints.ao_kinetic()) + np.array(mints.ao_potential())
    I = np.array(mints.ao_eri())
    occ = C[:, :5]
    h = occ.T @ H @ occ
    g = np.einsum('pqrs,pi,qj,rk,sl->ijkl', I, occ, occ, occ, occ, optimize=True)
    core = range(3)
    ecore = mol.nuclear_repulsion_energy() + sum(2 * h[c, c] for c in core) + sum(2 * g[c, c, d, d] - g[c, d, d, c] for c in core for d in core)
    heff = np.array([[h[t, u] + sum(2 * g[t, u, c, c] - g[t, c, c, u] for c in core) for u in (3, 4)] for t in (3, 4)])
    Hci = np.zeros((4, 4))
    for a in range(2):
        for b in range(2):
            for a2 in range(2):
                for b2 in range(2):
                    v = (heff[a, a2] if b == b2 else 0) + (heff[b, b2] if a == a2 else 0) + g[3 + a, 3 + a2, 3 + b, 3 + b2]
                    if a == a2 and b == b2: v += ecore
                    Hci[2 * a + b, 2 * a2 + b2] = v
    w, v = np.linalg.eigh(Hci)
    vecs = []
    for r in range(4):
        m = v[:, r].reshape(2, 2)
        if np.abs(m - m.T).max() < 1e-8:  # singlet: symmetric under the spin exchange
            vecs.append(m.copy())
    vecs = vecs[:NW]
    print("CI roots", w, "psi4", e, flush=True)
    return e, wfn.basisset(), C, vecs
def overlap(A, B):
    ea, bsa, Ca, va = A; eb, bsb, Cb, vb = B
    S = np.array(psi4.core.MintsHelper(bsa).ao_overlap(bsa, bsb))
    M = Ca.T @ S @ Cb
    core = [0, 1, 2]
    def sdet(i, j):
        ra = core + [3 + i]; rb = core + [3 + j]
        return np.linalg.det(M[np.ix_(ra, rb)])
    O = np.zeros((NW, NW))
    for I in range(NW):
        for J in range(NW):
            v = 0.0
            for a in range(2):
                for b in range(2):
                    for a2 in range(2):
                        for b2 in range(2):
                            v += va[I][a, b] * vb[J][a2, b2] * sdet(a, a2) * sdet(b, b2)
            O[I, J] = v
    return O
R0 = run(x0)
print("E0", R0[0])
h = float(os.environ.get("HSTEP", "0.001"))
coords = [int(a) for a in sys.argv[1:] if '.' not in a] or range(9)
for k in coords:
    out = {}
    for s in (1, -1):
        d = np.zeros(9); d[k] = s * h
        R = run(x0 + d)
        O = overlap(R0, R)
        # The phases of the displaced states follow those at R.
        for J in range(NW):
            if O[J, J] < 0:
                O[:, J] *= -1
        out[s] = O
    D = (out[1] - out[-1]) / (2 * h)
    for a in range(NW):
        for b in range(a):
            print("NAC %d <%d|d%d> %.7f <%d|d%d> %.7f" % (k, b + 1, a + 1, D[b, a], a + 1, b + 1, D[a, b]))
