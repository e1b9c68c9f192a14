#!/usr/bin/env bash
# soc_hso2ff.sh ROOT BUILD: the form-factor route of the Breit-Pauli operator (OPERAT=HSO2FF)
# against the route over transformed integrals (OPERAT=HSO2) on the same orbitals and CI states.
# Both evaluate one operator; the routes keep alpha^2/2 as 5.8436567124430132 (form factors) and
# 5.84375713555 (HSO2), so the off-diagonal elements of the punched $SPNORB matrices must agree
# after scaling by their ratio (1e-7 of the largest element, the punched digits) and the diagonal
# (spin-free energies) as it is. No Debian program computes spin-orbit CI: HSO2 is the reference.
#   proton   one p electron on a proton: the elements are K/2 of the one-electron identity with
#            this route's alpha^2/2 (no two-particle form factors).
#   p        C3+ 1s2 2p (frozen 1s, one s and one p primitive): no two-particle form factors.
#   c3p      C2+ 1s2 2p2 3P: the levels 1, 3, 5 in the Lande ratio 1:2.
#   c15      C2+ with the 1D/1S block before 3P: all 15 levels, the coupling-constant table, and
#            the sum of the levels equals the trace (a Hermitian matrix).
#   sets     C3+ 2p and C2+ 2p2 with the blocks on two orbital sets of different p shells: the
#            spectator weights of the form factors against HSO2's overlap factors.
#   ch2      CH2 1A1/3B1 CAS(6,6)/6-31G(d), three roots per block, NOSYM=2 on both routes;
#            PARMP=0 and PARMP=1 print, for their component, the elements of the PARMP=-2 run.
#   c2v      CH2 1A1 and 3B1 of CAS(4,4) in C2v with NOSYM=0: the components that symmetry forbids
#            are skipped (banner "ALL ... FORBIDDEN", no form factors).
#   ch2s     CH2 CAS(4,4) (NACT=4, predicted RECLEN 30): SAVDSK, SLOWFF, PHYSRC and a small memory
#            (with RECLEN above a physical record) give the matrix of the plain run; 1, 2 and 4
#            processes, static and dynamic balancing, give it too with the same FF counts.
#   ch8      CH2 CAS(6,8), bins longer than the sort buffers: whole-record flushes and PHYSRC.
#   save     ACTION=SAVE then ACTION=READ (kept DAFL30): the READ run passes the check, computes no
#            form factors and gives the same matrix; READ on another process count stops.
#   limits   11 active orbitals stop before the CI; EXETYP=CHECK prints the request list and the
#            memory report only; a time limit ends the pair loop and the spin-free diagonal is
#            diagonalised.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch hso2ff
# KORVID_KEEP_WORK=1 keeps the decks and outputs for a look.
[ "${KORVID_KEEP_WORK:-0}" = 1 ] && { echo "work directory $work"; trap - EXIT; }
export ROOT=$root
python3 - <<'PY'
import math, os, re, subprocess, sys

root = os.environ['ROOT']
RATIO = 5.8436567124430132 / 5.84375713555
failures = []

def fail(case, what):
    failures.append(case + ': ' + what)
    print('FAIL ' + case + ': ' + what)

def run(name, text, nproc=1, ok=True, env=None):
    with open(name + '.inp', 'w') as f:
        f.write(text)
    e = dict(os.environ)
    if env:
        e.update(env)
    p = subprocess.run([root + '/korvid-run', name + '.inp', str(nproc)], capture_output=True, text=True, env=e)
    with open(name + '.out', 'w') as f:
        f.write(p.stdout)
    if ok and p.returncode != 0:
        print(name + ': the run failed')
        print(p.stdout[-4000:])
        sys.exit(1)
    return p.stdout, p.returncode

NUM = re.compile(r'[-+]?\d\.\d{8}E[-+]\d\d')

def spnorb(name):
    """The punched spin-orbit matrix (complex, row-major) of run `name`."""
    lines = open(name + '.dat').read().split('\n')
    k = next(i for i, l in enumerate(lines) if l.startswith(' $SPNORB'))
    vals = []
    for l in lines[k + 1:]:
        if l.lstrip().startswith('$'):
            break
        vals += [float(x) for x in NUM.findall(l[5:])]
    n = int(round((len(vals) / 2) ** 0.5))
    assert 2 * n * n == len(vals), 'punched matrix of %d numbers' % len(vals)
    return n, [complex(vals[2 * i], vals[2 * i + 1]) for i in range(n * n)]

def same_matrix(case, ff, ref, scale=RATIO, tol=1e-7):
    n1, a = spnorb(ff)
    n2, b = spnorb(ref)
    if n1 != n2:
        fail(case, 'matrices of %d and %d rows' % (n1, n2))
        return
    big = max(abs(x) for i, x in enumerate(b) if i % (n2 + 1) != 0) or 1.0
    worst, at, diag = 0.0, 0, 0.0
    for i in range(n1 * n1):
        if i % (n1 + 1) == 0:
            # The spin-free energies, to the punched digits.
            diag = max(diag, abs(a[i] - b[i]) / (1e-8 * max(1.0, abs(b[i]))))
        elif abs(a[i] - b[i] * scale) > worst:
            worst, at = abs(a[i] - b[i] * scale), i
    print('%s: %d x %d matrix, largest element %.4f cm-1, largest difference %.2e at (%d, %d)'
          % (case, n1, n1, big, worst, at // n1 + 1, at % n1 + 1))
    if worst > tol * big or diag > 1.0:
        fail(case, 'the matrices differ by %.3e (largest element %.4f), diagonal %.2f' % (worst, big, diag))

def hso2_levels(out):
    lines = out.split('\n')
    k = next(i for i, l in enumerate(lines) if 'CI ENERGY LEVELS IN CM-1' in l)
    lv = []
    for l in lines[k + 1:]:
        f = l.split()
        if len(f) != 3:
            break
        lv.append(float(f[1]))
    return lv

def ff_levels(out, shifted=True):
    lines = out.split('\n')
    k = next(i for i, l in enumerate(lines) if 'SPIN-MIXED   CI   STATES (CM-1 UNIT)' in l)
    lv = []
    for l in lines[k + 1:]:
        f = l.split()
        if not f:
            break
        lv += [float(x) for x in f]
    return [x - lv[0] for x in lv] if shifted else lv

def same_levels(case, ff, ref):
    a, b = ff_levels(ff), hso2_levels(ref)
    if len(a) != len(b):
        fail(case, '%d and %d levels' % (len(a), len(b)))
        return a
    for x, y in zip(a, b):
        # 1e-4 of the splitting and the printed digits (3 and 4 decimals).
        if abs(x - y) > 1e-4 * abs(y) + 2e-3:
            fail(case, 'level %.3f against %.4f' % (x, y))
    return a

def couplings(out):
    rows = re.findall(r'^\s*(\d+ \(\s*\d+\) \| \d+ \(\s*\d+\) \|.*?\|.*?\|)\s+([\d.]+)\|', out, re.M)
    return [(re.sub(r'\s+', ' ', k), float(v)) for k, v in rows]

def ff_counts(out):
    return re.findall(r'^\s+(\d+) ([12])-PARTICLE ACTIVE ORBITAL FFS,', out, re.M)

# ---- one p electron on a proton (one primitive, a = 0.5), no core: the identity of the operator
# K = (alpha^2/2) ZEFF <r^-3>, <r^-3> = 8 sqrt2 a^1.5 / (3 sqrt pi), with this route's alpha^2/2;
# every off-diagonal element of the 2P matrix is K/2 in magnitude (levels -K and +K/2).
a = 0.5
half_k = 5.8436567124430132 * 8 * math.sqrt(2) * a ** 1.5 / (3 * math.sqrt(math.pi)) / 2
o = run('proton', open(root + '/tests/decks/soc_p_electron.inp').read().replace('OPERAT=HSO1', 'OPERAT=HSO2FF'))[0]
n, h = spnorb('proton')
big = sorted({round(abs(h[i]), 7) for i in range(n * n) if i % (n + 1) and abs(h[i]) > 1e-6})
print('proton: |elements| %s, K/2 = %.8f' % (big, half_k))
if len(big) != 1 or abs(big[0] - half_k) > 2e-8 or '           0 2-PARTICLE ACTIVE ORBITAL FFS,' not in o:
    fail('proton', 'the 2P elements are not K/2 = %.8f of the one-electron identity: %s' % (half_k, big))

# ---- C3+ and C2+ over one s and one p primitive --------------------------------------------
atom = '''%s
 $DATA
CARBON ION
C1
C 6.0 0.0 0.0 0.0
S 1
1 5.0 1.0
P 1
1 1.0 1.0

 $END
 $VEC1
 1  1 1.00000000E+00 0.00000000E+00 0.00000000E+00 0.00000000E+00
 2  1 0.00000000E+00 1.00000000E+00 0.00000000E+00 0.00000000E+00
 3  1 0.00000000E+00 0.00000000E+00 1.00000000E+00 0.00000000E+00
 4  1 0.00000000E+00 0.00000000E+00 0.00000000E+00 1.00000000E+00
 $END
'''
def atom_deck(op, charge, mult, transt, drts):
    return atom % ('\n'.join([
        ' $CONTRL SCFTYP=NONE CITYP=GUGA RUNTYP=TRANSITN UNITS=BOHR ICHARG=%d MULT=%d $END' % (charge, mult),
        ' $TRANST OPERAT=%s NFZC=1 NOCC=4 JZ=0' % op, '   ' + transt + ' $END'] + drts))

p_drt = [' $DRT1 GROUP=C1 FORS=.TRUE. NFZC=1 NDOC=0 NALP=1 NVAL=2 $END']
outs = {op: run('p_' + op, atom_deck(op, 3, 2, 'NUMCI=1 IROOTS(1)=3 NSTATE(1)=3', p_drt))[0] for op in ('HSO2', 'HSO2FF')}
same_matrix('p', 'p_HSO2FF', 'p_HSO2')
lv = same_levels('p', outs['HSO2FF'], outs['HSO2'])
if [c for c in ff_counts(outs['HSO2FF']) if c[1] == '2' and c[0] != '0'] or not ff_counts(outs['HSO2FF']):
    fail('p', 'two-particle form factors of one active electron: %s' % ff_counts(outs['HSO2FF']))

t_drt = [' $DRT1 GROUP=C1 FORS=.TRUE. NFZC=1 NDOC=0 NALP=2 NVAL=1 $END']
outs = {op: run('c3p_' + op, atom_deck(op, 2, 3, 'NUMCI=1 IROOTS(1)=3 NSTATE(1)=3', t_drt))[0] for op in ('HSO2', 'HSO2FF')}
same_matrix('c3p', 'c3p_HSO2FF', 'c3p_HSO2')
lv = same_levels('c3p', outs['HSO2FF'], outs['HSO2'])
if len(lv) == 9:
    e0, e1, e2 = lv[0], sum(lv[1:4]) / 3, sum(lv[4:9]) / 5
    print('c3p: J=0, 1, 2 at %.3f, %.3f, %.3f cm-1' % (e0, e1, e2))
    if abs((e2 - e1) / (e1 - e0) - 2.0) > 1e-3 or max(lv[1:4]) - min(lv[1:4]) > 2e-3 or max(lv[4:]) - min(lv[4:]) > 2e-3:
        fail('c3p', 'not the Lande pattern: %s' % lv)

st_drt = [' $DRT1 GROUP=C1 FORS=.TRUE. NFZC=1 NDOC=1 NALP=0 NVAL=2 $END',
          ' $DRT2 GROUP=C1 FORS=.TRUE. NFZC=1 NDOC=0 NALP=2 NVAL=1 $END']
outs = {op: run('c15_' + op, atom_deck(op, 2, 1, 'NUMCI=2 IROOTS(1)=6,3 NSTATE(1)=6,3', st_drt))[0]
        for op in ('HSO2', 'HSO2FF')}
same_matrix('c15', 'c15_HSO2FF', 'c15_HSO2')
lv = same_levels('c15', outs['HSO2FF'], outs['HSO2'])
ca, cb = couplings(outs['HSO2FF']), couplings(outs['HSO2'])
if len(ca) != len(cb) or not ca or any(x[0] != y[0] or abs(x[1] - y[1]) > 1e-4 * y[1] + 0.011 for x, y in zip(ca, cb)):
    fail('c15', 'coupling constants %s against %s' % (ca, cb))
n, h = spnorb('c15_HSO2FF')
trace = sum(h[i * (n + 1)].real for i in range(n))
raw = ff_levels(outs['HSO2FF'], shifted=False)
if len(raw) != 15 or abs(sum(raw) - trace) > 1e-2:
    fail('c15', 'the levels do not keep the trace: %.4f, trace %.4f' % (sum(raw), trace))
for i in range(n):
    for j in range(n):
        if abs(h[i * n + j] - h[j * n + i].conjugate()) > 1e-7:
            fail('c15', 'not Hermitian at %d, %d' % (i + 1, j + 1))
            break

# ---- two orbital sets: C3+ 2p and C2+ 2p2 over two p primitives (a = 1.0, b = 1.6) ------------
# Block 1 on set a (s, the a shell, the b shell orthogonalised to it), block 2 on set b (s, b, then
# a orthogonalised): the corresponding-orbital overlaps are 1 and S, so the spectator electron of
# C2+ weighs its form factors by S.
def vec(name, cols):
    out = [' $' + name]
    for j, c in enumerate(cols, 1):
        for k in range(0, len(c), 5):
            out.append('%2d%3d' % (j % 100, k // 5 + 1) + ''.join('%15.8E' % x for x in c[k:k + 5]))
    out.append(' $END')
    return '\n'.join(out) + '\n'
pa, pb = 1.0, 1.6
S = (2 * math.sqrt(pa * pb) / (pa + pb)) ** 2.5
rs = 1 / math.sqrt(1 - S * S)
def cols(p, q):
    out = [[1.0] + [0.0] * 6]
    for sh in (p, q):
        for d in range(3):
            v = [0.0] * 7
            v[1 + d], v[4 + d] = sh
            out.append(v)
    return out
two_sets = vec('VEC1', cols((1.0, 0.0), (-S * rs, rs))) + vec('VEC2', cols((0.0, 1.0), (rs, -S * rs)))
data2 = ''' $DATA
CARBON ION, ONE S AND TWO P PRIMITIVES
C1
C 6.0 0.0 0.0 0.0
S 1
1 5.0 1.0
P 1
1 %.1f 1.0
P 1
1 %.1f 1.0

 $END
''' % (pa, pb)
def sets_deck(op, charge, mult, roots, drts):
    return '\n'.join([
        ' $CONTRL SCFTYP=NONE CITYP=GUGA RUNTYP=TRANSITN UNITS=BOHR ICHARG=%d MULT=%d $END' % (charge, mult),
        ' $TRANST OPERAT=%s NFZC=1 NOCC=4 NUMCI=2 NUMVEC=2 IVEX(1)=1,2' % op,
        ' IROOTS(1)=%s NSTATE(1)=%s JZ=0 $END' % (roots, roots)] + drts) + '\n' + data2 + two_sets
d_drt = ' $DRT%d GROUP=C1 FORS=.TRUE. NFZC=1 NDOC=0 NALP=1 NVAL=2 $END'
for op in ('HSO2', 'HSO2FF'):
    run('cross_' + op, sets_deck(op, 3, 2, '3,3', [d_drt % 1, d_drt % 2]))
    run('order_' + op, sets_deck(op, 2, 1, '6,3', st_drt))
same_matrix('two sets, C3+', 'cross_HSO2FF', 'cross_HSO2')
same_matrix('two sets, C2+', 'order_HSO2FF', 'order_HSO2')

# ---- CH2 over RHF orbitals in 6-31G(d) -------------------------------------------------------
geom = ''' $DATA
CH2
C1
C 6.0 0.0 0.0 0.0
H 1.0 0.0 1.640 1.328
H 1.0 0.0 -1.640 1.328
 $END
'''
basis = ' $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 $END\n'
run('ch2rhf', ' $CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR $END\n' + basis + ' $SCF CONV=1.0E-9 $END\n' + geom)
dat = open('ch2rhf.dat').read().split('\n')
k = next(i for i, l in enumerate(dat) if l.startswith(' $VEC'))
m = next(i for i in range(k + 1, len(dat)) if dat[i].startswith(' $END'))
vec = ' $VEC1\n' + '\n'.join(dat[k + 1:m]) + '\n $END\n'

def ch2(op, transt, drts, extra='', contrl=''):
    return '\n'.join([' $CONTRL SCFTYP=NONE CITYP=GUGA RUNTYP=TRANSITN UNITS=BOHR MULT=1\n   %s $END' % contrl, basis.rstrip(),
                      ' $TRANST OPERAT=%s NUMCI=2 IROOTS(1)=3,3 NSTATE(1)=3,3' % op, '   ' + transt + ' $END']
                     + drts + ([extra] if extra else [])) + '\n' + geom + vec

cas6 = [' $DRT1 GROUP=C1 FORS=.TRUE. NFZC=1 NDOC=3 NVAL=3 $END',
        ' $DRT2 GROUP=C1 FORS=.TRUE. NFZC=1 NDOC=2 NALP=2 NVAL=2 $END']
outs = {op: run('ch2_' + op, ch2(op, 'NFZC=1 NOCC=7 NOSYM=2', cas6))[0] for op in ('HSO2', 'HSO2FF')}
# The HSO2 route screens determinants and integrals of its own: the larger active space agrees
# to a few 1e-6 of the largest element (ten times inside the 1e-4 asked of the levels).
same_matrix('ch2', 'ch2_HSO2FF', 'ch2_HSO2', tol=1e-5)
same_levels('ch2', outs['HSO2FF'], outs['HSO2'])
ca, cb = couplings(outs['HSO2FF']), couplings(outs['HSO2'])
if len(ca) != len(cb) or not ca or any(x[0] != y[0] or abs(x[1] - y[1]) > 1e-4 * y[1] + 0.011 for x, y in zip(ca, cb)):
    fail('ch2', 'coupling constants differ')

ELEM = re.compile(r'^ <.*\|HSO\|.*> =.*\[C\]$', re.M)
both = set(ELEM.findall(outs['HSO2FF']))
parts = set()
for parmp in (0, 1):
    o = run('ch2_p%d' % parmp, ch2('HSO2FF', 'NFZC=1 NOCC=7 NOSYM=2 PARMP=%d' % parmp, cas6))[0]
    lines = set(ELEM.findall(o))
    if not lines or not lines <= both:
        fail('ch2', 'PARMP=%d prints elements the PARMP=-2 run does not: %s' % (parmp, sorted(lines - both)[:3]))
    parts |= lines
if parts != both:
    fail('ch2', 'PARMP=0 and 1 together miss %d elements of the PARMP=-2 run' % len(both - parts))

# ---- CH2 in C2v, NOSYM=0: 1A1 and 3B1 blocks of CAS(4,4), the selection rules ---------------
c2v = ''' $DATA
CH2
CNV 2

C 6.0 0.0 0.0 0.0
H 1.0 0.0 1.640 1.328
 $END
'''
run('c2vrhf', ' $CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR $END\n' + basis + ' $SCF CONV=1.0E-9 $END\n' + c2v)
dat = open('c2vrhf.dat').read().split('\n')
k = next(i for i, l in enumerate(dat) if l.startswith(' $VEC'))
m = next(i for i in range(k + 1, len(dat)) if dat[i].startswith(' $END'))
c2vvec = ' $VEC1\n' + '\n'.join(dat[k + 1:m]) + '\n $END\n'
outs = {}
for op in ('HSO2', 'HSO2FF'):
    outs[op] = run('c2v_' + op, '\n'.join([
        ' $CONTRL SCFTYP=NONE CITYP=GUGA RUNTYP=TRANSITN UNITS=BOHR MULT=1 $END', basis.rstrip(),
        ' $TRANST OPERAT=%s NUMCI=2 IROOTS(1)=2,2 NSTATE(1)=2,2' % op, '   NFZC=2 NOCC=6 NOSYM=0 $END',
        ' $DRT1 GROUP=C2V FORS=.TRUE. NFZC=2 NDOC=2 NVAL=2 ISTSYM=1 $END',
        ' $DRT2 GROUP=C2V FORS=.TRUE. NFZC=2 NDOC=1 NALP=2 NVAL=1 ISTSYM=3 $END']) + '\n' + c2v + c2vvec)[0]
same_matrix('c2v', 'c2v_HSO2FF', 'c2v_HSO2')
same_levels('c2v', outs['HSO2FF'], outs['HSO2'])
o = outs['HSO2FF']
if o.count('ALL  MATRIX ELEMENTS ARE FORBIDDEN BY SYMMETRY') != 3 or o.count('SOME MATRIX ELEMENTS ARE ALLOWED') != 1 \
        or o.count('ALL NODES TOGETHER GENERATED AND SORTED') != 1:
    fail('c2v', 'the components forbidden by symmetry were not skipped (1A1-3B1 z and x/y, 3B1 with itself)')

# ---- CH2 CAS(4,4): the sort options, the processes, save and read ---------------------------
cas4 = [' $DRT1 GROUP=C1 FORS=.TRUE. NFZC=2 NDOC=2 NVAL=2 $END',
        ' $DRT2 GROUP=C1 FORS=.TRUE. NFZC=2 NDOC=1 NALP=2 NVAL=1 $END']
t4 = 'NFZC=2 NOCC=6 NOSYM=2'
plain = run('ch2s_plain', ch2('HSO2FF', t4, cas4))[0]
if 'THE MAXIMUM PREDICTED BUFFER SIZE IS      30' not in plain:
    fail('ch2s', 'the predicted RECLEN of NACT=4 is not 30')
counts = ff_counts(plain)
variants = [
    ('savdsk', t4 + ' SAVDSK=.TRUE.', '', 1, ['DOING THE SECOND FF CALCULATION...']),
    ('slowff', t4 + ' SLOWFF=.TRUE.', '', 1, []),
    ('physrc', t4 + ' PHYSRC=.TRUE.', '', 1, []),
    ('memory', t4 + ' RECLEN=4000', ' $SYSTEM MEMORY=500000 $END', 1,
     ['WARNING: BECAUSE OF INSUFFICENT MEMORY EXPECT EXCESSIVE I/O TRAFFIC.', 'OVERWRITING THE DEFAULT RECLEN BY   4000']),
    ('np2_static', t4 + ' MODPAR=2', '', 2, ['STATIC LOAD BALANCING CODE CORRECTED RECLEN TO']),
    ('np2_dynamic', t4 + ' MODPAR=3', '', 2, ['DYNAMIC LOAD BALANCING CODE CORRECTED RECLEN TO']),
    ('np4_static', t4 + ' MODPAR=2', '', 4, []),
    ('np4_dynamic', t4 + ' MODPAR=3', '', 4, []),
]
for name, transt, extra, nproc, texts in variants:
    o = run('ch2s_' + name, ch2('HSO2FF', transt, cas4, extra), nproc)[0]
    same_matrix('ch2s ' + name, 'ch2s_' + name, 'ch2s_plain', scale=1.0, tol=2e-8)
    for t in texts:
        if t not in o:
            fail('ch2s ' + name, 'no line "%s"' % t)
    # SAVDSK counts each pair twice (the pair of singlets, without form factors, once).
    if (set(ff_counts(o)) != set(counts)) if name == 'savdsk' else (ff_counts(o) != counts):
        fail('ch2s ' + name, 'FF counts %s against %s' % (ff_counts(o), counts))

# CAS(6,8): bins of up to 5180 words. With 20 million words the buffers hold 4096 (two physical
# records), so full buffers are flushed into the bins; with PHYSRC they are 4782 words long, and
# are appended to the records of the file as they are. The reference reads, appends and rewrites
# every record (SLOWFF) with the same memory (the CI converges along another path in another).
cas8 = [' $DRT1 GROUP=C1 FORS=.TRUE. NFZC=1 NDOC=3 NVAL=5 $END',
        ' $DRT2 GROUP=C1 FORS=.TRUE. NFZC=1 NDOC=2 NALP=2 NVAL=4 $END']
t8 = 'NFZC=1 NOCC=9 NOSYM=2'
mem = ' $SYSTEM MEMORY=20000000 $END'
run('ch8_plain', ch2('HSO2FF', t8 + ' SLOWFF=.TRUE.', cas8, mem))
for name, transt, texts in (('records', t8, ['THE SIZE OF THE SORTING BUFFERS IS      4096']),
                            ('physrc', t8 + ' PHYSRC=.TRUE.', ['THE SIZE OF THE SORTING BUFFERS IS      4782'])):
    o = run('ch8_' + name, ch2('HSO2FF', transt, cas8, mem))[0]
    same_matrix('ch8 ' + name, 'ch8_' + name, 'ch8_plain', scale=1.0, tol=2e-8)
    for t in texts:
        if t not in o:
            fail('ch8 ' + name, 'no line "%s"' % t)

scr = os.path.join(os.getcwd(), 'keep')
env = {'KORVID_SCRATCH': scr}
saved = run('ff', ch2('HSO2FF', t4 + ' ACTION=SAVE', cas4), env=env)[0]
os.rename('ff.dat', 'ff_save.dat')
again = run('ff', ch2('HSO2FF', t4 + ' ACTION=READ', cas4), env=env)[0]
os.rename('ff.dat', 'ff_read.dat')
if 'SAVED PARAMETERS PASS THE INTERNAL CHECK EXACTLY ON NODE  0' not in again:
    fail('save', 'no pass line in the READ run')
if 'ALL NODES TOGETHER GENERATED AND SORTED' in again or '* READ FFS FROM DISK' not in again:
    fail('save', 'the READ run computed form factors')
same_matrix('save', 'ff_save', 'ch2s_plain', scale=1.0, tol=2e-8)
same_matrix('read', 'ff_read', 'ch2s_plain', scale=1.0, tol=2e-8)
# Two processes, each with its own saved file.
env2 = {'KORVID_SCRATCH': os.path.join(os.getcwd(), 'keep2')}
run('ff2', ch2('HSO2FF', t4 + ' ACTION=SAVE MODPAR=3', cas4), nproc=2, env=env2)
os.rename('ff2.dat', 'ff2_save.dat')
again2 = run('ff2', ch2('HSO2FF', t4 + ' ACTION=READ MODPAR=3', cas4), nproc=2, env=env2)[0]
os.rename('ff2.dat', 'ff2_read.dat')
if 'SAVED PARAMETERS PASS THE INTERNAL CHECK EXACTLY ON NODE  0' not in again2 or \
        'ALL NODES TOGETHER GENERATED AND SORTED' in again2:
    fail('save', 'the two-process READ run did not read its saved form factors')
same_matrix('read, two processes', 'ff2_read', 'ch2s_plain', scale=1.0, tol=2e-8)
wrong, rc = run('ff', ch2('HSO2FF', t4 + ' ACTION=READ', cas4), nproc=2, ok=False, env=env)
if rc == 0 or 'SAVED PARAMETERS DO NOT MATCH THE CURRENT SETTINGS ON NODE' not in wrong or \
        'YOUR DA FILE CANNOT BE USED WITH YOUR CURRENT INPUT OR CPU.' not in wrong:
    fail('save', 'READ on two processes of a one-process file did not stop with the table')

# ---- limits and a check run -------------------------------------------------------------------
big = [' $DRT1 GROUP=C1 FORS=.TRUE. NFZC=1 NDOC=3 NVAL=8 $END',
       ' $DRT2 GROUP=C1 FORS=.TRUE. NFZC=1 NDOC=2 NALP=2 NVAL=7 $END']
o, rc = run('limits', ch2('HSO2FF', 'NFZC=1 NOCC=12', big), ok=False)
if rc == 0 or 'AT MOST 10 ACTIVE ORBITALS AND 65535 CSFS ARE ALLOWED FOR' not in o or 'HAVE GOT   11 ACTIVE' not in o \
        or 'DAVIDSON' in o.upper() and 'CONVERGED' in o:
    fail('limits', 'eleven active orbitals did not stop before the CI')
o = run('check', ch2('HSO2FF', t4, cas4, contrl='EXETYP=CHECK'))[0]
if 'YOU HAVE DEIGNED TO REQUEST TO:' not in o or 'WORDS/NODE ARE ABSOLUTELY REQUIRED' not in o or \
        'FORM FACTORS FOR S=' in o or 'ALL NODES TOGETHER' in o:
    fail('check', 'EXETYP=CHECK did more or less than the request list and the memory report')

# A time limit half way between the CPU time at the first component of the CAS(6,8) run and its
# end: the pair loop stops at a later component and the final phase still diagonalises.
ref = open('ch8_plain.out').read()
cpu = [float(x) for x in re.findall(r'TOTAL CPU TIME =\s*([\d.]+)', ref)]
first = ref.index('FORM FACTORS FOR S=')
before = [float(x) for x in re.findall(r'TOTAL CPU TIME =\s*([\d.]+)', ref[:first])]
limit = (before[-1] + cpu[-1]) / 2 / 60
o = run('time', ch2('HSO2FF', t8 + ' SLOWFF=.TRUE.', cas8, ' $SYSTEM MEMORY=20000000 TIMLIM=%.6f $END' % limit))[0]
nref, nrun = ref.count('FORM FACTORS FOR S='), o.count('FORM FACTORS FOR S=')
print('time: limit %.3f min, %d of %d components' % (limit, nrun, nref))
if 'RUNNYNG OUTE OF TYME.' not in o or not 0 < nrun < nref or 'FULL HAMILTONIAN MATRIX BUILT FROM' not in o \
        or 'SPIN-MIXED   CI   STATES' not in o:
    fail('time', 'the time limit did not end the pair loop and go on to the final phase')

sys.exit(1 if failures else 0)
PY
