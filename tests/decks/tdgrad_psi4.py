# References of the TDHF excited-state gradient decks (tdgrad_water_tdhf*): python3 tdgrad_psi4.py
# writes tdgrad_water.in; run  psi4 -i tdgrad_water.in -o tdgrad_water.out.
# RHF/6-31G(d) of water at the decks' bohr geometry, korvid's N-31G digits typed into psi4's basis
# block (Cartesian d, scf_type pk, e_convergence 1e-12, d_convergence 1e-10, ints_tolerance 1e-14).
# psi4 1.3.2 has no RPA excitation energies: at every displaced geometry the script builds the
# singlet response blocks from psi4's MO integrals in numpy,
#   A = d_ij d_ab (e_a - e_i) + 2 (ia|jb) - (ij|ab),  B = 2 (ia|jb) - (ib|ja),
# takes the roots of (A-B)^1/2 (A+B) (A-B)^1/2 and forms five-point differences
#   g = (E(-2h) - 8 E(-h) + 8 E(h) - E(2h)) / (12 h)
# of E(RHF) + w of states 1 and 3 along every Cartesian coordinate, for h = 2e-3 and 1e-3 bohr
# (REF G lines: state, step, then the nine components atom by atom).
import os, sys, tempfile
here = os.path.dirname(os.path.abspath(__file__))
cwd = os.getcwd()
os.chdir(tempfile.mkdtemp())
sys.path.insert(0, here)
import prop_psi4_inputs as P
os.chdir(cwd)

atoms = [('O', 0.0, 0.0, 0.0), ('H', 0.0, 1.430522676972, 1.109269235644), ('H', 0.0, -1.430522676972, 1.109269235644)]
txt = '''memory 1 gb
import numpy as np
atoms = %r
%s
set {
  puream false
  scf_type pk
  e_convergence 1e-12
  d_convergence 1e-10
  ints_tolerance 1e-14
  maxiter 300
}
def roots(xyz):
    geo = 'units bohr\\nsymmetry c1\\nno_reorient\\nno_com\\n0 1\\n' + '\\n'.join(
        '%%s %%.12f %%.12f %%.12f' %% (atoms[k][0], xyz[k][0], xyz[k][1], xyz[k][2]) for k in range(len(atoms)))
    mol = geometry(geo)
    activate(mol)
    e, w = energy('scf', return_wfn=True)
    mints = core.MintsHelper(w.basisset())
    I = mints.ao_eri().to_array()
    C = w.Ca().to_array(); eps = w.epsilon_a().to_array()
    na = w.nalpha(); o = na; v = C.shape[1] - na
    Co = C[:, :na]; Cv = C[:, na:]
    ovov = np.einsum('pi,qa,rj,sb,pqrs->iajb', Co, Cv, Co, Cv, I, optimize=True)
    oovv = np.einsum('pi,qj,ra,sb,pqrs->ijab', Co, Co, Cv, Cv, I, optimize=True)
    de = (eps[na:][None, :] - eps[:na][:, None]).reshape(-1)
    K1 = ovov.reshape(o * v, o * v)
    K2 = oovv.transpose(0, 2, 1, 3).reshape(o * v, o * v)
    K3 = ovov.transpose(0, 3, 2, 1).reshape(o * v, o * v)
    A = np.diag(de) + 2 * K1 - K2
    B = 2 * K1 - K3
    am, U = np.linalg.eigh(A - B)
    R = U @ np.diag(np.sqrt(am)) @ U.T
    w2 = np.linalg.eigvalsh(R @ (A + B) @ R)
    return e + np.sqrt(w2)
x0 = [[a[1], a[2], a[3]] for a in atoms]
r0 = roots(x0)
print_out('REF E0 %%.12f S1 %%.12f S3 %%.12f\\n' %% (r0[0] - 0 * r0[0], r0[0], r0[2]))
for h in (2e-3, 1e-3):
    g = {0: [], 2: []}
    for k in range(len(atoms)):
        for c in range(3):
            e = {}
            for s in (-2, -1, 1, 2):
                x = [list(p) for p in x0]
                x[k][c] += s * h
                e[s] = roots(x)
            for st in (0, 2):
                g[st].append((e[-2][st] - 8 * e[-1][st] + 8 * e[1][st] - e[2][st]) / (12 * h))
    for st in (0, 2):
        print_out('REF G %%d %%g' %% (st + 1, h) + ''.join(' %%.10f' %% x for x in g[st]) + '\\n')
''' % (atoms, P.basis_block(['H', 'O']))
open('tdgrad_water.in', 'w').write(txt)
