#!/usr/bin/env python3
"""digits_dma_resum.py ROOT BUILD: runs digits_dma_water and moves the printed distributed
multipoles (charges, first and second moments of the five sites) to the origin. Their sum must be
the molecule's electronic moments within what the printed digits allow: every printed figure
(five decimals) may be off by half a unit, and moving a site multiplies the errors of its charge,
coordinates and dipole by its distance. The site moments themselves re-sum exactly (to 1e-10 in
properties_dma_test); this checks that the printed tables carry them as far as their digits go.

Reference: psi4 1.3.2 run here (tests/decks/digits_psi4.py: korvid's 6-31G(d) digits, Cartesian d,
scf_type pk, tight convergence), psi4's density traced with its dipole and second-moment integrals
(electron charge included), about the origin:
  dipole z -1.3422766905; second moments xx -5.3738203156, yy -7.1664296968, zz -6.5151182922;
  the electrons' charge -10.
"""
import os, subprocess, sys, tempfile

EXACT = {'q': -10.0, 'z': -1.3422766905, 'xx': -5.3738203156, 'yy': -7.1664296968, 'zz': -6.5151182922}
HALF = 0.5e-5  # half a unit of the printed fifth decimal

root, build = sys.argv[1], sys.argv[2]
scratch = tempfile.TemporaryDirectory(prefix='korvid-dma-')  # removed when the script ends
work = scratch.name
env = dict(os.environ, KORVID_NO_BUILD='1', KORVID_BUILD=build)
run = subprocess.run([os.path.join(root, 'korvid-run'), os.path.join(root, 'tests', 'decks', 'digits_dma_water.inp')],
                     cwd=work, env=env, capture_output=True, text=True)
lines = run.stdout.split('\n')
if run.returncode != 0:
    print('\n'.join(lines[-30:]))
    sys.exit('digits_dma_water ended with status %d' % run.returncode)


def table(title, skip, ncol):
    at = [k for k, l in enumerate(lines) if l.strip() == title]
    if not at:
        sys.exit('no table "%s" in the output' % title)
    rows = []
    for l in lines[at[0] + skip:]:
        f = l.split()
        if len(f) < ncol + 1:
            break
        rows.append((f[-ncol - 1], [float(x) for x in f[-ncol:]]))
    return rows


# Electronic sites of the charge table: number, name, charge, x, y, z (the nuclei are named Z...).
charges = [r for r in table('NET CHARGES AT POINTS                    COORDINATES', 3, 4) if not r[0].startswith('Z')]
first = table('FIRST MOMENTS AT POINTS', 3, 3)
second = table('SECOND MOMENTS AT POINTS', 3, 6)
if not (len(charges) == len(first) == len(second) == 5):
    sys.exit('expected five sites, got %d charges, %d first and %d second moments' % (len(charges), len(first), len(second)))

total = {k: 0.0 for k in EXACT}
bound = {k: 0.0 for k in EXACT}
for (name, (q, x, y, z)), (_, mu), (_, th) in zip(charges, first, second):
    r = (x, y, z)
    total['q'] += q
    bound['q'] += HALF
    total['z'] += mu[2] + q * z
    bound['z'] += HALF + HALF * abs(z) + abs(q) * HALF
    for k, a in (('xx', 0), ('yy', 1), ('zz', 2)):
        total[k] += th[a] + 2 * r[a] * mu[a] + q * r[a] * r[a]
        bound[k] += HALF + 2 * (HALF * abs(mu[a]) + abs(r[a]) * HALF) + HALF * r[a] * r[a] + abs(q) * 2 * abs(r[a]) * HALF
bad = False
for k in EXACT:
    off = abs(total[k] - EXACT[k])
    print('%-2s re-summed %.8f  exact %.10f  off %.1e  allowed %.1e' % (k, total[k], EXACT[k], off, bound[k]))
    bad = bad or off > bound[k]
sys.exit(1 if bad else 0)
