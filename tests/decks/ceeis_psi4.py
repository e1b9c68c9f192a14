# References of the ceeis_* decks. python3 ceeis_psi4.py writes ceeis.in; run it with
#   psi4 -i ceeis.in -o ceeis.out
# psi4 1.3.2 detci at the decks' bohr water geometry with the decks' 6-31G digits (those of
# ormas_psi4.py), scf_type pk, e_convergence 1e-12, d_convergence 1e-10; detci with the O 1s frozen,
# ex_level X, the virtual orbitals above the lowest M frozen, e_convergence 1e-12, r_convergence
# 1e-9. The MOs above the 1s, in energy order, have the irreps A1 B2 A1 B1 | A1 B2 B2 B1 A1 A1 B2 A1
# (psi4's irrep order A1 A2 B1 B2), so the virtuals frozen for M = 10, 11, 12, 13 are
# [2,0,0,1], [1,0,0,1], [1,0,0,0] and none. Each level-X CI over the lowest M orbitals prints
# "REF EMAT M X energy"; the RHF energy prints as "REF SCF".
import ast
import os

# The geometry and basis digits of ormas_psi4.py.
_here = os.path.dirname(os.path.abspath(__file__))
_tree = ast.parse(open(os.path.join(_here, 'ormas_psi4.py')).read())
_names = {t.id: n.value.value for n in _tree.body if isinstance(n, ast.Assign) for t in n.targets
          if isinstance(t, ast.Name) and t.id in ('GEOM', 'BASIS')}
GEOM, BASIS = _names['GEOM'], _names['BASIS']

FROZEN_UOCC = {10: [2, 0, 0, 1], 11: [1, 0, 0, 1], 12: [1, 0, 0, 0], 13: [0, 0, 0, 0]}
POINTS = [(m, 2) for m in (10, 11, 12, 13)] + [(m, x) for x in (3, 4) for m in (10, 11, 12)]

with open('ceeis.in', 'w') as f:
    f.write(f'''molecule {{
{GEOM}
}}
basis {{
{BASIS}
}}
set {{
  scf_type pk
  reference rhf
  e_convergence 1e-12
  d_convergence 1e-10
  frozen_docc [1, 0, 0, 0]
  ci_maxiter 100
  r_convergence 1e-9
}}
escf = energy('scf')
print_out('REF SCF %.12f\\n' % escf)
for m, x, fz in {[(m, x, FROZEN_UOCC[m]) for m, x in POINTS]}:
    psi4.set_options({{'frozen_uocc': fz, 'ex_level': x}})
    e = energy('detci')
    print_out('REF EMAT %d %d %.12f\\n' % (m, x, e))
    clean()
''')

# python3 ceeis_psi4.py ceeis.out: the extrapolation of those energies, as CEEIS forms it with
# levels 3 and 4 listed over M = 10-12. Level 2 contributes E(2, 13) - E(RHF); levels 3 and 4 fit
# their gains (E(3) - E(2), E(4) - E(3)) at M = 10-12 by a least-squares line against the level-2
# gain E(2) - E(RHF) at the same M and take the line at the level-2 gain of M = 13. With --rounded
# the CI energies are first rounded to the eight decimals of a punched $CEDATA table (the restart
# deck's table), the RHF energy kept as it is.
import sys

if len(sys.argv) > 1:
    rounded = '--rounded' in sys.argv
    E, scf = {}, None
    for line in open([a for a in sys.argv[1:] if a != '--rounded'][0]):
        w = line.split()
        if line.startswith('REF EMAT'):
            E[int(w[2]), int(w[3])] = round(float(w[4]), 8) if rounded else float(w[4])
        elif line.startswith('REF SCF'):
            scf = float(w[2])

    def line_fit(xs, ys):
        n = len(xs)
        mx, my = sum(xs) / n, sum(ys) / n
        b = sum((a - mx) * (c - my) for a, c in zip(xs, ys)) / sum((a - mx) ** 2 for a in xs)
        return my - b * mx, b

    ms = (10, 11, 12)
    d2 = E[13, 2] - scf
    x = [E[m, 2] - scf for m in ms]
    a3, b3 = line_fit(x, [E[m, 3] - E[m, 2] for m in ms])
    a4, b4 = line_fit(x, [E[m, 4] - E[m, 3] for m in ms])
    d3, d4 = a3 + b3 * d2, a4 + b4 * d2
    print('ENREF %.12f' % scf)
    print('DELEX 2 %.12f\nDELEX 3 %.12f\nDELEX 4 %.12f' % (d2, d3, d4))
    print('FIT 3 Y = %.8f X + %.8f\nFIT 4 Y = %.8f X + %.8f' % (b3, a3, b4, a4))
    print('TOTAL %.12f' % (scf + d2 + d3 + d4))
