# Writes h2h2_sto3g.inc, the psi4 reference integrals and CASSCF energy of vb/tests/vbscf_test.cpp:
#   PYTHONPATH=/usr/lib/x86_64-linux-gnu python3 h2h2_sto3g_psi4.py
import psi4, numpy as np
psi4.set_memory('2 GB'); psi4.set_num_threads(2)
psi4.core.set_output_file('h2h2.out', False)
mol = psi4.geometry("""
units bohr
symmetry c1
no_reorient
no_com
H 0 0 -0.7
H 0 0 0.7
H 0 0 40.0
H 0 0 42.0
""")
psi4.set_options({'basis':'sto-3g','scf_type':'pk','e_convergence':1e-12,'d_convergence':1e-10,'puream':False,
                  'mcscf_e_convergence':1e-12,'mcscf_r_convergence':1e-9,'mcscf_maxiter':200})
e, wfn = psi4.energy('scf', return_wfn=True)
mints = psi4.core.MintsHelper(wfn.basisset())
S = np.asarray(mints.ao_overlap()); H = np.asarray(mints.ao_kinetic()) + np.asarray(mints.ao_potential())
I = np.asarray(mints.ao_eri())
n = S.shape[0]
psi4.set_options({'restricted_docc':[1],'active':[2]})
ecas = psi4.energy('casscf', ref_wfn=wfn)
print("ECAS", repr(ecas), "ENUC", repr(mol.nuclear_repulsion_energy()), "ERHF", repr(e))
with open('h2h2_sto3g.inc','w') as f:
    f.write('// Two H2 on z, 40 bohr apart: (0, 0, -0.7), (0, 0, 0.7) and (0, 0, 40), (0, 0, 42) bohr, STO-3G, from\n')
    f.write('// psi4 1.3.2 (MintsHelper): overlap, core Hamiltonian (packed, 1-based) and the unique (ij|kl),\n')
    f.write('// i >= j, k >= l, (ij) >= (kl); CASSCF with one restricted doubly occupied and two active orbitals.\n')
    f.write('constexpr int H4_N = %d;\n' % n)
    f.write('constexpr double H4_ENUC = %r;\n' % mol.nuclear_repulsion_energy())
    f.write('constexpr double H4_ECASSCF = %r;\n' % ecas)
    f.write('constexpr double H4_S[] = {\n')
    for i in range(n):
        f.write('    ' + ', '.join(repr(float(S[i,j])) for j in range(i+1)) + ',\n')
    f.write('};\nconstexpr double H4_H[] = {\n')
    for i in range(n):
        f.write('    ' + ', '.join(repr(float(H[i,j])) for j in range(i+1)) + ',\n')
    f.write('};\nconstexpr double H4_ERI[] = {\n')
    vals=[]
    for i in range(n):
        for j in range(i+1):
            ij=i*(i+1)//2+j
            for k in range(n):
                for l in range(k+1):
                    kl=k*(k+1)//2+l
                    if kl>ij: continue
                    vals.append(repr(float(I[i,j,k,l])))
    for q in range(0,len(vals),4):
        f.write('    ' + ', '.join(vals[q:q+4]) + ',\n')
    f.write('};\n')
