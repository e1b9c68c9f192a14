# Test of etgto_atoms.py: the published H and He rows come out of the same calculation (H to 3e-6,
# He to 2e-8, the generator's convergence), and a fresh calculation of lithium and oxygen gives
# the rows committed in basis/data/etgto.cpp. python3 etgto_check.py exits non-zero on any difference.
import os, re, sys
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import etgto_atoms as E

published = {
    1: ([0.278547941, 0.488609358, 0.254169291, 0.0876801213, 0.0250877638, 0.00759416815, 0.00149624961,
         0.000892506013], 3e-6),
    2: ([0.258538972, 0.468136547, 0.289598176, 0.112625711, 0.0322554364, 0.00881759572, 0.00177431621,
         0.000816037658], 2e-8),
}
bad = 0
for z, (row, tol) in published.items():
    e, orbs = E.solve(z)
    d = max(abs(a - b) for a, b in zip(orbs[0], row))
    print('Z=%d published row: largest difference %.2e (tolerance %.0e)' % (z, d, tol))
    bad |= d > tol
src = open(os.path.join(here, '..', 'data', 'etgto.cpp')).read()
rows = re.findall(r'\{(\d+), \{([^}]*)\}\}', src)
table = [[float(x) for x in body.replace('\n', ' ').split(',') if x.strip()] for n, body in rows]
for z in (3, 8):
    e, orbs = E.solve(z)
    flat = [x for c in orbs for x in c]
    if len(flat) != len(table[z]):
        print('Z=%d: %d coefficients computed, %d committed' % (z, len(flat), len(table[z])))
        bad = 1
        continue
    d = max(abs(a - b) for a, b in zip(flat, table[z]))
    print('Z=%d regenerated: largest difference %.2e' % (z, d))
    bad |= d > 1e-9
sys.exit(1 if bad else 0)
