# md_compare.py REF OUTPUT PUNCH [REVERSE | K]: an ABINIT dynamics against its reference trajectory
# (md_water_psi4.py). Every step's energy (the E= of the punched $GRAD groups, 1e-8 hartree), the
# drift column of every report (its reference the total energy of step 10, 3e-6 kcal/mol) and the
# punched velocities of every record step (1e-6 relative to the largest component). With REVERSE
# (a run started from the last step of REF with negated velocities), the last punched velocities
# are held to the negated velocities of REF's first step, 1e-5 relative. With a step number K (a
# run continued from the record of step K of REF), its steps are held to those of REF from K on,
# with the same tolerances (the drift column is not compared: its reference step moves).
import re
import sys

ref = [l.split() for l in open(sys.argv[1]) if l.startswith('STEP')]
out = open(sys.argv[2]).read()
punch = open(sys.argv[3]).read()
fail = []

energies = [float(e) for e in re.findall(r'\n E=\s*(\S+)\s+GMAX', '\n' + punch.replace('\nE=', '\n E='))]
drifts = [float(d) for d in re.findall(r'TOT  ENERGY      =\s*\S+ KCAL/MOL\s*(\S+)', out)]
blocks = re.findall(r'SIMULATION STEP =\s*(\d+).*?TRANSLATIONAL VELOCITIES \(BOHR/PS\):\n(.*?)\n +\n', punch, re.S)
velocities = {int(s): [float(v) for v in b.split()] for s, b in blocks}

shift = int(sys.argv[4]) if len(sys.argv) > 4 and sys.argv[4].isdigit() else 0
ref = ref[shift:]
if len(sys.argv) > 4 and not shift:
    last = max(velocities)
    want = [-float(v) for v in ref[0][4 + 9:]]
    got = velocities[last]
    big = max(abs(v) for v in want)
    worst = max(abs(a - b) for a, b in zip(got, want))
    print('reversed run: largest velocity difference %.2e of %.2e' % (worst, big))
    if worst > 1e-5 * big:
        fail.append('velocities after the reversed run')
else:
    if len(energies) != len(ref):
        fail.append('%d energies for %d reference steps' % (len(energies), len(ref)))
    for s, (e, r) in enumerate(zip(energies, ref)):
        if abs(e - float(r[2])) > 1e-8:
            fail.append('step %d energy %.10f, reference %s' % (s, e, r[2]))
    if shift:
        drifts = []
    elif len(drifts) != len(ref) - 1:
        fail.append('%d drift values for %d steps' % (len(drifts), len(ref) - 1))
    eref = None
    worst_drift = 0
    for s in range(1, len(ref)):
        h = float(ref[s][3])
        if s < 11:
            eref = h
        if s - 1 < len(drifts):
            worst_drift = max(worst_drift, abs(drifts[s - 1] - (h - eref)))
    if not shift:
        print('largest drift difference %.2e kcal/mol' % worst_drift)
    if worst_drift > 3e-6:
        fail.append('drift column')
    worst = 0
    for s, v in velocities.items():
        want = [float(q) for q in ref[s][4 + 9:]]
        big = max(abs(q) for q in want)
        worst = max(worst, max(abs(a - b) for a, b in zip(v, want)) / big)
    print('largest relative velocity difference %.2e over %d record steps' % (worst, len(velocities)))
    if worst > 1e-6 or not velocities:
        fail.append('velocities')
for f in fail:
    print('FAIL:', f)
sys.exit(1 if fail else 0)
