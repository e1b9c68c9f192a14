#!/usr/bin/env bash
# soc_low_memory.sh ROOT BUILD: the low-memory mode of OPERAT=HSO2 against the run with memory
# enough for the whole active-integral block. No Debian program computes spin-orbit CI.
# C2+ over 38 Cartesian functions (two s, eight p, two d primitives), 1s frozen, two electrons
# in the other 37 orbitals (703 orbital pairs): a singlet block (1S and the three 1P
# components) and a triplet block (3P). With MEMORY=600000 words the three passes still do not
# hold the 703 x 703 transformed integrals, so the pair loop runs in two batches of pairs
# (DRAG 1 and 353) for the singlet-triplet and the triplet-triplet pair: the one-electron terms
# of every pass enter once (halved after the second batch), the core terms once (first batch),
# the active integrals of both batches add up. The thirteen levels (relative and absolute) equal
# those of the run with MWORDS=20, digit for digit on one process and to the last printed digit
# or so on four. With RESC and NESOC=2 the low-memory mode stops instead.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch solowmem
export ROOT=$root
python3 - <<'PY'
import os, subprocess, sys

root = os.environ['ROOT']

def run(name, text, nproc=1):
    with open(name + '.inp', 'w') as f:
        f.write(text)
    p = subprocess.run([root + '/korvid-run', name + '.inp', str(nproc)], capture_output=True, text=True)
    if p.returncode != 0:
        print(name + ': the run failed')
        print(p.stdout[-3000:])
        sys.exit(1)
    return p.stdout

def levels(out):
    lines = out.split('\n')
    start = next((k for k, l in enumerate(lines) if 'CI ENERGY LEVELS IN CM-1' in l), None)
    if start is None:
        return []
    lv = []
    for l in lines[start + 1:]:
        f = l.split()
        if len(f) != 3:
            break
        lv.append((f[1], f[2]))
    return lv

failed = False
def check(ok, what):
    global failed
    print(('ok    ' if ok else 'FAIL  ') + what)
    failed = failed or not ok

basis = 'S 1\n1 5.0 1.0\nS 1\n1 1.0 1.0\n'
basis += ''.join('P 1\n1 %.6f 1.0\n' % (0.08 * 2.2 ** k) for k in range(8))
basis += 'D 1\n1 0.6 1.0\nD 1\n1 2.0 1.0\n'
data = ' $DATA\nC2+ 1S2 NL NL\nC1\nC 6.0 0.0 0.0 0.0\n' + basis + '\n $END\n'
run('rhf', ' $CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR ICHARG=2 $END\n $SCF NCONV=8 $END\n' + data)
vec = []
keep = False
for l in open('rhf.dat'):
    if l.startswith(' $VEC'):
        keep = True
        l = ' $VEC1\n'
    if keep:
        vec.append(l)
    if keep and l.startswith(' $END'):
        break
deck = ''' $CONTRL SCFTYP=NONE CITYP=GUGA RUNTYP=TRANSITN UNITS=BOHR ICHARG=2 MULT=1 $END
 $SYSTEM %s $END
 $TRANST OPERAT=HSO2 NFZC=1 NOCC=38 NUMCI=2
 IROOTS(1)=4,3 NSTATE(1)=4,3 JZ=0 $END
 $DRT1 GROUP=C1 FORS=.TRUE. NFZC=1 NDOC=1 NALP=0 NVAL=36 MXNINT=300000 $END
 $DRT2 GROUP=C1 FORS=.TRUE. NFZC=1 NDOC=0 NALP=2 NVAL=35 MXNINT=300000 $END
''' + data + ''.join(vec)

full = run('full', deck % 'MWORDS=20')
low = run('low', deck % 'MEMORY=600000')
low4 = run('low4', deck % 'MEMORY=600000', 4)
lf, ll, l4 = levels(full), levels(low), levels(low4)
drag = [l.split()[-1] for l in low.split('\n') if 'LOW MEMORY DRIVER: DRAG' in l]
check('LOW MEMORY' not in full and len(lf) == 13, 'MWORDS=20: one batch, %d levels' % len(lf))
check(' LOW MEMORY MODULE LAUNCHED.' in low.split('\n') and drag == ['1', '353', '1', '353'],
      'MEMORY=600000: the low-memory mode, batches of pairs from %s' % drag)
check(ll == lf, 'one process: the low-memory levels equal the others digit for digit')
print('levels', [x for x, _ in lf])
check(len(l4) == 13 and 'LOW MEMORY DRIVER: DRAG  353' in low4 and
      all(abs(float(a[0]) - float(b[0])) <= 2e-4 and abs(float(a[1]) - float(b[1])) <= 2e-10 for a, b in zip(l4, lf)),
      'four processes: the low-memory levels equal the others')
# The relativistic two-electron terms (RESC, NESOC=2) have no low-memory mode: the stop.
rel = (deck % 'MEMORY=600000').replace('ICHARG=2 MULT=1 $END', 'ICHARG=2 MULT=1\n RELWFN=RESC $END').replace(
    ' $DATA', ' $RELWFN MODEQR=2 NESOC=2 $END\n $DATA', 1)
with open('rel.inp', 'w') as f:
    f.write(rel)
p = subprocess.run([root + '/korvid-run', 'rel.inp', '1'], capture_output=True, text=True)
check(p.returncode != 0 and ' RESC SOC CORRECTION LEVEL 2E' in p.stdout.split('\n') and
      ' NESOC.EQ.2 CANNOT RUN IN THE LOW MEMORY MODE.' in p.stdout.split('\n') and
      ' EITHER INCREASE THE MEMORY OR REDUCE NESOC.' in p.stdout.split('\n') and 'CI ENERGY LEVELS' not in p.stdout,
      'NESOC=2 in the low-memory mode: the stop')
sys.exit(1 if failed else 0)
PY
