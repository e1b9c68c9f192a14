# Five-point central differences (h = 0.005 bohr) of korvid's own GUGA CI energies, the reference
# of the CI gradient decks that psi4 cannot give (core potentials, an applied field):
#   python3 cigrad_differences.py DECK.inp ATOM COMPONENT [H]
# runs DECK with RUNTYP=ENERGY at the four displaced geometries (ATOM counted from 1 in the
# $DATA cards, COMPONENT 0 x, 1 y, 2 z) through korvid-run and prints the difference quotient
# of the "CI EIGENSTATE    1 TOTAL ENERGY" lines.
import os, re, subprocess, sys, tempfile

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
tpl = open(sys.argv[1]).read()
atom, comp = int(sys.argv[2]), int(sys.argv[3])
h = float(sys.argv[4]) if len(sys.argv) > 4 else 0.005
lines = tpl.split('\n')
idx = [i for i, l in enumerate(lines) if re.match(r'^[A-Z][A-Za-z]?\s+\d+\.\d*\s+-?\d', l)]
work = tempfile.mkdtemp()

def energy(dx):
    ls = list(lines)
    p = ls[idx[atom - 1]].split()
    p[2 + comp] = repr(float(p[2 + comp]) + dx)
    ls[idx[atom - 1]] = ' '.join(p)
    fn = os.path.join(work, 'd%d_%d_%s.inp' % (atom, comp, ('%+g' % dx).replace('.', 'p')))
    open(fn, 'w').write('\n'.join(ls).replace('RUNTYP=GRADIENT', 'RUNTYP=ENERGY'))
    out = subprocess.run([os.path.join(root, 'korvid-run'), fn], capture_output=True, text=True, cwd=work,
                         env=dict(os.environ, KORVID_NO_BUILD='1')).stdout
    return float(re.findall(r'CI EIGENSTATE\s+1 TOTAL ENERGY =\s+(-?\d+\.\d+)', out)[-1])

e = [energy(k * h) for k in (-2, -1, 1, 2)]
print('%d %d %.10f' % (atom, comp, (e[0] - 8 * e[1] + 8 * e[2] - e[3]) / (12 * h)))
