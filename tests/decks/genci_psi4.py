# References of the genci_* decks. python3 genci_psi4.py writes genci.in; run it with
#   psi4 -i genci.in -o genci.out
# psi4 1.3.2 detci at the decks' bohr water geometry with the decks' 6-31G digits (those of
# ormas_psi4.py), scf_type pk, e_convergence 1e-12, d_convergence 1e-10; detci over the complete
# active space of 3a1 1b1 4a1 2b2 (4 electrons; 1a1 2a1 1b2 frozen: frozen_docc [2,0,0,1], active
# [2,0,1,1] in psi4's irrep order A1 A2 B1 B2), e_convergence 1e-12, r_convergence 1e-9. Prints
# "REF CAS44 energy".
import ast
import os

_here = os.path.dirname(os.path.abspath(__file__))
_tree = ast.parse(open(os.path.join(_here, 'ormas_psi4.py')).read())
_names = {t.id: n.value.value for n in _tree.body if isinstance(n, ast.Assign) for t in n.targets
          if isinstance(t, ast.Name) and t.id in ('GEOM', 'BASIS')}

with open('genci.in', 'w') as f:
    f.write(f'''molecule {{
{_names['GEOM']}
}}
basis {{
{_names['BASIS']}
}}
set {{
  scf_type pk
  reference rhf
  e_convergence 1e-12
  d_convergence 1e-10
  frozen_docc [2, 0, 0, 1]
  active [2, 0, 1, 1]
  r_convergence 1e-9
}}
e = energy('detci')
print_out('REF CAS44 %.12f\\n' % e)
''')
