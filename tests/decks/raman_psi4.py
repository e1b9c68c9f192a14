# psi4 1.3.2 replay of the 19 field calculations of raman_water (RUNTYP=RAMAN, EFIELD 0.002):
# RHF/6-31G(d) energies and gradients of water in the fields of the Raman table, the deck's bohr
# geometry, korvid's N-31G digits in psi4's basis block (prop_psi4_inputs.py), Cartesian d,
# scf_type pk, d_convergence 1e-11, the field as perturb_h / perturb_dipole of the opposite sign.
# The same difference formulas then give the polarizability (a.u.), the dipole derivatives (D/A)
# and the polarizability derivatives (bohr**2); a normal-mode analysis of the deck's $HESS (numpy:
# mass weighting with korvid's masses, translations and rotations projected out) gives the Raman
# activities and depolarisations of the three vibrations.
# Run: python3 raman_psi4.py [F]   (psi4 on PATH; writes raman_*.in in the current directory)
import os, re, subprocess, sys
import numpy as np
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from prop_psi4_inputs import basis_block

F = float(sys.argv[1]) if len(sys.argv) > 1 else 0.002
atoms = [('O', 0.0, 0.0, 0.017123079862), ('H', 0.0, 1.424978893713, 1.100707695647),
         ('H', 0.0, -1.424978893713, 1.100707695647)]
masses = [15.99491, 1.007825, 1.007825]
n3 = 3 * len(atoms)

def fields(f):
    out = [(0, 0, 0)]
    for a in range(3):
        for s in (2, -2):
            e = [0, 0, 0]; e[a] = s * f; out.append(tuple(e))
    for a, b in ((1, 0), (2, 0), (2, 1)):
        for sa, sb in ((1, 1), (1, -1), (-1, 1), (-1, -1)):
            e = [0, 0, 0]; e[a] = sa * f; e[b] = sb * f; out.append(tuple(e))
    return out

geo = '\n'.join('%s %.12f %.12f %.12f' % a for a in atoms)
E, G = [], []
for k, ev in enumerate(fields(F)):
    name = 'raman_%02d' % k
    pert = '' if k == 0 else '''  perturb_h true
  perturb_with dipole
  perturb_dipole [%r, %r, %r]
''' % (-ev[0], -ev[1], -ev[2])
    text = '''molecule m {
units bohr
symmetry c1
no_reorient
no_com
0 1
%s
}
%s
set {
  puream false
  scf_type pk
  e_convergence 1e-12
  d_convergence 1e-11
  ints_tolerance 1e-14
%s}
g, w = gradient('scf', return_wfn=True)
print_out('REF E %%.14f\\n' %% w.energy())
for a in range(%d):
    print_out('REF G %%.14f %%.14f %%.14f\\n' %% (g.get(a, 0), g.get(a, 1), g.get(a, 2)))
''' % (geo, basis_block(['H', 'O']), pert, len(atoms))
    open(name + '.in', 'w').write(text)
    subprocess.run(['psi4', name + '.in'], check=True)
    g = []
    for line in open(name + '.out'):
        if line.startswith('REF E'): E.append(float(line.split()[2]))
        if line.startswith('REF G'): g += [float(x) for x in line.split()[2:]]
    G.append(g)
E = np.array(E); G = np.array(G)

dd = np.zeros((n3, 3))
for c in range(n3):
    for a in range(3):
        dd[c, a] = -(G[2 * a + 1, c] - G[2 * a + 2, c]) / (4 * F) * 4.803241264907861
def second(v, p):
    diag = {0: 0, 2: 1, 5: 2}; pair = {1: 0, 3: 1, 4: 2}
    if p in diag:
        a = diag[p]; num = v[2 * a + 1] - 2 * v[0] + v[2 * a + 2]
    else:
        b = 7 + 4 * pair[p]; num = v[b] - v[b + 1] - v[b + 2] + v[b + 3]
    return -num / (4 * F * F)
alpha = np.array([second(E, p) for p in range(6)])
dalpha = np.array([[second(G[:, c], p) for p in range(6)] for c in range(n3)])
print('ALPHA (a.u., xx xy yy xz yz zz):', ' '.join('%.8f' % x for x in alpha))
print('ALPHA (A**3):', ' '.join('%.6f' % (x * 0.14818474367852533) for x in alpha))
for c in range(n3):
    print('DD %d %s' % (c + 1, ' '.join('%.9f' % x for x in dd[c])))
for c in range(n3):
    print('DALPHA %d %s' % (c + 1, ' '.join('%.6f' % x for x in dalpha[c])))

# The deck's force constants and an independent normal-mode analysis.
deck = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'raman_water.inp')
text = open(deck).read()
cards = text[text.index(' $HESS'):].split('\n')[2:]
per = (n3 + 4) // 5
H = np.zeros((n3, n3))
for r in range(n3):
    vals = []
    for l in cards[r * per:(r + 1) * per]:
        vals += [float(l[5 + 15 * c:20 + 15 * c]) for c in range((len(l.rstrip()) - 5) // 15)]
    H[r] = vals[:n3]
X = np.array([a[1:] for a in atoms])
m = np.repeat(masses, 3)
com = (np.array(masses)[:, None] * X).sum(0) / sum(masses)
Y = X - com
# Translations and rotations, mass-weighted, projected out.
B = []
for a in range(3):
    t = np.zeros(n3); t[a::3] = 1; B.append(t * np.sqrt(m))
for a in range(3):
    r = np.zeros(n3)
    for i in range(len(atoms)):
        e = np.zeros(3); e[a] = 1
        r[3 * i:3 * i + 3] = np.cross(e, Y[i]) * np.sqrt(masses[i])
    B.append(r)
Q, _ = np.linalg.qr(np.array(B).T)
P = np.eye(n3) - Q @ Q.T
Hm = H / np.sqrt(np.outer(m, m))
w, V = np.linalg.eigh(P @ Hm @ P)
for k in np.argsort(w)[-3:]:
    x = V[:, k] / np.sqrt(m)
    x /= np.sqrt((m * x * x).sum())
    a = (x[:, None] * dalpha * 0.28002856111321306).sum(0)
    xx, xy, yy, xz, yz, zz = a
    al = (xx + yy + zz) / 3
    g2 = 0.5 * ((xx - yy) ** 2 + (yy - zz) ** 2 + (zz - xx) ** 2 + 6 * (xy * xy + xz * xz + yz * yz))
    nu = np.sqrt(w[k] * 2625.499638 * 1e3 / 1.6605390666e-27 / (0.529177210903e-10) ** 2 / 6.02214076e23) / (2 * np.pi * 2.99792458e10)
    print('MODE %.2f RAMAN %.4f DEPOL %.4f' % (nu, 45 * al * al + 7 * g2, 3 * g2 / (45 * al * al + 4 * g2)))
