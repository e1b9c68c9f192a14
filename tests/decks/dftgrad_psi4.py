# Writes the psi4 1.3.2 input behind dftgrad_nh3_b3lyp: RKS B3LYP (VWN5, psi4 'b3lyp5') gradient of
# ammonia at the deck's bohr geometry (no symmetry), korvid's own 6-31G(d) digits typed into psi4's
# basis block (Cartesian d), scf_type pk, a converged 300 x 5810 grid. Run in a scratch directory:
#   python3 dftgrad_psi4.py && psi4 -i dftgrad_nh3.in -o dftgrad_nh3.out
# and read the REF lines of dftgrad_nh3.out.
import os, sys
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import prop_psi4_inputs as P

atoms = [('N', 0.0, 0.02, 0.13), ('H', 0.0, 1.78, -0.55), ('H', 1.55, -0.9, -0.6), ('H', -1.5, -0.85, -0.5)]
txt = '''memory 1 gb
molecule m {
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
  e_convergence 1e-11
  d_convergence 1e-9
  ints_tolerance 1e-14
  dft_radial_points 300
  dft_spherical_points 5810
  dft_basis_tolerance 1e-14
  maxiter 200
}
g, w = gradient('b3lyp5', return_wfn=True)
print_out('REF E %%.12f\\n' %% w.energy())
a = g.to_array()
for i in range(a.shape[0]):
    print_out('REF G %%d %%.12f %%.12f %%.12f\\n' %% (i + 1, a[i][0], a[i][1], a[i][2]))
''' % ('\n'.join('%s %.12f %.12f %.12f' % a for a in atoms), P.basis_block(['H', 'N']))
open('dftgrad_nh3.in', 'w').write(txt)
