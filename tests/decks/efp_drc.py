# efp_drc.py: RUNTYP=DRC of an RHF/STO-3G water beside the built-in H2ORHF water
# (tests/decks/fmo_efp_search.py's start); the fragment is held where it is.
#   python3 efp_drc.py deck POSITION  the deck, the fragment given with POSITION
#   python3 efp_drc.py check DIR      the checks of efp_drc.sh
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
NUM = r'(-?\d+\.\d+)'
MASS = {8.0: 15.99491, 1.0: 1.007825}
AMU = 1822.888486      # electron masses
FS = 0.02418884326     # femtoseconds in an atomic unit of time
NSTEP = 30


def deck(position):
    text = subprocess.run([sys.executable, os.path.join(HERE, 'fmo_efp_search.py'), 'plain1', 'GRADIENT'],
                          check=True, capture_output=True, text=True).stdout
    text = re.sub(r' \$STATPT.*\n', '', text).replace('RUNTYP=GRADIENT', 'RUNTYP=DRC')
    text = text.replace('POSITION=OPTIMIZE', 'POSITION=' + position)
    drc = (' $DRC NSTEP=%d DELTAT=0.1 EKIN=5.0 NPRTSM=5\n'
           '   VEL(1)=0.0 0.0 0.0  0.0 -0.3 0.2  0.0 0.3 0.2 $END\n' % NSTEP)
    lines = text.split('\n')
    return '\n'.join(lines[:1] + [drc.rstrip('\n')] + lines[1:])


def totals(text):
    """Potential + kinetic energy after each step: the SCF energy there and the velocities of the
    restart group (12 decimals) with the atoms' masses."""
    pe = [float(v) for v in re.findall(r'FINAL RHF ENERGY IS\s+' + NUM, text)]
    out = []
    for k, block in enumerate(text.split('----- RESTART INFORMATION FOR NEXT DRC RUN:')[1:]):
        charges = [float(c) for c in re.findall(r'^ \S+\s+(\d+\.\d)(?:\s+-?\d+\.\d{10}){3}\s*$',
                                                block.split('$DRC')[0], re.M)]
        vel = [float(v) for v in re.findall(r'-?\d+\.\d{12}', block.split('VEL(1)=')[1].split('$END')[0])]
        ke = sum(0.5 * MASS[z] * AMU * (vel[3 * i + a] * FS) ** 2 for i, z in enumerate(charges) for a in range(3))
        out.append(pe[k + 1] + ke)
    return pe, out


def check(d):
    bad = []
    held = open(os.path.join(d, 'drc.out')).read()
    fixed = open(os.path.join(d, 'fixed.out')).read()
    pe, tot = totals(held)
    if len(tot) != NSTEP or 'ENERGY CONSERVATION VIOLATED' in held:
        bad.append('drc: %d steps of %d' % (len(tot), NSTEP))
    # The work of the forces is the potential energy lost: from the second step on (the first
    # step's start-up is rescaled away) potential plus kinetic energy stays within 2e-6 (found
    # 3.5e-7) while the potential energy moves by more than 1e-3 (found 4.3e-3). The forces of the
    # fragment on the atoms count: without its nuclear terms the sum drifts by 1e-5 a step.
    drift = max(abs(t - tot[1]) for t in tot[1:]) if len(tot) > 1 else 1.0
    if drift > 2e-6 or max(pe) - min(pe) < 1e-3:
        bad.append('drc: potential plus kinetic energy drifts by %.2e (potential energy range %.2e)' % (
            drift, max(pe) - min(pe)))
    # The fragment takes no part in the motion whether or not it could move: POSITION=FIXED runs
    # the same trajectory to the printed digit.
    if re.findall(r'FINAL RHF ENERGY IS\s+' + NUM, held) != re.findall(r'FINAL RHF ENERGY IS\s+' + NUM, fixed):
        bad.append('POSITION=FIXED and OPTIMIZE run different trajectories')
    for b in bad:
        print('FAIL: ' + b)
    if not bad:
        print('ok   DRC beside a fragment: %d steps, E(pot) range %.2e, drift %.1e' % (len(tot), max(pe) - min(pe), drift))
    return 1 if bad else 0


if __name__ == '__main__':
    if sys.argv[1] == 'deck':
        sys.stdout.write(deck(sys.argv[2]))
    else:
        sys.exit(check(sys.argv[2]))
