# Writes h2_631gss.inc, the psi4 reference integrals and energies of vb/tests/h2_test.cpp:
#   PYTHONPATH=/usr/lib/x86_64-linux-gnu python3 h2_631gss_psi4.py
import psi4, numpy as np
psi4.set_memory('2 GB'); psi4.set_num_threads(2)
psi4.core.set_output_file('h2b.out', False)
mol = psi4.geometry("""
units bohr
symmetry c1
no_reorient
no_com
H 0 0 -0.7
H 0 0 0.7
""")
psi4.set_options({'basis':'6-31g**','scf_type':'pk','e_convergence':1e-12,'d_convergence':1e-10,'puream':False,
                  'mcscf_e_convergence':1e-12,'mcscf_r_convergence':1e-9})
e, wfn = psi4.energy('scf', return_wfn=True)
mints = psi4.core.MintsHelper(wfn.basisset())
S = np.asarray(mints.ao_overlap()); H = np.asarray(mints.ao_kinetic()) + np.asarray(mints.ao_potential())
I = np.asarray(mints.ao_eri())
n = S.shape[0]
print("NBF", n)
print("ENUC", repr(mol.nuclear_repulsion_energy()))
print("ERHF", repr(e))
psi4.set_options({'restricted_docc':[0],'active':[2]})
ecas = psi4.energy('casscf')
print("ECAS", repr(ecas))
with open('h2_631gss.inc','w') as f:
    f.write('// H2 at R = 1.4 bohr (atoms on z at -0.7 and 0.7), 6-31G** with Cartesian d, from psi4 1.3.2\n')
    f.write('// (MintsHelper): overlap, core Hamiltonian (packed, 1-based order of the AO functions) and\n')
    f.write('// the unique two-electron integrals (ij|kl), i >= j, k >= l, (ij) >= (kl), 1-based.\n')
    f.write('constexpr int H2B_N = %d;\n' % n)
    f.write('constexpr double H2B_ENUC = %r;\n' % mol.nuclear_repulsion_energy())
    f.write('constexpr double H2B_ERHF = %r;\n' % e)
    f.write('constexpr double H2B_ECASSCF = %r;\n' % ecas)
    f.write('constexpr double H2B_S[] = {\n')
    for i in range(n):
        f.write('    ' + ', '.join(repr(float(S[i,j])) for j in range(i+1)) + ',\n')
    f.write('};\nconstexpr double H2B_H[] = {\n')
    for i in range(n):
        f.write('    ' + ', '.join(repr(float(H[i,j])) for j in range(i+1)) + ',\n')
    f.write('};\nconstexpr double H2B_ERI[] = {\n')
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
print("LABELS", [wfn.basisset().shell(wfn.basisset().function_to_shell(i)).am for i in range(n)])
