# drc_compare.py REF OUTPUT [TOL [DRIFT]]: compares a DRC run's printed trajectory with a reference table
# (lines "STEP time energy x... v..."): the SCF energy of every point, and the coordinates and
# velocities of every step from the restart blocks (coordinates printed in angstrom), within TOL;
# and the total energy of every step within 1e-5 of the start on the first step (which has no
# third derivative yet) and within DRIFT (1e-7) on the later ones.
import sys

ref_path, out_path = sys.argv[1], sys.argv[2]
tol = float(sys.argv[3]) if len(sys.argv) > 3 else 1e-8
drift_tol = float(sys.argv[4]) if len(sys.argv) > 4 else 1e-7
ref = []
for line in open(ref_path):
    f = line.split()
    if f and f[0] == 'STEP':
        ref.append([float(v) for v in f[1:]])
lines = open(out_path).read().split('\n')
energies = [float(l.split()[4]) for l in lines if l.startswith(' FINAL RHF ENERGY IS')]
blocks = []
i = 0
while i < len(lines):
    if lines[i].startswith(' COORDINATES (IN ANGSTROM) FOR $DATA GROUP ARE'):
        x = []
        i += 1
        while not lines[i].startswith(' $END'):
            x += [float(v) / 0.52917724924 for v in lines[i][16:].split()]
            i += 1
        while not lines[i].startswith('  VEL(1)='):
            i += 1
        v = [float(t) for t in lines[i][9:].split()]
        i += 1
        while lines[i].startswith('         '):
            v += [float(t) for t in lines[i].split()]
            i += 1
        blocks.append((x, v))
    i += 1
bad = 0
if len(energies) != len(ref) or len(blocks) != len(ref) - 1:
    print('points: %d energies, %d restart blocks, %d reference points' % (len(energies), len(blocks), len(ref)))
    sys.exit(1)
worst = [0.0, 0.0, 0.0]
n3 = (len(ref[0]) - 2) // 2
for k, r in enumerate(ref):
    worst[0] = max(worst[0], abs(energies[k] - r[1]))
    if k > 0:
        x, v = blocks[k - 1]
        worst[1] = max(worst[1], max(abs(a - b) for a, b in zip(x, r[2:2 + n3])))
        worst[2] = max(worst[2], max(abs(a - b) for a, b in zip(v, r[2 + n3:])))
# Energy conservation along korvid's own trajectory: masses of the isotope table.
masses = []
for k, l in enumerate(lines):
    if l.startswith(' ATOMIC ISOTOPES USED DURING THIS CALCULATION ARE'):
        j = k + 1
        while '=' in lines[j]:
            masses += [float(t) for t in lines[j].split('=')[1:] for t in [t.split()[0]]]
            j += 1
        break
drift1 = drift = 0.0
if masses:
    def total(e, v):
        return e + 0.5 * sum(masses[q // 3] * v[q] ** 2 for q in range(len(v))) * 1.0665881297306923
    t0 = total(energies[0], [q for q in ref[0][2 + n3:]])
    for k in range(1, len(ref)):
        d = abs(total(energies[k], blocks[k - 1][1]) - t0)
        if k == 1: drift1 = d
        else: drift = max(drift, d)
print('total energy: first step %.2e, later steps %.2e from the start' % (drift1, drift))
if drift1 > 1e-5 or drift > drift_tol: bad = 1
print('largest differences: energy %.2e  coordinate %.2e bohr  velocity %.2e bohr/fs' % tuple(worst))
sys.exit(0 if max(worst) <= tol and not bad else 1)
