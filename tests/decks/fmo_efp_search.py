# fmo_efp_search.py KIND [RUNTYP [NSTEP]]: RHF/STO-3G decks (bohr, $SCF CONV=1.0E-10) of a water,
# or of two waters, beside the built-in H2ORHF water (POSITION=OPTIMIZE), started near the
# minimum of the one-water system (the fragment turned by 0.06 rad and moved by 0.1 bohr, the
# atoms by up to 0.06 bohr from it).
#   plain1, fmo1   the water as $DATA, or as the one fragment of an FMO run
#   plain2, fmo2   the two waters as $DATA, or as two FMO fragments with RESDIM=0, where E(2) is
#                  the energy of the pair
#   last OUT       the FMO1 deck at the final geometry OUT (a korvid output) prints: the fragment's
#                  centres (bohr) and the atoms (angstrom) after "EQUILIBRIUM GEOMETRY LOCATED"
import math
import sys

BOHR = 0.52917724924
WATER = [('O', 8, (0.2187567046, -0.2131446744, 2.9160316590)), ('H', 1, (-0.1449648341, -0.9701254623, 3.4351886970)),
         ('H', 1, (0.9809378020, 0.0467462699, 3.4873226411))]
SHIFT = [(0.03, -0.02, 0.04), (-0.05, 0.03, 0.02), (0.02, 0.04, -0.03)]
FRAG = [('ZO1', (0.6806934101, -0.4101368244, -0.1268548077)), ('ZH2', (-0.4296818415, 0.8501510222, -0.7269594612)),
        ('ZH3', (0.5734836362, -0.3824549859, 1.6533485601))]
MASS = [15.99491, 1.007825, 1.007825]
SECOND = ['O 8 0.5 -5.2 3.6', 'H 1 0.5 -3.4 3.9', 'H 1 0.6 -5.7 5.4']


def rot(axis, t):
    c, s = math.cos(t), math.sin(t)
    x, y, z = axis
    return [[c + x * x * (1 - c), x * y * (1 - c) - z * s, x * z * (1 - c) + y * s],
            [y * x * (1 - c) + z * s, c + y * y * (1 - c), y * z * (1 - c) - x * s],
            [z * x * (1 - c) - y * s, z * y * (1 - c) + x * s, c + z * z * (1 - c)]]


def start():
    atoms = ['%s %d %.10f %.10f %.10f' % (n, z, *[p[i] / BOHR + d[i] for i in range(3)])
             for (n, z, p), d in zip(WATER, SHIFT)]
    c = [sum(m * p[i] for m, (_, p) in zip(MASS, FRAG)) / sum(MASS) for i in range(3)]
    r = rot([0.6, 0.0, 0.8], 0.06)
    move = (0.08, -0.05, 0.06)
    frag = [' %s %.10f %.10f %.10f' % (n, *[c[i] + move[i] + sum(r[i][j] * (p[j] - c[j]) for j in range(3))
                                             for i in range(3)]) for n, p in FRAG]
    return atoms, frag


def final(out):
    # The centres and atoms printed after the search has converged.
    L = open(out).read().split('\n')
    k = next(i for i, l in enumerate(L) if 'EQUILIBRIUM GEOMETRY LOCATED' in l)
    k = next(i for i in range(k, len(L)) if L[i].strip() == 'FRAGNAME=H2ORHF')
    frag = [' %s %s %s %s' % tuple(L[k + 1 + q].split()) for q in range(3)]
    k = next(i for i in range(k, len(L)) if 'COORDINATES OF ALL ATOMS ARE (ANGS)' in L[i]) + 3
    atoms = []
    for q in range(3):
        n, z, *x = L[k + q].split()
        atoms.append('%s %d %.10f %.10f %.10f' % (n, int(float(z)), *[float(v) / BOHR for v in x]))
    return atoms, frag


def deck(kind, runtyp, nstep, atoms, frag):
    L = [' $CONTRL RUNTYP=%s UNITS=BOHR $END' % runtyp, ' $STATPT OPTTOL=1.0E-5 NSTEP=%d $END' % nstep,
         ' $SCF CONV=1.0E-10 $END', ' $BASIS GBASIS=STO NGAUSS=3 $END']
    if kind.endswith('2'):
        atoms = atoms + SECOND
    if kind.startswith('plain'):
        L += [' $DATA', 'water beside H2ORHF', 'C1'] + atoms + [' $END']
    else:
        n = len(atoms) // 3
        L += [' $FMO NFRAG=%d RESDIM=0 INDAT(1)=%s $END' % (n, ','.join(str(1 + i // 3) for i in range(3 * n))),
              ' $FMOXYZ'] + atoms + [' $END', ' $DATA', 'water beside H2ORHF', 'C1', 'H 1', 'O 8', ' $END']
    L += [' $EFRAG', 'COORD=CART POSITION=OPTIMIZE', 'FRAGNAME=H2ORHF'] + frag + [' $END']
    return '\n'.join(L) + '\n'


if __name__ == '__main__':
    kind = sys.argv[1]
    if kind == 'last':
        sys.stdout.write(deck('fmo1', 'GRADIENT', 1, *final(sys.argv[2])))
    else:
        runtyp = sys.argv[2] if len(sys.argv) > 2 else 'OPTIMIZE'
        nstep = int(sys.argv[3]) if len(sys.argv) > 3 else 60
        sys.stdout.write(deck(kind, runtyp, nstep, *start()))
