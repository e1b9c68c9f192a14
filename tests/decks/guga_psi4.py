# References of the guga_* decks. python3 guga_psi4.py writes guga_*.in; run each with
#   psi4 -i guga_NAME.in -o guga_NAME.out
# and read the REF lines. psi4 1.3.2, the decks' bohr geometries, psi4's own basis library
# (its digits are the ones on the decks' $DATA cards), Cartesian functions, scf_type pk,
# e_convergence 1e-12, d_convergence 1e-10, qc_module detci, r_convergence 1e-7. The CSF spaces of
# the decks are matched by frozen_docc and the active (or RAS) orbitals of each irrep; C2v irreps
# in psi4's order A1, A2, B1, B2 (B1 out of the molecular plane, as in korvid's labels).
water = '''
units bohr
%s
O 0.0 0.0 -0.12
H 0.0 1.43 0.98
H 0.0 -1.43 0.98
symmetry c2v
no_reorient
no_com
'''
head = '''memory 2 gb
molecule m {%s}
set basis %s
set puream false
set scf_type pk
set e_convergence 1e-12
set d_convergence 1e-10
set qc_module detci
set r_convergence 1e-7
set ci_maxiter 200
'''
runs = {
    # CISD with the O 1s frozen; the reference coefficient is the largest determinant's.
    'cisd': (water % '0 1', '6-31g', '''
set reference rhf
set frozen_docc [1,0,0,0]
e = energy('cisd')
print_out('REF ESCF %.12f\\n' % variable('SCF TOTAL ENERGY'))
print_out('REF ECISD %.12f\\n' % e)
'''),
    # FORS CAS(8,8): the three lowest singlet A1 roots (Ms=0, even S).
    'fors': (water % '0 1', '6-31g', '''
set frozen_docc [1,0,0,0]
set active [3,0,2,3]
set fci true
set num_roots 3
set ms0 true
energy('detci')
for k in range(3):
    print_out('REF FORS ROOT %d %.12f\\n' % (k, variable('CI ROOT %d TOTAL ENERGY' % k)))
'''),
    # SOCI: the four internal orbitals with any occupation (RAS II), at most two electrons in the
    # six externals (RAS III); two roots.
    'soci': (water % '0 1', '6-31g', '''
set frozen_docc [2,0,0,1]
set ras1 [0,0,0,0]
set ras2 [2,0,1,1]
set ras3 [3,0,1,2]
set ras3_max 2
set ex_level 2
set num_roots 2
set ms0 true
energy('detci')
for k in range(2):
    print_out('REF SOCI ROOT %d %.12f\\n' % (k, variable('CI ROOT %d TOTAL ENERGY' % k)))
'''),
    # FOCI: eight internal orbitals (RAS II), at most one electron in the four externals.
    'foci': (water % '0 1', '6-31g', '''
set frozen_docc [1,0,0,0]
set ras1 [0,0,0,0]
set ras2 [3,0,2,3]
set ras3 [3,0,0,1]
set ras3_max 1
set ex_level 1
set ms0 true
energy('detci')
print_out('REF FOCI ROOT 0 %.12f\\n' % variable('CI ROOT 0 TOTAL ENERGY'))
'''),
    # The triplet A1 of the CAS(8,8) on the RHF orbitals: the Ms=0 roots of every S; roots 0 and 2
    # are the singlets of the FORS run, root 1 the lowest triplet.
    'triplet': (water % '0 1', '6-31g', '''
set frozen_docc [1,0,0,0]
set active [3,0,2,3]
set fci true
set ms0 false
set num_roots 4
energy('detci')
for k in range(4):
    print_out('REF TRIPLET ROOT %d %.12f\\n' % (k, variable('CI ROOT %d TOTAL ENERGY' % k)))
'''),
    # The water cation on its ROHF doublet B1 orbitals, all electrons correlated: the doubly and
    # singly occupied orbitals in RAS II, the virtuals in RAS III with at most two electrons (the
    # GUGA space IEXCIT=2 over these classes), a space that does not depend on how the ROHF
    # orbitals are canonicalised within each class.
    'rohf': (water % '1 2', '6-31g', '''
set reference rohf
e, w = energy('scf', return_wfn=True)
print_out('REF EROHF %.12f\\n' % e)
set ras1 [0,0,0,0]
set ras2 [3,0,1,1]
set ras3 [4,0,1,3]
set ras3_max 2
set ex_level 2
energy('detci', ref_wfn=w)
print_out('REF ROHF CISD %.12f\\n' % variable('CI ROOT 0 TOTAL ENERGY'))
'''),
}
# Water/cc-pVDZ with spherical harmonics, CISD with the O 1s frozen.
runs['spher'] = (water % '0 1', 'cc-pvdz', '''
set puream true
set frozen_docc [1,0,0,0]
e = energy('cisd')
print_out('REF SPHERICAL CISD %.12f\\n' % e)
''')
# Singlet methylene, all-electron full CI in STO-3G (the GUGA deck runs it on GVB orbitals).
runs['ch2'] = ('''
units bohr
0 1
C 0.0 0.0 -0.188972598772
H 0.0 1.870828728 1.039349293
H 0.0 -1.870828728 1.039349293
symmetry c1
no_reorient
no_com
''', 'sto-3g', '''
set ms0 true
e = energy('fci')
print_out('REF CH2 FCI %.12f\\n' % e)
''')
# Ammonia, a non-Abelian C3v molecule with a C1 table: korvid's own N-31G digits
# (prop_psi4_inputs.basis_block without the d shell), in C1 for psi4.
import os, sys
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import prop_psi4_inputs as P
block = '\n'.join(l for l in P.basis_block(['N', 'H']).split('\n') if not l.startswith('D 1 1.00') and l != ' 0.80000000000000004 1.0')
runs['nh3'] = ('''
units bohr
0 1
N 0.0 0.0 0.2
H 1.77 0.0 -0.5
H -0.885 1.532864964698456 -0.5
H -0.885 -1.532864964698456 -0.5
symmetry c1
no_reorient
no_com
''', 'korvid-n31', block + '''
set frozen_docc [1]
e = energy('cisd')
print_out('REF NH3 CISD %.12f\\n' % e)
''')
# N2 at R = 2.074 bohr, the full-valence CAS(10,8) of guga_n2_d4h, in D2h: five Ms=0 roots (the
# second is a quintet).
blockn = '\n'.join(l for l in P.basis_block(['N']).split('\n') if not l.startswith('D 1 1.00') and l != ' 0.80000000000000004 1.0')
runs['n2'] = ('''
units bohr
0 1
N 0.0 0.0 1.037
N 0.0 0.0 -1.037
symmetry d2h
no_reorient
no_com
''', 'korvid-n31', blockn + '''
set frozen_docc [1,0,0,0,0,1,0,0]
set active [2,0,1,1,0,2,1,1]
set fci true
set num_roots 5
set ms0 true
energy('detci')
for k in range(5):
    print_out('REF N2 ROOT %d %.12f\\n' % (k, variable('CI ROOT %d TOTAL ENERGY' % k)))
''')
# The densities (guga_records.sh): natural occupations are the eigenvalues of detci's one-particle
# density, irrep by irrep; the dipole is oeprop's of that density (debye, psi4's constant).
occs = '''
import numpy as np
def occs(w, r, tag):
    d = w.get_opdm(r, r, "SUM", True)
    ev = []
    for h, a in enumerate(d.to_array()):
        if a.size:
            ev += list(np.linalg.eigvalsh(a))
            print_out('REF %s IRREP %d OCC ' % (tag, h) + ' '.join('%.6f' % x for x in np.linalg.eigvalsh(a)[::-1]) + '\\n')
    ev.sort(reverse=True)
    print_out('REF %s OCC ' % tag + ' '.join('%.10f' % x for x in ev) + '\\n')
'''
runs['cisd_dm'] = (water % '0 1', '6-31g', occs + '''
set opdm true
set frozen_docc [1,0,0,0]
e, w = energy('cisd', return_wfn=True)
occs(w, -1, 'CISD')
oeprop(w, 'DIPOLE', title='CISD')
print_out('REF DIP Z %.10f\\n' % variable('CISD DIPOLE Z'))
''')
runs['avg_dm'] = (water % '0 1', '6-31g', occs + '''
set opdm true
set frozen_docc [1,0,0,0]
set active [3,0,2,3]
set fci true
set num_roots 2
set ms0 true
set avg_states [0,1]
set avg_weights [0.5,0.5]
e, w = energy('detci', return_wfn=True)
for k in range(2):
    print_out('REF ROOT %d %.12f\\n' % (k, variable('CI ROOT %d TOTAL ENERGY' % k)))
occs(w, -1, 'AVG')
occs(w, 1, 'ROOT2')
''')
# The state-symmetry decks: ammonia's CAS(8,7) and methane's CAS(8,8) in C1, the lowest Ms=0
# roots with even S (singlets here; no quintet comes that low); a short Davidson subspace keeps
# detci's memory small.
runs['nh3_states'] = (runs['nh3'][0], 'korvid-n31', block + '''
set frozen_docc [1]
set active [7]
set fci true
set num_roots 6
set ms0 true
set max_num_vecs 60
energy('detci')
for k in range(6):
    print_out('REF NH3 ROOT %d %.12f\\n' % (k, variable('CI ROOT %d TOTAL ENERGY' % k)))
''')
runs['ch4_states'] = ('''
units bohr
0 1
C 0.0 0.0 0.0
H 1.186 1.186 1.186
H 1.186 -1.186 -1.186
H -1.186 1.186 -1.186
H -1.186 -1.186 1.186
symmetry c1
no_reorient
no_com
''', 'korvid-n31', P.basis_block(['C', 'H']) + '''
set frozen_docc [1]
set active [8]
set fci true
set num_roots 7
set ms0 true
set max_num_vecs 60
energy('detci')
for k in range(7):
    print_out('REF CH4 ROOT %d %.12f\\n' % (k, variable('CI ROOT %d TOTAL ENERGY' % k)))
''')
for name, (mol, basis, body) in runs.items():
    with open('guga_%s.in' % name, 'w') as f:
        text = head % (mol, basis) + body
        if basis == 'korvid-n31':
            text = text.replace('set basis korvid-n31\n', '')
        f.write(text)
