# References of the open-shell TDHF decks (utddft_ch2_tdhf*, utddft_h2p_*): python3 utddft_psi4.py
# writes utddft_ch2.in and utddft_h2p.in; run psi4 -i NAME.in -o NAME.out. UHF/6-31G(d) of triplet
# CH2 and of H2+ at the decks' bohr geometries, korvid's N-31G digits typed into psi4's basis block
# (Cartesian d, scf_type pk, tight convergence). psi4 1.3.2 has no RPA excitation energies, so from
# its MO integrals the script builds the unrestricted response blocks over the alpha and beta pairs
#   A(ia s, jb t) = d d (e_a - e_i) + (ia|jb) - d_st (ij|ab),  B(ia s, jb t) = (ia|jb) - d_st (ib|ja),
# diagonalises (A-B)^1/2 (A+B) (A-B)^1/2 in full (eigenvalues w^2) and prints REF lines: the UHF
# energy, the excitation energies, the transition dipoles -sum_s sum (X+Y)_ia <i|r|a> with
# (X+Y)'(X-Y) = 1 and the oscillator strengths 2/3 w |mu|^2.
import os, sys, tempfile
here = os.path.dirname(os.path.abspath(__file__))
cwd = os.getcwd()
os.chdir(tempfile.mkdtemp())
sys.path.insert(0, here)
import prop_psi4_inputs as P
os.chdir(cwd)

body = r'''
import numpy as np
mints = core.MintsHelper(w.basisset())
I = mints.ao_eri().to_array()
dip = [-m.to_array() for m in mints.ao_dipole()]   # +r integrals
na, nb = w.nalpha(), w.nbeta()
spins = [(w.Ca().to_array(), w.epsilon_a().to_array(), na), (w.Cb().to_array(), w.epsilon_b().to_array(), nb)]
print_out('REF E %.12f\n' % e)
blk = []
for C, eps, n in spins:
    Co, Cv = C[:, :n], C[:, n:]
    blk.append((Co, Cv, (eps[n:][None, :] - eps[:n][:, None]).reshape(-1)))
def ovov(s, t):
    Coa, Cva, _ = blk[s]; Cob, Cvb, _ = blk[t]
    x = np.einsum('pi,qa,rj,sb,pqrs->iajb', Coa, Cva, Cob, Cvb, I, optimize=True)
    return x.reshape(Coa.shape[1] * Cva.shape[1], Cob.shape[1] * Cvb.shape[1])
def exch(s):
    Co, Cv, _ = blk[s]; o, v = Co.shape[1], Cv.shape[1]
    oovv = np.einsum('pi,qj,ra,sb,pqrs->ijab', Co, Co, Cv, Cv, I, optimize=True)
    ovvo = np.einsum('pi,qb,ra,sj,pqrs->ibaj', Co, Cv, Cv, Co, I, optimize=True)
    return oovv.transpose(0, 2, 1, 3).reshape(o * v, o * v), ovvo.transpose(0, 2, 3, 1).reshape(o * v, o * v)
nov = [b[2].size for b in blk]
n = sum(nov)
A = np.zeros((n, n)); B = np.zeros((n, n))
off = [0, nov[0]]
for s in range(2):
    for t in range(2):
        if nov[s] == 0 or nov[t] == 0: continue
        K = ovov(s, t)
        A[off[s]:off[s] + nov[s], off[t]:off[t] + nov[t]] += K
        B[off[s]:off[s] + nov[s], off[t]:off[t] + nov[t]] += K
    if nov[s] == 0: continue
    K2, K3 = exch(s)
    sl = slice(off[s], off[s] + nov[s])
    A[sl, sl] += np.diag(blk[s][2]) - K2
    B[sl, sl] -= K3
am, U = np.linalg.eigh(A - B)
R = U @ np.diag(np.sqrt(am)) @ U.T
w2, Z = np.linalg.eigh(R @ (A + B) @ R)
om = np.sqrt(w2)
print_out('REF W' + ''.join(' %.12f' % x for x in om[:12]) + '\n')
dv = []
for s in range(2):
    Co, Cv, _ = blk[s]
    dv.append([(Co.T @ d @ Cv).reshape(-1) for d in dip])
for k in range(min(12, n)):
    xpy = R @ Z[:, k] / np.sqrt(om[k])            # (X+Y)'(X-Y) = 1
    mu = np.array([-sum(xpy[off[s]:off[s] + nov[s]] @ dv[s][c] for s in range(2)) for c in range(3)])
    print_out('REF STATE %d MU %.10f %.10f %.10f F %.10f\n' % (k + 1, mu[0], mu[1], mu[2], 2.0 / 3.0 * om[k] * mu @ mu))
'''
def write(name, atoms, charge, mult):
    geo = '\n'.join('%s %.12f %.12f %.12f' % a for a in atoms)
    txt = '''memory 1 gb
molecule m {
units bohr
symmetry c1
no_reorient
no_com
%d %d
%s
}
%s
set {
  reference uhf
  puream false
  scf_type pk
  e_convergence 1e-12
  d_convergence 1e-10
  ints_tolerance 1e-14
  maxiter 300
}
e, w = energy('scf', return_wfn=True)
''' % (charge, mult, geo, P.basis_block(sorted(set(a[0] for a in atoms)))) + body
    open(name, 'w').write(txt)
write('utddft_ch2.in', [('C', 0.0, 0.0, 0.0), ('H', 0.0, 1.869619439483, 0.794558026162),
                        ('H', 0.0, -1.869619439483, 0.794558026162)], 0, 3)
write('utddft_h2p.in', [('H', 0.0, 0.0, 0.0), ('H', 0.0, 0.0, 2.0)], 1, 2)
