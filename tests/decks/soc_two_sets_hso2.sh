#!/usr/bin/env bash
# soc_two_sets_hso2.sh ROOT BUILD: the two-electron operators (HSO2, HSO2P) over two orbital sets
# (NUMVEC=2), checked against runs on one set. No Debian program computes spin-orbit CI.
#   same   C2+ 1s2 2p2, a singlet block (1D, 1S) on $VEC1 and a triplet block (3P) on $VEC2,
#          $VEC2 the orbitals of $VEC1 with 2px and 2py rotated by 0.4 rad. The CAS states do
#          not change under the rotation, so the fifteen levels (relative and absolute) equal
#          those of the run on one set, digit for digit, for HSO1, HSO2 and HSO2P.
#   cross  C3+ 1s2 2p over the frozen 1s (s primitive 5.0) in two p primitives (a = 1.0,
#          b = 1.6): block 1 holds the a shell ($VEC1: a, then b Schmidt-orthogonalised), block 2
#          the b shell ($VEC2: b, then a). With one active electron the two-electron terms are the
#          mean field of the core, a one-electron operator O, so with K_xy = <p_x|O|p_y> over the
#          normalised primitives the levels on each eigenspace of L.s (m = -1 twice, +1/2 four
#          times) are those of [[Ea + K_aa m, K_ab m], [K_ab m, Eb + K_bb m]]. K_aa, K_bb come from
#          one-set runs on a and on b (the 2P spread is 3K/2); K_ab from a one-set run on
#          phi = (a + b)/sqrt(2 + 2S): K_phi = (K_aa + 2 K_ab + K_bb)/(2 + 2S). HSO2 and HSO2P
#          give the same levels (no second active electron). The corresponding-orbital overlap
#          is S = (2 sqrt(ab)/(a+b))^2.5 three times.
#   order  C2+ 2p2, the singlet block on the a shell, the triplet on the b shell: the J groups
#          stay, and naming the sets the other way (IVEX(1)=2,1) keeps the levels.
#   swap   two 3P blocks, a shell and b shell: exchanging bra and ket of the coupling keeps the
#          levels (Hermitian matrix); four processes (distributed files) give them as well.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch so2sets
export ROOT=$root
python3 - <<'PY'
import math, os, re, subprocess, sys

root = os.environ['ROOT']

def vec(name, cols):
    """A $VEC group of the columns (lists of coefficients), five a card."""
    out = [' $' + name]
    for j, c in enumerate(cols, 1):
        for k in range(0, len(c), 5):
            out.append('%2d%3d' % (j % 100, k // 5 + 1) + ''.join('%15.8E' % x for x in c[k:k + 5]))
    out.append(' $END')
    return '\n'.join(out) + '\n'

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
    start = next(k for k, l in enumerate(lines) if 'CI ENERGY LEVELS IN CM-1' in l)
    lv = []
    for l in lines[start + 1:]:
        f = l.split()
        if len(f) != 3:
            break
        lv.append((float(f[1]), float(f[2])))
    return lv

def energies(out):
    return [float(m.group(1)) for l in out.split('\n')
            for m in [re.match(r'\s*STATE #\s+\d+\s+ENERGY =\s+(\S+)', l)] if m]

def overlaps(out):
    lines = out.split('\n')
    k = max(k for k, l in enumerate(lines) if 'THE CORRESPONDING ORBITAL OVERLAPS ARE' in l)
    return [float(x) for x in lines[k + 1].split()]

failed = False
def check(ok, what):
    global failed
    print(('ok    ' if ok else 'FAIL  ') + what)
    failed = failed or not ok

# same: C2+ singlet and triplet blocks, one set against two equivalent sets.
base = open(root + '/tests/decks/soc_c2plus_3p.inp').read()
base = base.replace('MULT=3', 'MULT=1')
base = base.replace('NUMCI=1 IROOTS(1)=3 NSTATE(1)=3', 'NUMCI=2 IROOTS(1)=6,3 NSTATE(1)=6,3')
base = base.replace(' JZ=0 $END', '\n JZ=0 $END')
base = re.sub(r' \$DRT1 .*\n', ' $DRT1 GROUP=C1 FORS=.TRUE. NFZC=1 NDOC=1 NALP=0 NVAL=2 $END\n'
              ' $DRT2 GROUP=C1 FORS=.TRUE. NFZC=1 NDOC=0 NALP=2 NVAL=1 $END\n', base)
c, s = math.cos(0.4), math.sin(0.4)
rot = vec('VEC2', [[1, 0, 0, 0], [0, c, s, 0], [0, -s, c, 0], [0, 0, 0, 1]])
for op in ('HSO1', 'HSO2', 'HSO2P'):
    deck = base.replace('OPERAT=HSO1', 'OPERAT=' + op)
    one = run('same1_' + op, deck)
    two = run('same2_' + op, deck.replace(' JZ=0 $END', ' NUMVEC=2 IVEX(1)=1,2 JZ=0 $END') + rot)
    l1, l2 = levels(one), levels(two)
    check('ABANDONING' not in two and len(l1) == 15 and l1 == l2,
          'same %s: two sets keep the %d levels of one set' % (op, len(l1)))

# cross: one p electron over the 1s core, two different p shells.
a, b = 1.0, 1.6
S = (2 * math.sqrt(a * b) / (a + b)) ** 2.5
r = 1 / math.sqrt(1 - S * S)
def cols(p, q):
    """s, then three p orbitals of shell p, then those of shell q orthogonalised to p; shell
    coefficients by direction, p and q as (coefficient of a, coefficient of b)."""
    out = [[1.0] + [0.0] * 6]
    for sh in (p, q):
        for d in range(3):
            v = [0.0] * 7
            v[1 + d], v[4 + d] = sh
            out.append(v)
    return out
orth_b = ((-S * r, r))        # b orthogonalised to a
orth_a = ((r, -S * r))        # a orthogonalised to b
n_plus, n_minus = 1 / math.sqrt(2 + 2 * S), 1 / math.sqrt(2 - 2 * S)
sets = {'a': cols((1.0, 0.0), orth_b), 'b': cols((0.0, 1.0), orth_a),
        'phi': cols((n_plus, n_plus), (n_minus, -n_minus))}
head = ''' $CONTRL SCFTYP=NONE CITYP=GUGA RUNTYP=TRANSITN UNITS=BOHR ICHARG=3 MULT=2 $END
 $TRANST OPERAT=%s NFZC=1 NOCC=4 NUMCI=%d %s
 IROOTS(1)=%s NSTATE(1)=%s JZ=0 $END
'''
drt = ' $DRT%d GROUP=C1 FORS=.TRUE. NFZC=1 NDOC=0 NALP=1 NVAL=2 $END\n'
data = ''' $DATA
C3+ 1S2 2P, ONE S AND TWO P PRIMITIVES
C1
C 6.0 0.0 0.0 0.0
S 1
1 5.0 1.0
P 1
1 %.1f 1.0
P 1
1 %.1f 1.0

 $END
''' % (a, b)
# The spin-orbit matrix converts the state energies with 1 hartree = 219478.36857 cm-1.
cm = 219478.36857
for op in ('HSO2', 'HSO2P'):
    K = {}
    for name, cs in sets.items():
        lv = levels(run('cross1_%s_%s' % (op, name),
                        head % (op, 1, '', '3', '3') + drt % 1 + data + vec('VEC1', cs)))
        K[name] = (lv[2][0] - lv[0][0]) / 1.5 if len(lv) == 6 else float('nan')
    kab = ((2 + 2 * S) * K['phi'] - K['a'] - K['b']) / 2
    out = run('cross2_' + op, head % (op, 2, 'NUMVEC=2 IVEX(1)=1,2', '3,3', '3,3') + drt % 1 + drt % 2 +
              data + vec('VEC1', sets['a']) + vec('VEC2', sets['b']))
    e = energies(out)
    ea, eb = e[0] * cm, e[3] * cm
    want = []
    for m, deg in ((-1.0, 2), (0.5, 4)):
        p, q, o = ea + K['a'] * m, eb + K['b'] * m, kab * m
        mid, half = (p + q) / 2, math.sqrt(((p - q) / 2) ** 2 + o * o)
        want += [mid - half] * deg + [mid + half] * deg
    want.sort()
    want = [w - want[0] for w in want]
    got = [x for x, _ in levels(out)]
    ov = overlaps(out)
    print('%s: K_aa %.4f K_bb %.4f K_ab %.4f cm-1; levels %s, predicted %s' %
          (op, K['a'], K['b'], kab, got, ['%.4f' % w for w in want]))
    check(len(ov) == 4 and abs(ov[0] - 1) < 1e-9 and all(abs(x - S) < 1e-9 for x in ov[1:]),
          'cross %s: corresponding-orbital overlaps 1 and S = %.10f' % (op, S))
    check(len(got) == 12 and all(abs(x - y) < 2e-3 for x, y in zip(got, want)),
          'cross %s: the two-set levels follow from the one-set K_aa, K_bb, K_ab' % op)

# order: C2+ 1s2 2p2 over the same two sets, a singlet block (1D, 1S) on the a shell and a
# triplet block (3P) on the b shell; the active-active integrals couple the sets. Both shells
# are spherical, so the levels keep the J groups (3P0, 3P1, 3P2, 1D2, 1S0: 1, 3, 5, 5 and 1
# states; the 1D of the a shell lies lowest here). Naming the sets the other way ($VEC1 the b
# shell, IVEX(1)=2,1: the bra of the coupling on set 2, the ket on set 1) gives the same levels.
singlet = ' $DRT1 GROUP=C1 FORS=.TRUE. NFZC=1 NDOC=1 NALP=0 NVAL=2 $END\n'
triplet = ' $DRT2 GROUP=C1 FORS=.TRUE. NFZC=1 NDOC=0 NALP=2 NVAL=1 $END\n'
data2 = data.replace('C3+ 1S2 2P,', 'C2+ 1S2 2P2,')
for op in ('HSO2', 'HSO2P'):
    h = head.replace('ICHARG=3 MULT=2', 'ICHARG=2 MULT=1')
    x = run('order1_' + op, h % (op, 2, 'NUMVEC=2 IVEX(1)=1,2', '6,3', '6,3') + singlet + triplet +
            data2 + vec('VEC1', sets['a']) + vec('VEC2', sets['b']))
    y = run('order2_' + op, h % (op, 2, 'NUMVEC=2 IVEX(1)=2,1', '6,3', '6,3') + singlet + triplet +
            data2 + vec('VEC1', sets['b']) + vec('VEC2', sets['a']))
    lx, ly = levels(x), levels(y)
    groups = []
    for rel, _ in lx:
        if groups and abs(rel - groups[-1][0]) < 1e-3:
            groups[-1][1] += 1
        else:
            groups.append([rel, 1])
    print('%s: levels %s' % (op, [v for v, _ in lx]))
    check(sorted(g[1] for g in groups) == [1, 1, 3, 5, 5], 'order %s: J groups of sizes 1, 1, 3, 5, 5' % op)
    check(len(lx) == 15 and len(ly) == 15 and all(abs(u[0] - v[0]) <= 2e-4 and abs(u[1] - v[1]) <= 2e-10
                                                  for u, v in zip(lx, ly)),
          'order %s: the sets named the other way give the same levels' % op)

# swap: two triplet blocks of C2+ 2p2, 3P on the a shell and 3P on the b shell, the integrals
# over the bra set on the first and third index and over the ket set on the second and fourth.
# Putting the b block first turns the coupling <3P_a|H|3P_b> into <3P_b|H|3P_a>; the matrix is
# Hermitian, so the eighteen levels stay (groups of J = 0, 1, 2 twice: 1, 1, 3, 3, 5, 5).
t1 = ' $DRT1 GROUP=C1 FORS=.TRUE. NFZC=1 NDOC=0 NALP=2 NVAL=1 $END\n'
for op in ('HSO2', 'HSO2P'):
    h = head.replace('ICHARG=3 MULT=2', 'ICHARG=2 MULT=3')
    out = [run('swap%d_%s' % (k, op), h % (op, 2, 'NUMVEC=2 IVEX(1)=1,2', '3,3', '3,3') + t1 + t1.replace('DRT1', 'DRT2') +
               data2 + vec('VEC1', sets[first]) + vec('VEC2', sets[second]))
           for k, (first, second) in enumerate((('a', 'b'), ('b', 'a')))]
    lx, ly = levels(out[0]), levels(out[1])
    groups = []
    for rel, _ in lx:
        if groups and abs(rel - groups[-1][0]) < 1e-3:
            groups[-1][1] += 1
        else:
            groups.append([rel, 1])
    print('%s: levels %s and %s' % (op, [v for v, _ in lx], [v for v, _ in ly]))
    if op == 'HSO2':
        l4 = levels(run('swap4_' + op, open('swap0_%s.inp' % op).read(), 4))
        check(l4 == lx, 'swap %s: four processes give the levels of one' % op)
    check(sorted(g[1] for g in groups) == [1, 1, 3, 3, 5, 5], 'swap %s: J groups of sizes 1, 1, 3, 3, 5, 5' % op)
    check(len(lx) == 18 and len(ly) == 18 and all(abs(u[0] - v[0]) <= 2e-4 and abs(u[1] - v[1]) <= 2e-10
                                                  for u, v in zip(lx, ly)),
          'swap %s: bra and ket exchanged give the same levels' % op)
sys.exit(1 if failed else 0)
PY
