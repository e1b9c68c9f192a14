# Writes and runs the psi4 1.3.2 inputs behind the esp_* decks: the decks' bohr geometries,
# korvid's N-31G digits typed into psi4's basis block (from prop_psi4_inputs.py), Cartesian d,
# scf_type pk, tight convergence. Each input prints REF lines:
#   REF ESP label x y z electronic total   (electronic from a unit point charge's potential
#       matrix, total from oeprop GRID_ESP at the same point; nuclei skip their own term by hand)
#   REF E label energy                     (fields through perturb_h with perturb_dipole = -F)
# Run: python3 esp_psi4_refs.py  (writes esp_*.in in the current directory and runs psi4 on each)
import os, subprocess, sys
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from prop_psi4_inputs import basis_block

MASS = {'H': 1.007825037, 'C': 12.0, 'O': 15.99491464}
ZN = {'H': 1.0, 'C': 6.0, 'O': 8.0}

def centres(atoms):
    def mean(w):
        s = sum(w)
        return [sum(wi * a[k + 1] for wi, a in zip(w, atoms)) / s for k in range(3)]
    return mean([MASS[a[0]] for a in atoms]), mean([ZN[a[0]] for a in atoms])

esp_code = r'''
import numpy as np
pts = %s
with open('grid.dat', 'w') as f:
    for lab, x, y, z in pts: f.write('%%.15f %%.15f %%.15f\n' %% (x, y, z))
oeprop(w, 'GRID_ESP')
tot = np.loadtxt('grid_esp.dat').reshape(-1)
D = (w.Da().to_array() + w.Db().to_array())
mol = w.molecule()
for (lab, x, y, z), t in zip(pts, tot):
    ep = core.ExternalPotential(); ep.addCharge(1.0, x, y, z)
    V = ep.computePotentialMatrix(w.basisset()).to_array()
    el = np.sum(D * V)
    nuc = 0.0
    for a in range(mol.natom()):
        r = np.sqrt((mol.x(a)-x)**2 + (mol.y(a)-y)**2 + (mol.z(a)-z)**2)
        if r >= 0.001: nuc += mol.Z(a) / r
    if lab.startswith('N'):
        t = el + nuc
        for a in range(mol.natom()):
            r = np.sqrt((mol.x(a)-x)**2 + (mol.y(a)-y)**2 + (mol.z(a)-z)**2)
            if r < 0.001: print_out('REF SKIP %%s %%d\n' %% (lab, a + 1))
    print_out('REF ESP %%s %%.10f %%.10f %%.10f %%.12f %%.12f %%.12f\n' %% (lab, x, y, z, el, t, el + nuc))
'''

def deck(name, atoms, mult, ref, extra_points, fields=(), grid=()):
    com, coc = centres(atoms)
    pts = [('N%d' % (i + 1), a[1], a[2], a[3]) for i, a in enumerate(atoms)]
    pts += [('P%d' % (i + 1),) + tuple(p) for i, p in enumerate(extra_points)]
    pts += [('G%d' % (i + 1),) + tuple(p) for i, p in enumerate(grid)]
    pts += [('COMASS',) + tuple(com), ('COCHARGE',) + tuple(coc)]
    geo = '\n'.join('%s %.12f %.12f %.12f' % a for a in atoms)
    head = '''molecule m {
units bohr
symmetry c1
no_reorient
no_com
0 %d
%s
}
%s
set {
  puream false
  scf_type pk
  reference %s
  e_convergence 1e-12
  d_convergence 1e-10
  ints_tolerance 1e-14
  guess core
  maxiter 300
}
''' % (mult, geo, basis_block(sorted({a[0] for a in atoms})), ref)
    body = "e, w = energy('scf', return_wfn=True)\nprint_out('REF E ZERO %.12f\\n' % e)\n" + esp_code % repr(pts)
    for lab, f in fields:
        body += '''set perturb_h true
set perturb_with dipole
set perturb_dipole [%r, %r, %r]
ef = energy('scf')
print_out('REF E %s %%.12f\\n' %% ef)
set perturb_h false
''' % (-f[0], -f[1], -f[2], lab)
    with open(name + '.in', 'w') as f:
        f.write(head + body)
    subprocess.run(['psi4', '-i', name + '.in', '-o', name + '.out'], check=True)
    for line in open(name + '.out'):
        if line.startswith('REF'): print(name, line.rstrip())

water = [('O', 0.1, -0.2, 0.25), ('H', 1.2, 1.1, -0.6), ('H', -1.6, 0.0, -0.55)]
ch2 = [('C', 0.0, 0.0, -0.188972598772), ('H', 0.0, 1.870828728, 1.039349293), ('H', 0.0, -1.870828728, 1.039349293)]
water_points = [(0.3, 0.4, -0.2), (1.0, -0.7, 1.3), (-0.9, 0.6, 0.8), (1.2004, 1.1, -0.6), (3.5, -2.5, 4.0)]
ch2_points = [(0.0, 0.0, 2.5), (1.5, 0.5, -2.0), (-0.7, 2.2, 0.3)]
# The plotting grid of esp_water_grid: ORIGIN (-1,-1,0), XVEC (0,-1,0), YVEC (-1,0.5,0), SIZE 0.25 bohr:
# 5 points along x (slowest), 7 along y.
water_grid = [(-1.0 + 0.25 * k, -1.0 + 0.25 * l, 0.0) for k in range(5) for l in range(7)]
deck('esp_water', water, 1, 'rhf', water_points, grid=water_grid,
     fields=[('FZ', (0, 0, 0.005)), ('FX', (0.004, 0, 0)), ('FZP', (0, 0, 5e-4)), ('FZM', (0, 0, -5e-4))])
deck('esp_ch2', ch2, 3, 'uhf', ch2_points)
# esp_water_efield_cnv: the C2v water of the prop_* decks in a field along y, which breaks the symmetry.
water_c2v = [('O', 0.0, 0.0, -0.188972598772), ('H', 0.0, 1.417294490791, 0.944862993861),
             ('H', 0.0, -1.417294490791, 0.944862993861)]
deck('esp_water_c2v', water_c2v, 1, 'rhf', [], fields=[('FY', (0, 0.01, 0))])
