# The reference charges of esp_water_pdc: the fitting points that korvid lists for
# esp_water_pdc_none (5 decimals), psi4 1.3.2's GRID_ESP at those points (the esp_water input of
# esp_psi4_refs.py), and the least-squares fit with the total-charge constraint by a Lagrange
# multiplier in numpy.
# Run: /usr/bin/python3 esp_fit_psi4.py OUTPUT_OF_esp_water_pdc_none (Debian python3-numpy; needs the
# esp_water.in that esp_psi4_refs.py writes in the current directory)
import re, subprocess, sys
import numpy as np
pts = []
on = False
for line in open(sys.argv[1]):
    if 'ELECTRONIC     NUCLEAR' in line: on = True; continue
    if on:
        f = line.split()
        if len(f) == 7 and f[0].isdigit(): pts.append([float(x) for x in f[1:4]])
        elif 'END OF PROPERTY' in line: break
pts = np.array(pts)
src = open('esp_water.in').read()
src = src[:src.index("e, w = energy")] + "e, w = energy('scf', return_wfn=True)\noeprop(w, 'GRID_ESP')\n"
np.savetxt('grid.dat', pts, fmt='%.5f')
open('esp_fit.in', 'w').write(src)
subprocess.run(['psi4', '-i', 'esp_fit.in', '-o', 'esp_fit.out'], check=True)
v = np.loadtxt('grid_esp.dat').reshape(-1)
atoms = np.array([[0.1, -0.2, 0.25], [1.2, 1.1, -0.6], [-1.6, 0.0, -0.55]])
r = np.linalg.norm(pts[:, None, :] - atoms[None, :, :], axis=2)
A = 1.0 / r
n = atoms.shape[0]
K = np.zeros((n + 1, n + 1)); K[:n, :n] = A.T @ A; K[:n, n] = 1; K[n, :n] = 1
rhs = np.concatenate([A.T @ v, [0.0]])
q = np.linalg.solve(K, rhs)[:n]
fit = A @ q
rms = np.sqrt(np.mean((v - fit) ** 2)) * 627.51
print('points', len(pts))
print('charges', ' '.join('%.6f' % x for x in q))
print('rms %.4f relative %.4f' % (rms, rms / (np.sqrt(np.mean(v ** 2)) * 627.51) * 100))
