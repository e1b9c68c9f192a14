# md_rules.py ROOT NPROC: the rules of the ABINIT dynamics that hold whatever the trajectory is,
# one small water deck (RHF/STO-3G, bohr, C1) per case, each run on NPROC processes in a scratch
# directory: the $MD errors and their count, the velocity draws and their rescaling, the redraw
# counter shared by NVT and EQUIL, the end of equilibration, the thermostat kinds and their total
# lines, and the stop of a run with fragments. The Maxwell-Boltzmann draw is recomputed here from
# the minimal-standard generator (seed 1234567) and the Box-Muller rule.
import math
import os
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

root, nproc = sys.argv[1], sys.argv[2]
decks = os.path.join(root, 'tests', 'decks')
WATER = '''O 8.0 0.0 0.0 0.12
H 1.0 0.0 1.45 -0.95
H 1.0 0.1 -1.40 -1.00'''
MASS = [15.99491, 1.007825, 1.007825]
TVEL = '4.0 -6.0 3.0 35.0 -14.0 42.0 -49.0 28.0 -21.0'
NA = ' IS NOT AVAILABLE YET IN THIS VERSION OF KORVID.'
CVKE, CVBOHR, RGAS = 6.692843292550474E-28, 0.52917724924, 0.001987216


def deck(md, contrl='', extra=''):
    return (' $CONTRL SCFTYP=RHF RUNTYP=MD UNITS=BOHR %s $END\n $BASIS GBASIS=STO NGAUSS=3 $END\n'
            ' $SCF NCONV=10 $END\n $MD %s $END\n $DATA\nWATER DYNAMICS RULE\nC1\n%s\n $END\n%s' % (contrl, md, WATER, extra))


def read(md):
    return 'MDTYP=ABINIT READ=.TRUE.\n  TVEL(1)=%s\n  %s' % (TVEL, md)


def run(name, text):
    work = tempfile.mkdtemp(prefix='korvid-md-')
    with open(os.path.join(work, name + '.inp'), 'w') as f:
        f.write(text)
    p = subprocess.run([os.path.join(root, 'korvid-run'), name + '.inp', nproc], cwd=work, capture_output=True,
                       text=True)
    punch = os.path.join(work, name + '.dat')
    pun = open(punch).read() if os.path.exists(punch) else ''
    subprocess.run(['rm', '-rf', work])
    if os.environ.get('MD_RULES_KEEP'):
        with open(os.path.join(os.environ['MD_RULES_KEEP'], name + '.out'), 'w') as f:
            f.write(p.stdout + pun)
    return p.returncode, p.stdout, pun


def velocities(punch):
    """Punched velocity blocks by step, bohr/ps."""
    blocks = re.findall(r'SIMULATION STEP =\s*(\d+).*?TRANSLATIONAL VELOCITIES \(BOHR/PS\):\n(.*?)\n +\n', punch, re.S)
    return {int(s): [float(v) for v in b.split()] for s, b in blocks}


def drawn(t):
    """The Maxwell-Boltzmann velocities of the three atoms at t, bohr/ps."""
    seed, out = 1234567, []
    for c in range(9):
        seed = 16807 * seed % 2147483647
        r1 = seed * 4.656613E-10
        seed = 16807 * seed % 2147483647
        r2 = seed * 4.656613E-10
        g = math.sqrt(-2 * math.log(r1)) * math.cos(2 * math.pi * r2)
        out.append(g * math.sqrt(8.311212E+23 / CVBOHR ** 2 * t / MASS[c // 3]) * 1e-12)
    return out


def rescaled(v, t):
    n = 3
    p = [sum(MASS[i] * v[3 * i + k] for i in range(3)) for k in range(3)]
    v = [v[c] - p[c % 3] / (n * MASS[c // 3]) for c in range(9)]
    st = sum(MASS[c // 3] * v[c] ** 2 for c in range(9)) * 1e24
    s = math.sqrt(3 * n * RGAS * t / CVKE / st)
    return [q * s for q in v]


def temperature(v):
    ke = 0.5 * CVKE * sum(MASS[c // 3] * v[c] ** 2 for c in range(9)) * 1e24
    return 2 * ke / 9 * 503.2165602531381


def close(a, b, rel):
    big = max(abs(x) for x in b)
    return max(abs(x - y) for x, y in zip(a, b)) <= rel * big


def in_order(out, lines):
    """The lines that are not found in this order."""
    text, at, missing = out.split('\n'), 0, []
    for l in lines:
        while at < len(text) and text[at].rstrip() != l:
            at += 1
        if at == len(text):
            missing.append(l)
            at = 0
        else:
            at += 1
    return missing


def reference_drift():
    ref = [l.split() for l in open(os.path.join(decks, 'md_water_read.ref')) if l.startswith('STEP')]
    h = [float(r[3]) for r in ref]
    return max(abs(x - h[10]) for x in h[11:])


cases = {}


def case(name, text):
    def add(check):
        cases[name] = (text, check)
        return check
    return add


@case('errors', deck('DT=1.0E-13'))
def _(rc, out, pun):
    want = ['', ' ***** PLEASE SPECIFY TYPE OF MD: ABINIT OR EFP *****', '', '',
            ' ***** TIMESTEP (DT) TOO LARGE FOR STABLE INTEGRATION *****', '', '',
            ' ***** 2 ERROR(S) HAVE BEEN DETECTED IN $MD. *****', '', '', ' ***** EXITING KORVID. *****']
    text = [l.rstrip() for l in out.split('\n')]
    start = [i for i in range(len(text)) if text[i:i + len(want)] == want]
    return [] if rc == 143 and start and '$MD OPTIONS' not in out else ['error block or status %d' % rc]


@case('overfilled', deck('MDTYP=ABINIT TVEL(3150)=1.0 2.0 QUAT(4201)=0.5'))
def _(rc, out, pun):
    return ([] if rc == 143 else ['status %d' % rc]) + in_order(out, [
        ' ***** TVEL HOLDS AT MOST 3150 VALUES *****', ' ***** QUAT HOLDS AT MOST 4200 VALUES *****',
        ' ***** 2 ERROR(S) HAVE BEEN DETECTED IN $MD. *****'])


@case('no_group', deck('').replace(' $MD  $END\n', ''))
def _(rc, out, pun):
    return ([] if rc == 143 else ['status %d' % rc]) + in_order(out, [' ERROR READING $MD GROUP'])


@case('efp_no_box', ' $CONTRL RUNTYP=MD COORD=FRAGONLY $END\n $MD MDTYP=EFP NSTEPS=1 $END\n'
      ' $EFRAG\nCOORD=CART\nFRAGNAME=H2ORHF\n O1 0.0 0.0 0.0\n H2 1.4 0.0 1.0\n H3 -1.4 0.0 1.0\n $END\n')
def _(rc, out, pun):
    return ([] if rc == 143 else ['status %d' % rc]) + in_order(out, [
        ' *** STARTING MD SIMULATION WITH     1 FRAGMENTS ***',
        ' PBC BOX SIZE =       0.000000      0.000000      0.000000 BOHR, ERROR'])


@case('fragments', deck(read('NSTEPS=1'), extra=' $EFRAG\nCOORD=CART NOPOL NOEXREP\nFRAGNAME=H2ORHF\n O1 0.0 0.0 6.0\n'
                        ' H2 1.4 0.0 7.0\n H3 -1.4 0.0 7.0\n $END\n'))
def _(rc, out, pun):
    return ([] if rc == 143 else ['status %d' % rc]) + in_order(out, [
        ' *** STARTING MD SIMULATION WITH     3 ATOMS ***    1 FRAGMENTS ***',
        ' RUNTYP=MD WITH EFFECTIVE FRAGMENTS' + NA])


# The largest step accepted (no step taken: one that long would tear the molecule apart), and a
# misspelt kind that runs the atoms all the same.
@case('dt_limit', deck('MDTYP=ABNIT DT=5.0E-14 NSTEPS=0'))
def _(rc, out, pun):
    return ([] if rc == 0 else ['status %d' % rc]) + in_order(out, [
        '     MDTYP  = ABNIT            MDINT  =', '     DELR   =     0.02         DT     = 0.50E-13',
        ' *** STARTING MD SIMULATION WITH     3 ATOMS ***    0 FRAGMENTS ***', ' *** AT T=       0'])


# Drawn velocities: a step so short that the forces leave them as drawn, then rescaled.
@case('draw', deck('MDTYP=ABINIT DT=1.0E-22 NSTEPS=1 KEVERY=1 JEVERY=1 BATHT=250.0'))
def _(rc, out, pun):
    v = velocities(pun)
    bad = [] if rc == 0 else ['status %d' % rc]
    bad += in_order(out, [' *** RESCALING VELOCITIES ***'])
    if 0 in v:
        bad.append('a start-up velocity block without READ')
    if 1 not in v:
        return bad + ['no velocities at step 1']
    if not close(v[1], rescaled(drawn(250.0), 250.0), 1e-6):
        bad.append('step-1 velocities are not the rescaled draw')
    p = [sum(MASS[i] * v[1][3 * i + k] for i in range(3)) for k in range(3)]
    if max(abs(q) for q in p) > 1e-7 * max(abs(q) for q in v[1]):
        bad.append('momentum %s' % p)
    if abs(temperature(v[1]) - 250.0) > 1e-5:
        bad.append('temperature %.6f' % temperature(v[1]))
    return bad


@case('nvt', deck('MDTYP=ABINIT NVT=.TRUE. RETEMP=2 NSTEPS=4 KEVERY=1 JEVERY=1'))
def _(rc, out, pun):
    v = velocities(pun)
    bad = [] if rc == 0 else ['status %d' % rc]
    if out.count('\n RESETTING VELOCITIES!!!!!!!!!') != 2:
        bad.append('%d redraw messages' % out.count('RESETTING VELOCITIES'))
    if out.count(' NVT RUN!!!') != 5:  # the start-up report and four steps
        bad.append('NVT report lines')
    if v.get(2) != v.get(4) or v.get(2) is None or v.get(2) == v.get(3):
        bad.append('the redraws of steps 2 and 4 differ')
    return bad


# NVT and EQUIL advance one counter twice a step: with RETEMP=10 the EQUIL redraw comes at step 5.
@case('shared_counter', deck(read('NVT=.TRUE. EQUIL=.TRUE. RETEMP=10 NSTEPS=6 KEVERY=1 RSTEMP=1000.0')))
def _(rc, out, pun):
    v = velocities(pun)
    bad = [] if rc == 0 else ['status %d' % rc]
    if 'RESETTING VELOCITIES' in out:
        bad.append('an NVT redraw')
    if not close(v.get(5, [0] * 9), drawn(300.0), 1e-8):
        bad.append('step-5 velocities are not the draw')
    if close(v.get(4, [0] * 9), drawn(300.0), 1e-3):
        bad.append('a redraw before step 5')
    return bad


@case('nvtoff', deck(read('NVT=.TRUE. RETEMP=50 NVTOFF=2 NSTEPS=3 JEVERY=1 RSTEMP=1000.0')))
def _(rc, out, pun):
    bad = [] if rc == 0 else ['status %d' % rc]
    bad += in_order(out, [' NVT RUN!!!', ' *** AT T=       1', ' END OF EQUILIBRATION. PRODUCTION RUN STARTED',
                          ' *** AT T=       2', ' *** AT T=       3'])
    if out.count(' NVT RUN!!!') != 2:  # the start-up report and step 1
        bad.append('NVT report lines after the switch')
    return bad


def thermostat(kind):
    @case('nvtnh%d' % kind, deck(read('NVTNH=%d DT=1.0E-16 NSTEPS=20 JEVERY=1 KEVERY=20 RSTEMP=1000.0' % kind)))
    def _(rc, out, pun):
        bad = [] if rc == 0 else ['status %d' % rc]
        drift = [float(d) for d in re.findall(r'TOT\. HAM\. ENERGY =\s*\S+ KCAL/MOL\s*(\S+)', out)]
        if len(drift) != 20 or 'TOT  ENERGY' in out:
            return bad + ['%d total lines of the thermostat kind' % len(drift)]
        if any(d != 0 for d in drift[:10]):
            bad.append('drift before step 11')
        if max(abs(d) for d in drift) > 1.5 * reference_drift():
            bad.append('drift %.3e against %.3e without a thermostat' % (max(map(abs, drift)), reference_drift()))
        return bad


thermostat(1)
thermostat(2)


# A kind other than 0, 1 and 2: no scaling and no total line; the trajectory of md_water_read.
@case('nvtnh3', deck(read('NVTNH=3 DT=1.0E-16 NSTEPS=20 JEVERY=1 KEVERY=20 RSTEMP=1000.0')))
def _(rc, out, pun):
    bad = [] if rc == 0 else ['status %d' % rc]
    if 'TOT  ENERGY' in out or 'TOT. HAM.' in out:
        bad.append('a total line')
    ref = [l.split() for l in open(os.path.join(decks, 'md_water_read.ref')) if l.startswith('STEP')]
    if not close(velocities(pun).get(20, [0] * 9), [float(q) for q in ref[20][13:]], 1e-6):
        bad.append('step-20 velocities are not those without a thermostat')
    return bad


# The leap-frog: its kinetic energy is that of the mean of the half-step velocities.
@case('frog', deck(read('MDINT=FROG DT=1.0E-16 NSTEPS=20 JEVERY=1 KEVERY=20 RSTEMP=1000.0')))
def _(rc, out, pun):
    bad = [] if rc == 0 else ['status %d' % rc]
    drift = [float(d) for d in re.findall(r'TOT  ENERGY      =\s*\S+ KCAL/MOL\s*(\S+)', out)]
    if len(drift) != 20 or max(abs(d) for d in drift) > 5 * reference_drift():
        bad.append('leap-frog drift %s' % drift[10:])
    if out.count('     ROT      KE      =           0.00000000 KCAL/MOL') != 20:
        bad.append('rotational energy of atoms')
    return bad


names = sys.argv[3:] or list(cases)
with ThreadPoolExecutor(4) as pool:
    results = dict(zip(names, pool.map(lambda n: run(n, cases[n][0]), names)))
fail = 0
for n in names:
    bad = cases[n][1](*results[n])
    print('%-16s %s' % (n, 'ok' if not bad else 'FAIL: ' + '; '.join(bad)))
    fail |= bool(bad)
sys.exit(fail)
