# References of the ormas_* decks. python3 ormas_psi4.py writes ormas_cisd.in, ormas_ras.in and
# ormas_analys.in; run each with  psi4 -i NAME.in -o NAME.out
# psi4 1.3.2 detci RAS at the decks' bohr geometry (no_reorient, no_com) with the decks' 6-31G
# digits (psi4's own library digits, typed on the decks' $DATA cards), scf_type pk, e_convergence
# 1e-12, d_convergence 1e-10 for the SCF; detci with the O 1s frozen, e_convergence 1e-12 and
# r_convergence 1e-9. The RAS spaces are the decks' ORMAS spaces orbital by orbital (the orbital
# irreps of water 6-31G above the 1s, in energy order: A1 B2 A1 B1 | A1 B2 | B2 B1 A1 A1 B2 A1):
#   ormas_cisd: RAS I = MOs 2-5, RAS III = MOs 6-13, ex_level 2 (CISD)
#   ormas_ras:  RAS I = MOs 2-5, RAS II = MOs 6-7, RAS III = MOs 8-13, at most 4 holes in RAS I
#               (ex_level 2 + val_ex_level 2) and at most 2 electrons in RAS III
#   ormas_analys: the same spaces with at most 2 holes in RAS I and at most 1 electron in RAS III
# The outputs carry REF lines: REF E root energy; REF SCF the RHF energy; for ormas_cisd REF OCC
# the eigenvalues of root 1's active one-particle density and REF DIP the dipole of that density
# (frozen core doubly occupied) in debye with korvid's factor 2.541766 per atomic unit. psi4 prints
# the leading coefficients of root 1 to six digits ("most important determinants").
GEOM = '''0 1
O 0.0 0.0 -0.12
H 0.0 1.43 0.98
H 0.0 -1.43 0.98
units bohr
no_reorient
no_com
symmetry c2v'''

BASIS = '''assign mine
[ mine ]
cartesian
****
O 0
S   6   1.00
   5484.6717000              0.0018311
    825.2349500              0.0139501
    188.0469600              0.0684451
     52.9645000              0.2327143
     16.8975700              0.4701930
      5.7996353              0.3585209
SP   3   1.00
     15.5396160             -0.1107775              0.0708743
      3.5999336             -0.1480263              0.3397528
      1.0137618              1.1307670              0.7271586
SP   1   1.00
      0.2700058              1.0000000              1.0000000
****
H 0
S   3   1.00
     18.7311370              0.03349460
      2.8253937              0.23472695
      0.6401217              0.81375733
S   1   1.00
      0.1612778              1.0000000
****'''

CASES = {
    'ormas_cisd': dict(ras1=[2, 0, 1, 1], ras2=[0, 0, 0, 0], ras3=[4, 0, 1, 3], ex_level=2, val_ex_level=0,
                       ras3_max=2, roots=1, opdm=True),
    'ormas_ras': dict(ras1=[2, 0, 1, 1], ras2=[1, 0, 0, 1], ras3=[3, 0, 1, 2], ex_level=2, val_ex_level=2,
                      ras3_max=2, roots=1, opdm=False),
    'ormas_analys': dict(ras1=[2, 0, 1, 1], ras2=[1, 0, 0, 1], ras3=[3, 0, 1, 2], ex_level=2, val_ex_level=0,
                         ras3_max=1, roots=1, opdm=False),
}

DENSITY = r'''
import numpy as np
d = wfn.get_opdm(0, 0, 'SUM', True).to_array(dense=True)
occ = sorted(np.linalg.eigvalsh(d), reverse=True)
print_out('REF OCC 1 %s\n' % ' '.join('%.10f' % x for x in occ))
mints = core.MintsHelper(wfn.basisset())
Cs = wfn.Ca().to_array()
frozen, active = [1, 0, 0, 0], [6, 0, 2, 4]
dmo = [np.zeros((c.shape[1], c.shape[1])) for c in Cs]
dh = wfn.get_opdm(0, 0, 'SUM', False).to_array()
for h in range(len(Cs)):
    for i in range(frozen[h]):
        dmo[h][i, i] = 2.0
    n, f = active[h], frozen[h]
    if n:
        dmo[h][f:f + n, f:f + n] = dh[h]
U = wfn.aotoso().to_array()
Dao = sum(U[h] @ (Cs[h] @ dmo[h] @ Cs[h].T) @ U[h].T for h in range(len(Cs)) if Cs[h].shape[1])
mol = wfn.molecule()
dip = [m.to_array() for m in mints.ao_dipole()]
nuc = np.array([sum(mol.Z(a) * mol.xyz(a)[k] for a in range(mol.natom())) for k in range(3)])
mu = [nuc[k] + np.sum(Dao * dip[k]) for k in range(3)]
print_out('REF DIP 1 %.8f %.8f %.8f\n' % tuple(x * 2.541766 for x in mu))
'''

for name, c in CASES.items():
    with open(name + '.in', 'w') as f:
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
  ras1 {c['ras1']}
  ras2 {c['ras2']}
  ras3 {c['ras3']}
  ex_level {c['ex_level']}
  val_ex_level {c['val_ex_level']}
  ras3_max {c['ras3_max']}
  num_roots {c['roots']}
  ms0 false
  ci_maxiter 100
  r_convergence 1e-9
  opdm {'true' if c['opdm'] else 'false'}
}}
e, wfn = energy('detci', return_wfn=True)
for r in range({c['roots']}):
    print_out('REF E %d %.12f\\n' % (r + 1, variable('CI ROOT %d TOTAL ENERGY' % r)))
print_out('REF SCF %.12f\\n' % variable('SCF TOTAL ENERGY'))
''' + (DENSITY if c['opdm'] else ''))
