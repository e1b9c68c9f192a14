#!/usr/bin/env bash
# hso2ff.sh [ROOT [BUILD]]: the form-factor Breit-Pauli spin-orbit route (OPERAT=HSO2FF) on CH2
# 1A1/3B1 CAS(6,6)/6-31G(d) (RHF orbitals, C1, three roots per block, NOSYM=2), ACTION=NORMAL, SAVE
# and READ, beside OPERAT=HSO2 on the same states, at 1 and 8 processes, static (MODPAR=2) and
# dynamic (MODPAR=3) balancing of the form-factor pass. No program installed here has this operator.
# Prints the wall time of each run, the master's CPU time in its form-factor passes (the timing
# steps of each pass) and the largest element difference against the one-process NORMAL run.
# Targets: READ at most a fifth of NORMAL; 8 processes at least 5 times faster than 1 in the pass.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
build=${2:-$root/build}
work=$(mktemp -d /tmp/korvid-bench-hso2ff.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
export KORVID_NO_BUILD=1 KORVID_BUILD=$build ROOT=$root
python3 - <<'PY'
import os, re, subprocess, time

root = os.environ['ROOT']
geom = ''' $DATA
CH2
C1
C 6.0 0.0 0.0 0.0
H 1.0 0.0 1.640 1.328
H 1.0 0.0 -1.640 1.328
 $END
'''
basis = ' $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 $END\n'

def run(name, text, nproc=1, env=None):
    with open(name + '.inp', 'w') as f:
        f.write(text)
    e = dict(os.environ)
    e.update(env or {})
    t0 = time.time()
    p = subprocess.run(['taskset', '-c', '2-14', root + '/korvid-run', name + '.inp', str(nproc)],
                       capture_output=True, text=True, env=e)
    wall = time.time() - t0
    if p.returncode != 0:
        raise SystemExit(name + ' failed\n' + p.stdout[-3000:])
    return p.stdout, wall

run('rhf', ' $CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR $END\n' + basis + ' $SCF CONV=1.0E-9 $END\n' + geom)
dat = open('rhf.dat').read().split('\n')
k = next(i for i, l in enumerate(dat) if l.startswith(' $VEC'))
m = next(i for i in range(k + 1, len(dat)) if dat[i].startswith(' $END'))
vec = ' $VEC1\n' + '\n'.join(dat[k + 1:m]) + '\n $END\n'

# CAS(6,n): n = 6 the system asked of the route, n = 8 a form-factor pass of some length.
def deck(op, extra, nact=6):
    return '\n'.join([' $CONTRL SCFTYP=NONE CITYP=GUGA RUNTYP=TRANSITN UNITS=BOHR MULT=1 $END', basis.rstrip(),
                      ' $TRANST OPERAT=%s NUMCI=2 IROOTS(1)=3,3 NSTATE(1)=3,3' % op,
                      '   NFZC=1 NOCC=%d NOSYM=2 %s $END' % (nact + 1, extra),
                      ' $DRT1 GROUP=C1 FORS=.TRUE. NFZC=1 NDOC=3 NVAL=%d $END' % (nact - 3),
                      ' $DRT2 GROUP=C1 FORS=.TRUE. NFZC=1 NDOC=2 NALP=2 NVAL=%d $END' % (nact - 4)]) + '\n' + geom + vec

WALL = re.compile(r'TOTAL WALL CLOCK TIME=\s*([\d.]+) SECONDS')

STEP = re.compile(r'STEP CPU TIME\s*=\s*([\d.]+)')

def ff_pass(out):
    """Master CPU and wall seconds of the form-factor passes: the timing steps between each
    component's banner and its CSF index transformation (the wall clock is printed to 0.1 s)."""
    cpu, wall, last, start = 0.0, 0.0, 0.0, None
    for l in out.split('\n'):
        w = WALL.search(l)
        if w:
            last = float(w.group(1))
        if 'FORM FACTORS FOR S=' in l:
            start = last
        elif 'CSF INDEX TRANSFORMATIONS OF FORM FACTORS' in l and start is not None:
            wall += last - start
            start = None
        elif start is not None:
            m = STEP.search(l)
            if m:
                cpu += float(m.group(1))
    return cpu, wall

NUM = re.compile(r'[-+]?\d\.\d{8}E[-+]\d\d')
def spnorb(name):
    lines = open(name + '.dat').read().split('\n')
    k = next(i for i, l in enumerate(lines) if l.startswith(' $SPNORB'))
    vals = []
    for l in lines[k + 1:]:
        if l.lstrip().startswith('$'):
            break
        vals += [float(x) for x in NUM.findall(l[5:])]
    return vals

print('%-8s %-7s %-7s %5s %-8s %9s %10s %10s %10s' % ('SYSTEM', 'OPERAT', 'ACTION', 'NPROC', 'BALANCE',
                                                        'WALL(S)', 'FF CPU(S)', 'FF WALL(S)', 'MAX DIFF'))
for nact in (6, 8):
    ref, ff = None, {}
    for nproc in (1, 8):
        for modpar, kind in ((2, 'static'), (3, 'dynamic')):
            for action in ('NORMAL', 'SAVE', 'READ'):
                name = 'ff%d_%d%s%s' % (nact, nproc, kind[0], action[0])
                env = {}
                if action != 'NORMAL':
                    # SAVE and READ share one job name and kept scratch directory.
                    name = 'ff%d_%d%s' % (nact, nproc, kind[0])
                    env = {'KORVID_SCRATCH': os.path.join(os.getcwd(), 'keep_' + name)}
                out, wall = run(name, deck('HSO2FF', 'MODPAR=%d ACTION=%s' % (modpar, action), nact), nproc, env)
                v = spnorb(name)
                ref = ref or v
                ff[(nproc, kind, action)] = ff_pass(out)
                cpu, fw = ff_pass(out)
                print('CAS(6,%d) %-7s %-7s %5d %-8s %9.2f %10.2f %10.1f %10.1e' % (nact, 'HSO2FF', action, nproc, kind,
                      wall, cpu, fw, max(abs(a - b) for a, b in zip(v, ref))), flush=True)
        out, wall = run('hso2_%d_%d' % (nact, nproc), deck('HSO2', '', nact), nproc)
        print('CAS(6,%d) %-7s %-7s %5d %-8s %9.2f' % (nact, 'HSO2', '-', nproc, '-', wall), flush=True)
    for kind in ('static', 'dynamic'):
        (c1, w1), (c8, w8) = ff[(1, kind, 'NORMAL')], ff[(8, kind, 'NORMAL')]
        print('CAS(6,%d) %s: FF pass 1 -> 8 processes: master CPU %.2f -> %.2f s, wall %.1f -> %.1f s'
              % (nact, kind, c1, c8, w1, w8))
PY
