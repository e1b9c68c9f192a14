# The references of makefp.sh: psi4 1.3.2 RHF/6-31G (Cartesian, PK integrals, tight convergence) on
# the bohr geometries of the decks: SCF dipole (psi4 prints Debye) and static polarisability.
# PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 makefp_psi4.py
import psi4
psi4.set_memory('2 GB'); psi4.set_num_threads(2)
psi4.core.set_output_file('w.out', False)
for name, geo in [('water', """
units bohr
symmetry c1
no_reorient
no_com
O 0.0 0.0 -0.1294278
H 0.0 1.4941867 1.0270524
H 0.0 -1.4941867 1.0270524
"""), ('ammonia', """
units bohr
symmetry c1
no_reorient
no_com
N 0.0 0.0 0.2210
H 0.0 1.7720 -0.5120
H 1.5346 -0.8860 -0.5120
H -1.5346 -0.8860 -0.5120
""")]:
    m = psi4.geometry(geo)
    psi4.set_options({'basis': '6-31g', 'scf_type': 'pk', 'e_convergence': 1e-12, 'd_convergence': 1e-10, 'puream': False})
    e, wfn = psi4.properties('scf', properties=['DIPOLE_POLARIZABILITIES', 'DIPOLE', 'QUADRUPOLE'], return_wfn=True)
    print(name, 'E', repr(e))
    for k,v in psi4.core.variables().items():
        if ('DIPOLE' in k or 'QUADRUPOLE' in k) and 'POLARIZ' not in k: print(name, k, repr(v.np if hasattr(v,'np') else v))
    for k,v in psi4.core.variables().items():
        if 'POLARIZ' in k: print(name, k, repr(v))
    psi4.core.clean()
