# References of the transitn_* decks. python3 transitn_psi4.py writes transitn_NAME.in; run each
#   psi4 -i transitn_NAME.in -o transitn_NAME.out
# and read the REF lines. psi4 1.3.2, the decks' bohr geometry in C1, psi4's 6-31G library (its
# digits are typed on the decks' $DATA cards), Cartesian functions, scf_type pk, e_convergence
# 1e-12, d_convergence 1e-10, qc_module detci, r_convergence 1e-7. CAS-CI(4,4) on the RHF
# orbitals: the three lowest orbitals doubly occupied (frozen_docc [3]), four active orbitals,
# the four lowest roots of even S (ms0), which are the four lowest singlets here. With opdm and
# tdm, the root densities and the transition densities from root 0 are contracted with psi4's
# dipole (ao_dipole, electronic charge included) and nabla (ao_nabla) integrals: the state dipoles
# (nuclear plus electronic, e*bohr), |mu| and |v| of the pairs (1,j) in e*bohr and e/bohr.
water = '''
units bohr
0 1
O 0.0 0.0 -0.12
H 0.0 1.43 0.98
H 0.0 -1.43 0.98
symmetry c1
no_reorient
no_com
'''
head = '''memory 2 gb
molecule m {%s}
set basis 6-31g
set puream false
set scf_type pk
set e_convergence 1e-12
set d_convergence 1e-10
set qc_module detci
set r_convergence 1e-7
set ci_maxiter 200
'''
runs = {
    'cas44': '''
set frozen_docc [3]
set active [4]
set fci true
set num_roots 4
set ms0 true
set opdm true
set tdm true
e, wfn = energy('detci', return_wfn=True)
for k in range(4):
    print_out('REF CAS44 ROOT %d %.12f\\n' % (k, variable('CI ROOT %d TOTAL ENERGY' % k)))
import numpy as np
mints = MintsHelper(wfn.basisset())
dip = [np.asarray(x) for x in mints.ao_dipole()]
nab = [np.asarray(x) for x in mints.ao_nabla()]
ca = np.asarray(wfn.Ca())
nuc = [m.nuclear_dipole()[k] for k in range(3)]
for (i, j) in [(0, 0), (1, 1), (2, 2), (3, 3), (0, 1), (0, 2), (0, 3)]:
    dao = ca.dot(np.asarray(wfn.get_opdm(i, j, 'SUM', True))).dot(ca.T)
    mu = [np.sum(dao * x) for x in dip]
    if i == j:
        mu = [mu[k] + nuc[k] for k in range(3)]
        print_out('REF DIPOLE ROOT %d %.10f %.10f %.10f\\n' % (i, mu[0], mu[1], mu[2]))
    else:
        v = [np.sum(dao * x) for x in nab]
        print_out('REF PAIR %d %d MU %.10f V %.10f\\n' % (i, j, np.linalg.norm(mu), np.linalg.norm(v)))
''',
}
for name, body in runs.items():
    with open('transitn_%s.in' % name, 'w') as f:
        f.write(head % water + body)
