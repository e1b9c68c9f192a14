# md_rules.py ROOT NPROC [CASE...]: the rules of the dynamics that hold whatever the trajectory
# is, one small deck per case (RHF/STO-3G water in bohr, C1, and rigid H2ORHF waters), each run on
# NPROC processes in a scratch directory: the $MD errors and their count, the velocity draws and
# their rescaling, the redraw counter shared by NVT and EQUIL, the end of equilibration, the
# thermostat kinds and their total lines; for rigid fragments, the energy error falling fourfold
# with half the step (velocity Verlet and leap-frog, two and eight waters in a box, a QM water
# beside a fragment), quaternions of unit length, the punched restart data read back, the
# wrapped coordinates of PBCOUT and the stop for a step too long for the turning; the $RDF input,
# its errors and the distributions of a production run. The Maxwell-Boltzmann draw is recomputed here from the
# minimal-standard generator (seed 1234567) and the Box-Muller rule.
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
    env = dict(os.environ, KORVID_SCRATCH=os.path.join(work, 'scr'))
    p = subprocess.run([os.path.join(root, 'korvid-run'), name + '.inp', nproc], cwd=work, capture_output=True,
                       text=True, env=env)
    irc = os.path.join(work, 'scr', name + '.irc')
    ircdata[name] = open(irc).read() if os.path.exists(irc) else ''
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
results = {}
ircdata = {}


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


# A rescale after step 1 (the read velocities near 293 K, the window 150 +- 100 K): said with its
# step and temperature where it moves the energies, and only where the temperature is outside.
@case('rescale_later', deck(read('BATHT=150.0 RSTEMP=100.0 NSTEPS=3 KEVERY=1 JEVERY=1')))
def _(rc, out, pun):
    v = velocities(pun)
    bad = [] if rc == 0 else ['status %d' % rc]
    lines = re.findall(r'\n \*\*\* RESCALING VELOCITIES \*\*\* AT STEP +(\d+), TEMPERATURE +(\S+) K IS OUTSIDE +'
                       r'150\.00 \+- +100\.00 K\n', out)
    if [s for s, _ in lines] != ['2']:
        return bad + ['later rescale lines %s' % lines]
    if not float(lines[0][1]) > 250.0:
        bad.append('temperature %s' % lines[0][1])
    if 2 not in v or abs(temperature(v[2]) - 150.0) > 1e-5:
        bad.append('step-2 velocities not rescaled to 150 K')
    bad += in_order(out, [' *** USING UN-RESCALED VELOCITIES ***', ' *** AT T=       2'])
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


# ---- rigid fragments ----
def water_frag(o, h2, h3):
    return 'FRAGNAME=H2ORHF\n O1 %.6f %.6f %.6f\n H2 %.6f %.6f %.6f\n H3 %.6f %.6f %.6f\n' % (o + h2 + h3)


TWO = (water_frag((0.0, 0.0, 0.0), (0.7, 0.0, 0.55), (-0.7, 0.0, 0.55)) +
       water_frag((2.9, 0.2, 0.1), (3.5, 0.9, 0.4), (3.4, -0.6, 0.3)))
EIGHT = ''.join(water_frag((x, y, z), (x + 0.7, y, z + 0.55), (x - 0.7, y + 0.1, z + 0.55))
                for x in (0.0, 3.1) for y in (0.0, 3.0) for z in (0.0, 3.2))
BOX = 'COORD=CART XBOX=%s YBOX=%s ZBOX=%s SWR1=%s SWR2=%s'


def box_deck(md, waters, box='20.0', swr=('8.0', '9.0'), body=None):
    return (' $CONTRL RUNTYP=MD COORD=FRAGONLY $END\n $MD MDTYP=EFP %s $END\n $EFRAG\n%s\n%s $END\n' %
            (md, BOX % (box, box, box, swr[0], swr[1]), body or waters))


def totals(out, label='TOT  ENERGY      ='):
    return [float(x) for x in re.findall(re.escape(label) + r'\s*(\S+) KCAL/MOL', out)]


def error_of(h):
    return max(abs(x - h[0]) for x in h)


def halving(name, md, waters, box='20.0', swr=('8.0', '9.0'), n=200, deck_of=None, every=10):
    """The same run with DT 1e-16 s and 5e-17 s, reports at the same times."""
    make = deck_of or (lambda m: box_deck(m, waters, box, swr))
    full = make('DT=1.0E-16 NSTEPS=%d JEVERY=10 KEVERY=%d\n  %s' % (n, n, md))
    half = make('DT=5.0E-17 NSTEPS=%d JEVERY=20 KEVERY=%d\n  %s' % (2 * n, 2 * n, md))

    @case(name + '_full', full)
    def _(rc, out, pun):
        return [] if rc == 0 and len(totals(out)) == n // every else ['status %d, %d totals' % (rc, len(totals(out)))]

    @case(name + '_half', half)
    def _(rc, out, pun):
        bad = [] if rc == 0 else ['status %d' % rc]
        e2 = error_of(totals(out))
        e1 = error_of(totals(results[name + '_full'][1]))
        print('%-16s energy error %.3e kcal/mol, with half the step %.3e: ratio %.2f' % (name, e1, e2, e1 / e2))
        if not 3.3 < e1 / e2 < 4.7:
            bad.append('ratio %.2f' % (e1 / e2))
        return bad


START = 'MBT=.TRUE. MBR=.TRUE. RSTEMP=1000.0'
halving('two_vv', START, TWO)
halving('two_frog', START + ' MDINT=FROG', TWO)
halving('eight_vv', START, EIGHT, box='9.0', swr=('4.0', '4.4'), n=100)
QM_FRAGMENT = (' $EFRAG\nCOORD=CART NOPOL NOEXREP\n' +
               water_frag((0.0, 0.0, 3.0), (0.7, 0.0, 3.55), (-0.7, 0.0, 3.55)) + ' $END\n')
halving('qm_fragment', START, None, n=20, every=2,
        deck_of=lambda m: deck('MDTYP=ABINIT ' + m.replace('JEVERY=10', 'JEVERY=2').replace('JEVERY=20', 'JEVERY=4'),
                               extra=QM_FRAGMENT))

# Two second-model waters (exchange repulsion of their localized orbitals beside the multipoles) in a
# box: the fragments of examples/efp2_water_pair_gradient.inp with its potential group.
with open(os.path.join(root, 'examples', 'efp2_water_pair_gradient.inp')) as f:
    _efp2 = f.read().split('\n $END\n', 1)
_EFP2_FRAGMENTS = _efp2[0].split('NOCHTR\n', 1)[1] + '\n'
_EFP2_GROUP = _efp2[1]
halving('efp2_pair', START, None, n=100,
        deck_of=lambda m: (' $CONTRL RUNTYP=MD COORD=FRAGONLY $END\n $MD MDTYP=EFP %s $END\n $EFRAG\n%s NOCHTR\n%s'
                           ' $END\n%s' % (m, BOX % ('12.0', '12.0', '12.0', '5.0', '5.5'), _EFP2_FRAGMENTS, _EFP2_GROUP)))


def blocks(pun, title, step):
    """The rows of a punched block at a record step."""
    rec = pun.split('SIMULATION STEP =%9d' % step)[1]
    rows = []
    for line in rec.split(title)[1].split('\n')[1:]:
        if not line.strip():
            break
        rows.append([float(v) for v in line.split()])
    return rows


# Quaternions keep unit length without being renormalised.
@case('unit_quaternions', box_deck('DT=1.0E-16 NSTEPS=200 JEVERY=200 KEVERY=50\n  ' + START, TWO))
def _(rc, out, pun):
    bad = [] if rc == 0 else ['status %d' % rc]
    for step in (50, 100, 150, 200):
        for q in blocks(pun, 'QUATERNIONS :', step):
            if abs(sum(x * x for x in q) - 1) > 1e-8:
                bad.append('|q|^2 - 1 = %.2e at step %d' % (sum(x * x for x in q) - 1, step))
    return bad


# The record of step 10 read back (positions from IRCDATA's atoms, velocities, quaternions and
# angular data from the punch) continues the run: its steps are steps 11 to 20.
@case('record', box_deck('DT=1.0E-16 NSTEPS=20 JEVERY=1 KEVERY=10\n  ' + START, TWO))
def _(rc, out, pun):
    return [] if rc == 0 else ['status %d' % rc]


def continued_deck():
    rc, out, pun = results['record']
    irc = ircdata['record'].split('SIMULATION STEP =%9d' % 10)[1]
    waters = ''
    for f in irc.split('FRAGNAME=')[1:3]:
        rows = [l.split() for l in f.split('\n')[1:4]]
        waters += 'FRAGNAME=H2ORHF\n' + ''.join(' %s %s %s %s\n' % (r[0][1:], r[1], r[2], r[3]) for r in rows)
    arrays = []
    for key, title in (('TVEL', 'TRANSLATIONAL VELOCITIES (BOHR/PS):'), ('QUAT', 'QUATERNIONS :'),
                       ('RVEL', 'ANGULAR VELOCITY (RAD/PS):'), ('QUAT1D', 'QUATERNION 1ST DERIV. :'),
                       ('QUAT2D', 'QUATERNION 2ND DERIV. :')):
        rows = blocks(pun, title, 10)
        arrays.append('  %s(1)=\n' % key + '\n'.join('   ' + ' '.join('%.9E' % v for v in r) for r in rows))
    md = 'DT=1.0E-16 NSTEPS=10 JEVERY=1 KEVERY=10 READ=.TRUE. RSTEMP=1000.0\n' + '\n'.join(arrays)
    return box_deck(md, waters)


def check_continued(rc, out, pun):
    bad = [] if rc == 0 else ['status %d' % rc]
    first = totals(results['record'][1], 'POT  ENERGY      =')[11:]
    again = totals(out, 'POT  ENERGY      =')[1:]
    worst = max(abs(a - b) for a, b in zip(first, again)) if len(first) == len(again) == 10 else 1
    print('%-16s largest potential-energy difference %.2e kcal/mol' % ('continued', worst))
    if worst > 1e-6:
        bad.append('the continued steps differ from the first run by %.2e' % worst)
    return bad


# PBCOUT at a last step that is also a record step: the wrapped listing (one: a water run has no
# listing of the first three points).
@case('pbcout', box_deck('DT=1.0E-16 NSTEPS=10 JEVERY=10 KEVERY=10 PBCOUT=.TRUE.\n  ' + START, TWO, box='5.0',
                         swr=('2.0', '2.4')))
def _(rc, out, pun):
    bad = [] if rc == 0 else ['status %d' % rc]
    if out.count('\n           PBC CARTESIAN COORDINATES (ANG)') != 1:
        bad.append('%d wrapped listings' % out.count('PBC CARTESIAN COORDINATES (ANG)'))
        return bad
    listing = out.split('PBC CARTESIAN COORDINATES (ANG)')[1].split('FRAGNAME=')[2]
    xs = [float(v) for l in listing.split('\n')[1:4] for v in l.split()[1:]]
    if max(abs(x) for x in xs) > 2.5 + 1.0:
        bad.append('wrapped points %s' % xs)
    return bad


# A step far too long for fast-turning fragments: the quaternion has no unit-length update.
@case('turn_too_far', box_deck('DT=5.0E-14 NSTEPS=1 MBR=.TRUE. BATHT=20000.0', TWO))
def _(rc, out, pun):
    return ([] if rc == 143 else ['status %d' % rc]) + in_order(out, [
        ' FRAGMENT 1 (H2ORHF) TURNS TOO FAR IN ONE STEP: ITS QUATERNION CANNOT KEEP UNIT LENGTH. USE A SHORTER DT.'])



# A first report after step 10 becomes the reference of the drift column, instead of showing the
# whole total energy as drift.
@case('late_reference', box_deck('DT=1.0E-16 NSTEPS=40 JEVERY=20 KEVERY=40\n  ' + START, TWO))
def _(rc, out, pun):
    drift = [float(d) for d in re.findall(r'TOT  ENERGY      =\s*\S+ KCAL/MOL\s*(\S+)', out)]
    total = totals(out)
    bad = [] if rc == 0 else ['status %d' % rc]
    if len(drift) != 2 or drift[0] != 0 or abs(drift[1] - (total[1] - total[0])) > 2e-8:
        bad.append('drift column %s for totals %s' % (drift, total))
    return bad


# ---- radial distribution functions ----
def rdf_deck(md, rdf):
    return box_deck('DT=1.0E-16 ' + md + '\n  ' + START, TWO) + rdf


RDF_OO = ' $RDF\nNRDF=1\nOOPAIR H2ORHF H2ORHF 1\nO 1 1\nSTOP\n $END\n'


@case('rdf_prod', rdf_deck('NSTEPS=10 JEVERY=1 KEVERY=10 PROD=.TRUE.', RDF_OO))
def _(rc, out, pun):
    bad = [] if rc == 0 else ['status %d' % rc]
    bad += in_order(out, [' *** READING $RDF GROUP...***', ' PARAMETERS FOR RDFS: NRDF =   1',
                          ' OOPAIR   BETWEEN H2ORHF AND H2ORHF , SCALING COEFF =   1 NPAIRS =   1',
                          ' RDF BETWEEN ATOMS   1 AND   1', '     GOO(R)', '     GOH(R)', '     GHH(R)',
                          '     RDF FOR OOPAIR', '     G(COM-COM)(R)'])
    if bad:
        return bad
    def block(title):
        lines = [l.rstrip() for l in out.split('\n')]
        rows = []
        for l in lines[lines.index(title) + 1:]:
            if not l.strip():
                break
            rows.append(l)
        return rows
    goo, gen = block('     GOO(R)'), block('     RDF FOR OOPAIR')
    # A 20-angstrom box: 500 bins; the one O-O pair of ten samples in a single bin.
    if len(goo) != 500 or goo != gen:
        bad.append('the O-O pair distribution differs from the water one (%d lines)' % len(goo))
    if sum(1 for l in goo if float(l.split()[1]) != 0) not in (1, 2):
        bad.append('O-O pair in %d bins' % sum(1 for l in goo if float(l.split()[1]) != 0))
    return bad


@case('rdf_absent', rdf_deck('NSTEPS=1', ''))
def _(rc, out, pun):
    return ([] if rc == 0 else ['status %d' % rc]) + in_order(out, ['', ' *** NO $RDF GROUP FOUND. CONTINUE...***', ''])


@case('rdf_unknown', rdf_deck('NSTEPS=1', ' $RDF\nNRDF=1\nOMPAIR H2ORHF METHNL 1\nO 1 1\nSTOP\n $END\n'))
def _(rc, out, pun):
    return ([] if rc == 143 else ['status %d' % rc]) + in_order(out, [' *** IN $RDF GROUP:   METHNL UNKNOWN NAME***'])


@case('rdf_premature', rdf_deck('NSTEPS=1', ' $RDF\nNRDF=2\nOOPAIR H2ORHF H2ORHF 1\nO 1 1\nSTOP\n $END\n'))
def _(rc, out, pun):
    return ([] if rc == 143 else ['status %d' % rc]) + in_order(out, [' PREMATURE END OF RDF GROUP'])


@case('rdf_koeff', rdf_deck('NSTEPS=1', ' $RDF\nNRDF=1\nOOPAIR H2ORHF H2ORHF X\nO 1 1\nSTOP\n $END\n'))
def _(rc, out, pun):
    return ([] if rc == 143 else ['status %d' % rc]) + in_order(out, [' RDRDFX: ERROR READING KOEFF'])


@case('rdf_too_many', rdf_deck('NSTEPS=1', ' $RDF\nNRDF=101\n $END\n'))
def _(rc, out, pun):
    return ([] if rc == 143 else ['status %d' % rc]) + in_order(out, [
        ' *** IN $RDF GROUP: NRDF =   101 BUT AT MOST 100 DISTRIBUTIONS ARE KEPT ***'])


@case('rdf_no_samples', rdf_deck('NSTEPS=1 JEVERY=0 KEVERY=1 PROD=.TRUE.', ''))
def _(rc, out, pun):
    return ([] if rc == 143 else ['status %d' % rc]) + in_order(out, [
        ' *** TRYING TO WRITE G(R) WITH NUMSAM1=0! ***'])


names = sys.argv[3:] or list(cases) + ['continued']
first = [n for n in names if n != 'continued']
for n in list(first):
    if n.endswith('_half') and n[:-5] + '_full' not in first:
        first.append(n[:-5] + '_full')
if 'continued' in names and 'record' not in first:
    first.append('record')
with ThreadPoolExecutor(4) as pool:
    results.update(zip(first, pool.map(lambda n: run(n, cases[n][0]), first)))
if 'continued' in names:
    cases['continued'] = (continued_deck(), check_continued)
    results['continued'] = run('continued', cases['continued'][0])
fail = 0
for n in names:
    bad = cases[n][1](*results[n])
    print('%-16s %s' % (n, 'ok' if not bad else 'FAIL: ' + '; '.join(bad)))
    fail |= bool(bad)
sys.exit(fail)
