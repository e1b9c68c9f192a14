# psi4 1.3.2 input (run by hand: psi4 opt_hcn_saddle_psi4.py): the HCN <-> HNC saddle point in
# RHF/3-21G from a bridged start. Prints the analytic Hessian at the start as $HESS cards for the
# korvid deck opt_hcn_saddle.inp (whose basis is psi4's 3-21G on $DATA cards), then searches for the
# transition state (optking's own internal coordinates, the Hessian computed at the start; its
# Cartesian steps did not converge in 100 iterations) and prints its energy.
import numpy as np

molecule m {
units bohr
symmetry c1
no_reorient
no_com
0 1
C 0.0 0.0 0.0
N 0.0 0.0 2.25
H 2.1 0.0 0.9
}
set {
  basis 3-21g
  puream false
  scf_type pk
  e_convergence 1e-12
  d_convergence 1e-10
}
e, wfn = frequency('scf', return_wfn=True)
h = np.array(wfn.hessian())
lines = ["ENERGY IS %20.10f E(NUC) IS %20.10f" % (e, 0.0)]
n = h.shape[0]
for i in range(n):
    row = h[i]
    for c in range(0, n, 5):
        lines.append("%2d%3d" % ((i + 1) % 100, c // 5 + 1) + "".join("%15.8E" % v for v in row[c:c + 5]))
print_out("HESS CARDS\n" + "\n".join(lines) + "\nEND HESS CARDS\n")
set {
  opt_type ts
  g_convergence gau_verytight
  full_hess_every 0
  geom_maxiter 100
}
e = optimize('scf')
print_out("FINAL SADDLE ENERGY %.12f\n" % e)
