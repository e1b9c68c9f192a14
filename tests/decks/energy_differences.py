# Central differences of korvid's own energies, the reference of the gradient decks that no peer
# program gives (long-range corrected and meta-GGA functionals on this grid, COSMO):
#   python3 energy_differences.py DECK.inp [--step H] [--five] [--pattern REGEX] [ATOM:COMPONENT ...]
# runs DECK with RUNTYP=ENERGY at the displaced geometries (ATOM counted from 1 in the $DATA
# cards, COMPONENT x, y or z; every coordinate when none is named) through korvid-run, at most
# four at a time, and prints the difference quotient of the last energy that REGEX matches (its
# first group; default the "FINAL ... ENERGY IS" line).
import argparse, concurrent.futures, os, re, subprocess, tempfile

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ap = argparse.ArgumentParser()
ap.add_argument('deck')
ap.add_argument('coords', nargs='*')
ap.add_argument('--step', type=float, default=1e-3)
ap.add_argument('--five', action='store_true')
ap.add_argument('--pattern', default=r'FINAL \S+ ENERGY IS\s+(-?\d+\.\d+)')
a = ap.parse_intermixed_args()
lines = open(a.deck).read().split('\n')
idx = [i for i, l in enumerate(lines) if re.match(r'^\s*[A-Z][A-Za-z0-9]*\s+\d+\.\d*\s+-?\d', l)]
work = tempfile.mkdtemp()
coords = [(int(c.split(':')[0]), 'xyz'.index(c.split(':')[1])) for c in a.coords] or \
    [(n + 1, k) for n in range(len(idx)) for k in range(3)]
steps = (-2, -1, 1, 2) if a.five else (-1, 1)

def energy(job):
    atom, comp, m = job
    ls = list(lines)
    p = ls[idx[atom - 1]].split()
    p[2 + comp] = repr(float(p[2 + comp]) + m * a.step)
    ls[idx[atom - 1]] = ' '.join(p)
    fn = os.path.join(work, 'd%d_%d_%+d.inp' % (atom, comp, m))
    open(fn, 'w').write('\n'.join(ls).replace('RUNTYP=GRADIENT', 'RUNTYP=ENERGY'))
    out = subprocess.run([os.path.join(root, 'korvid-run'), fn], capture_output=True, text=True, cwd=work,
                         env=dict(os.environ, KORVID_NO_BUILD='1')).stdout
    return float(re.findall(a.pattern, out)[-1])

jobs = [(at, k, m) for at, k in coords for m in steps]
with concurrent.futures.ThreadPoolExecutor(4) as ex:
    e = dict(zip(jobs, ex.map(energy, jobs)))
for at, k in coords:
    if a.five:
        d = (e[at, k, -2] - 8 * e[at, k, -1] + 8 * e[at, k, 1] - e[at, k, 2]) / (12 * a.step)
    else:
        d = (e[at, k, 1] - e[at, k, -1]) / (2 * a.step)
    print('%d %s %.10f' % (at, 'xyz'[k], d))
