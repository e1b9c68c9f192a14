# References of the gvb_* decks.
#  python3 gvb_psi4.py casscf  -> ch2_cas.in: singlet methylene CASSCF(2,2) (3 docc, 2 active),
#     korvid's N-31G digits in psi4's basis block, Cartesian d, bohr geometry of the deck; prints
#     REF lines with the energy and the active natural occupations.
#     Run: psi4 -i ch2_cas.in -o ch2_cas.out
#  python3 gvb_psi4.py rohf_o2 -> o2_rohf.in: triplet O2 ROHF (psi4 -i o2_rohf.in -o o2_rohf.out).
#  python3 gvb_psi4.py pp DECK.dat NCO NPAIR water|ch2 -> pp.in: the perfect-pairing energy of the
#     punched $VEC and CICOEF recomputed with psi4's AO integrals (H, S and the ERI tensor from
#     MintsHelper) after matching korvid's function order to psi4's.
import os, sys
import psi4_ref_common as P

ch2 = [('C', 0.0, 0.0, -0.188972598772), ('H', 0.0, 1.870828728, 1.039349293), ('H', 0.0, -1.870828728, 1.039349293)]
water = [('O', 0.0, 0.0, -0.188972598772), ('H', 0.0, 1.417294490791, 0.944862993861), ('H', 0.0, -1.417294490791, 0.944862993861)]

def header(atoms, mult=1):
    elems = []
    for a in atoms:
        if a[0] not in elems: elems.append(a[0])
    geo = '\n'.join('%s %.12f %.12f %.12f' % a for a in atoms)
    return '''memory 1 gb
%s
%s
set {
%s
}
''' % (P.molecule(geo, cm='0 %d' % mult), P.basis_block(elems), P.scf_options(reference=None))

def casscf():
    txt = header(ch2) + '''
set {
  mcscf_type conv
  restricted_docc [3]
  active [2]
  mcscf_e_convergence 1e-12
  mcscf_r_convergence 1e-9
  mcscf_maxiter 200
}
e, w = energy('casscf', return_wfn=True)
import numpy as np
D = w.Da().to_array() + w.Db().to_array()
S = w.S().to_array()
from scipy.linalg import eigh
occ = eigh(S @ D @ S, S, eigvals_only=True)
occ = sorted(occ, reverse=True)
print_out("\\nREF E %.12f\\n" % e)
print_out("REF OCC %.10f %.10f %.10f %.10f %.10f\\n" % tuple(occ[:5]))
'''
    open('ch2_cas.in', 'w').write(txt)

# Perfect-pairing energy of punched orbitals, in psi4's AO basis. korvid's functions are unit
# normalised, d in the order xx yy zz xy xz yz; psi4's Cartesian d run xx xy xz yy yz zz and carry
# the norms sqrt(S_pp). The orbitals are Loewdin-orthonormalised after reading (8 punched digits).
pp_code = r'''
import numpy as np
def read_punch(path):
    lines = open(path).read().splitlines()
    start = max(i for i, l in enumerate(lines) if l.startswith('--- GVB ORBITALS'))
    ci = []
    cards = []
    inside = False
    for l in lines[start:]:
        if 'CICOEF(' in l:
            a, b = l.split('=')[1].replace('$END', '').split(',')
            ci.append((float(a), float(b)))
        if l.startswith(' $VEC'):
            inside = True
            continue
        if inside:
            if l.startswith(' $END'):
                break
            k = int(l[0:2]); body = l[5:]
            vals = [float(body[15*j:15*j+15]) for j in range(len(body)//15)]
            cards.append((k, vals))
    orbs = []; cur = None; last = None
    for k, vals in cards:
        if k != last:
            orbs.append([]); last = k
        orbs[-1].extend(vals)
    return ci, orbs
ci, orbs = read_punch(PUNCH)
mints = core.MintsHelper(w.basisset())
S = mints.ao_overlap().to_array(); H = mints.ao_kinetic().to_array() + mints.ao_potential().to_array()
I = mints.ao_eri().to_array()
bs = w.basisset(); nbf = bs.nbf()
perm = []
for sh in range(bs.nshell()):
    s = bs.shell(sh); f0 = s.function_index; l = s.am
    if l < 2:
        perm += list(range(f0, f0 + s.nfunction))
    elif l == 2:
        # korvid xx yy zz xy xz yz -> psi4 xx xy xz yy yz zz positions
        perm += [f0 + 0, f0 + 3, f0 + 5, f0 + 1, f0 + 2, f0 + 4]
    else:
        raise SystemExit('only s, p, d shells')
C = np.zeros((nbf, len(orbs)))
scale = np.sqrt(np.diag(S))
for j, o in enumerate(orbs):
    o = np.array(o[:nbf])
    for k in range(nbf):
        C[perm[k], j] = o[k] / scale[perm[k]]
norb = NCO + 2 * NPAIR
C = C[:, :norb]
M = C.T @ S @ C
e, v = np.linalg.eigh(M)
C = C @ (v @ np.diag(e ** -0.5) @ v.T)
Enuc = w.molecule().nuclear_repulsion_energy()
def J(D): return np.einsum('pqrs,rs->pq', I, D)
def K(D): return np.einsum('prqs,rs->pq', I, D)
# shells: core, then one per pair orbital
shells = ([list(range(NCO))] if NCO else []) + [[NCO + m] for m in range(2 * NPAIR)]
f = ([1.0] if NCO else []) + [c * c / (ci[k][0] ** 2 + ci[k][1] ** 2) for k in range(NPAIR) for c in ci[k]]
cn = [(a / np.hypot(a, b), b / np.hypot(a, b)) for a, b in ci]
nh = len(shells); A = np.zeros((nh, nh)); B = np.zeros((nh, nh))
c0 = 1 if NCO else 0
if NCO: A[0, 0] = 2; B[0, 0] = -1
for k in range(NPAIR):
    s1, s2 = c0 + 2 * k, c0 + 2 * k + 1
    for s in (s1, s2):
        for t in range(nh):
            A[s, t] = A[t, s] = 2 * f[t] * f[s]; B[s, t] = B[t, s] = -f[t] * f[s]
    A[s1, s1] = f[s1]; B[s1, s1] = 0; A[s2, s2] = f[s2]; B[s2, s2] = 0
    A[s1, s2] = A[s2, s1] = 0; B[s1, s2] = B[s2, s1] = cn[k][0] * cn[k][1]
Ds = [C[:, sh] @ C[:, sh].T for sh in shells]
Js = [J(D) for D in Ds]; Ks = [K(D) for D in Ds]
Fc = H + (2 * Js[0] - Ks[0] if NCO else 0)
E = 0
for s in range(nh):
    Fs = Fc + sum((A[s, t] * Js[t] + B[s, t] * Ks[t]) / f[s] for t in range(c0, nh))
    E += f[s] * np.sum(H * Ds[s]) + f[s] * np.sum(Fs * Ds[s])
# The textbook perfect-pairing form, for a second opinion.
occ = np.array(([2.0] * NCO) + [2 * x * x for k in range(NPAIR) for x in cn[k]])
grp = ([0] * NCO) + [1 + k for k in range(NPAIR) for m in (0, 1)]
h = C.T @ H @ C
Jm = np.einsum('pqrs,pi,qi,rj,sj->ij', I, C, C, C, C); Km = np.einsum('pqrs,pi,qj,ri,sj->ij', I, C, C, C, C)
E2 = sum(occ[i] * h[i, i] for i in range(norb))
for i in range(norb):
    for j in range(norb):
        if grp[i] == grp[j]:
            if grp[i] == 0: E2 += 2 * Jm[i, j] - Km[i, j]
        elif i < j:
            E2 += occ[i] * occ[j] * (Jm[i, j] - 0.5 * Km[i, j])
for k in range(NPAIR):
    a, b = NCO + 2 * k, NCO + 2 * k + 1
    E2 += cn[k][0] ** 2 * Jm[a, a] + cn[k][1] ** 2 * Jm[b, b] + 2 * cn[k][0] * cn[k][1] * Km[a, b]
print_out("REF PP %.12f TEXTBOOK %.12f" % (E + Enuc, E2 + Enuc) + chr(10))
'''

def pp(punch, nco, npair, atoms):
    txt = header(atoms) + """
e, w = energy('scf', return_wfn=True)
PUNCH = %r
NCO = %d
NPAIR = %d
""" % (os.path.abspath(punch), nco, npair) + pp_code
    open('pp.in', 'w').write(txt)

o2 = [('O', 0.0, 0.0, -1.14), ('O', 0.0, 0.0, 1.14)]

def rohf_o2():
    txt = header(o2, 3) + """
set reference rohf
set guess gwh
e = energy('scf')
print_out("REF E %.12f" % e + chr(10))
"""
    open('o2_rohf.in', 'w').write(txt)

if sys.argv[1] == 'rohf_o2':
    rohf_o2()
if sys.argv[1] == 'casscf':
    casscf()
elif sys.argv[1] == 'pp':
    pp(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), {'water': water, 'ch2': ch2}[sys.argv[5]])
