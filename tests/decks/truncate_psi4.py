# The overlap matrix of the $TRUNCN chain (makefp_truncn.sh): STO-3G, Cartesian, bohr, psi4 1.3.2
# MintsHelper. Writes makefp_truncn.overlap (N, then the lower triangle by rows, one value a line).
# psi4's STO-3G digits differ from korvid's in the last places: the chain's RHF energy is
# -152.1240624923 in psi4 against korvid's -152.1240625120, so the checks that use this matrix
# allow 1e-6.  Run: PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 truncate_psi4.py
import os, shutil, tempfile
import psi4
scratch = tempfile.mkdtemp()
psi4.core.IOManager.shared_object().set_default_path(scratch)
psi4.core.set_output_file(os.path.join(scratch, 'out.dat'), False)
mol = psi4.geometry('''
units bohr
0 1
C 0.0000 0.0000 0.0000
C 2.8700 0.0000 0.0000
O 3.7400 2.5100 0.0000
H -0.6900 1.9500 0.0000
H -0.6900 -0.9700 1.6900
H -0.6900 -0.9700 -1.6900
H 3.5600 -0.9700 1.6900
H 3.5600 -0.9700 -1.6900
H 5.5600 2.5100 0.0000
symmetry c1
no_com
no_reorient
''')
psi4.set_options({'basis': 'sto-3g', 'puream': False})
wfn = psi4.core.Wavefunction.build(mol, 'sto-3g')
s = psi4.core.MintsHelper(wfn.basisset()).ao_overlap().to_array()
n = s.shape[0]
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, 'makefp_truncn.overlap'), 'w') as f:
    f.write('%d\n' % n)
    for i in range(n):
        for j in range(i + 1):
            f.write('%.15e\n' % s[i, j])
shutil.rmtree(scratch)
