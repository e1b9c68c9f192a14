#!/usr/bin/env python3
"""irc_path_compare.py REF OUTPUT: compares a korvid reaction path with a psi4 path.

REF holds 'freq F TOL' (the imaginary frequency psi4 reports at the saddle point, cm-1), 'tol T'
(energy tolerance, hartree), 'end E' (the lowest energy psi4's path reaches; korvid's last point
must lie within T of it or below it) and lines 's E' (psi4's arc length in bohr amu^1/2 and
energy). korvid's points (STOTAL, energy) inside psi4's range are compared with psi4's energy
interpolated linearly in s; the korvid energies must fall from point to point."""
import re
import sys

ref, out = open(sys.argv[1]).read().split('\n'), open(sys.argv[2]).read().split('\n')
path, tol, freq, ftol, end = [], None, None, None, None
for line in ref:
    w = line.split()
    if not w or w[0].startswith('#'):
        continue
    if w[0] == 'freq':
        freq, ftol = float(w[1]), float(w[2])
    elif w[0] == 'tol':
        tol = float(w[1])
    elif w[0] == 'end':
        end = float(w[1])
    else:
        path.append((float(w[0]), float(w[1])))
ok = True
m = [l for l in out if 'ALONG MODE WITH FREQUENCY=' in l]
f = float(m[0].split('FREQUENCY=')[1].split()[0])
if abs(f - freq) > ftol:
    print('jump-off frequency %.3f, psi4 %.3f' % (f, freq))
    ok = False
pts = []
for i, l in enumerate(out):
    if 'AT PATH DISTANCE STOTAL =' in l:
        s = float(l.split('=')[1].split()[0])
        e = float(out[i + 1].split('=')[1].split()[0])
        pts.append((s, e))
if not pts:
    print('no path points')
    sys.exit(1)
for (s0, e0), (s1, e1) in zip(pts, pts[1:]):
    if not e1 < e0:
        print('energy rises from %.5f to %.5f' % (s0, s1))
        ok = False
compared = 0
for s, e in pts:
    for (sa, ea), (sb, eb) in zip(path, path[1:]):
        if sa <= s <= sb:
            ep = ea + (eb - ea) * (s - sa) / (sb - sa)
            compared += 1
            flag = '' if abs(e - ep) <= tol else '  <-- off'
            print('S=%8.5f korvid %15.8f psi4 %15.8f diff %10.2e%s' % (s, e, ep, e - ep, flag))
            if flag:
                ok = False
            break
if compared < 3:
    print('fewer than three points inside the psi4 path')
    ok = False
if end is not None and pts[-1][1] > end + tol:
    print('last energy %.8f does not reach psi4 end %.8f' % (pts[-1][1], end))
    ok = False
sys.exit(0 if ok else 1)
