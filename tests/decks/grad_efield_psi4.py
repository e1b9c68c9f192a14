# psi4 1.3.2 references of grad_water_efield and grad_h3o_efield: RHF/6-31G(d) gradients of water
# and of the hydronium ion in a uniform field (an ion feels the net force -Q F),
# the deck's bohr geometry, korvid's N-31G digits in psi4's basis block (prop_psi4_inputs.py),
# Cartesian d, the field given as perturb_h / perturb_dipole of the opposite sign (psi4 adds +F.mu;
# korvid adds F.r to the electrons and -Z F.R to the nuclei).
# Run: python3 grad_efield_psi4.py  (writes grad_efield.in in the current directory and runs psi4)
import os, subprocess, sys
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from prop_psi4_inputs import basis_block

field = (0.004, -0.003, 0.005)
cases = {
    'grad_water_efield': (0, [('O', 0.1, -0.2, 0.25), ('H', 1.2, 1.1, -0.6), ('H', -1.6, 0.0, -0.55)]),
    'grad_h3o_efield': (1, [('O', 0.0, 0.0, 0.2), ('H', 1.75, 0.1, -0.35), ('H', -0.9, 1.5, -0.4),
                            ('H', -0.8, -1.55, -0.3)]),
}
for name, (charge, atoms) in cases.items():
  geo = '\n'.join('%s %.12f %.12f %.12f' % a for a in atoms)
  text = '''molecule m {
units bohr
symmetry c1
no_reorient
no_com
%d 1
%s
}
%s
set {
  puream false
  scf_type pk
  e_convergence 1e-12
  d_convergence 1e-10
  ints_tolerance 1e-14
  perturb_h true
  perturb_with dipole
  perturb_dipole [%r, %r, %r]
}
g, w = gradient('scf', return_wfn=True)
print_out('REF E %%.12f\\n' %% w.energy())
for a in range(%d):
    print_out('REF G %%d %%.10f %%.10f %%.10f\\n' %% (a + 1, g.get(a, 0), g.get(a, 1), g.get(a, 2)))
''' % (charge, geo, basis_block(['H', 'O']), -field[0], -field[1], -field[2], len(atoms))
  open(name + '.in', 'w').write(text)
  subprocess.run(['psi4', name + '.in'], check=True)
  print(name)
  for line in open(name + '.out'):
      if line.startswith('REF'):
          print(line.rstrip())
