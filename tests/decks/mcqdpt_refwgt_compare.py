#!/usr/bin/env python3
"""mcqdpt_refwgt_compare.py ROOT BUILD: the REFWGT analysis of MC-QDPT against the standard road
and against a sum over determinants, over the singlet CH2 CASSCF(2,2) decks.

Every case runs one deck twice, with REFWGT=.TRUE. (the weighted builders) and without it (the
standard builders), on one process, and checks:
- the MRMP2/MC-QDPT2 energies (and the ROT table with IROT=2) are those of the standard run to
  1e-9 (EDSHFT given with REFWGT is ignored: that case compares with the unshifted standard run);
- every printed partition matrix is a lower triangle, and INTERNAL + SEMI-INTERNAL + EXTERNAL is
  TOTAL element by element (to the printed digits), for the energy and for the overlap, also for
  the IROT tables (EXTERNAL (IROT) in place of EXTERNAL);
- the TOTAL energy diagonal is the second-order diagonal of the effective Hamiltonian minus the
  CAS-CI energy; with IROT=2, TOTAL (IROT) - TOTAL is the difference of the ROT and standard
  diagonals (one state: the two second-order energies);
- each printed reference weight is 100/(1 + the TOTAL overlap diagonal) (F4.1);
- the diagonal parts and the TOTAL overlaps against tests/decks/mcqdpt_detsum.py, the sum over
  determinants written from the zeroth-order Hamiltonian over psi4 1.3.2's CASSCF orbitals and
  integrals: its REF CH2 ... PARTS lines split H2(a,a) and <a1|a1> by the number of electrons the
  intermediate determinant holds in external orbitals (INTERNAL 0, SEMI-INTERNAL 1, EXTERNAL 2),
  its OVERLAP lines give <a1|a1>; within 1e-9 plus the printed digits (1P,E13.6).
"""
import os
import re
import subprocess
import sys
import tempfile

root, build = sys.argv[1], sys.argv[2]
decks = os.path.join(root, 'tests', 'decks')

# name | deck | $MCQDPT options of the weighted run | those of the standard run | reference:
# per state (energy parts I S E, overlap parts I S E) or (None, total overlap), from
# mcqdpt_detsum.py (the case named in the comment) | optionally off-diagonal elements (energy 0 or
# overlap 1, table, row, column, value): element (2,1) of the energy takes the denominators of
# state 1, H2(1,2) of the sum over determinants.
CASES = [
    # REF CH2 MRMP2-IROT0
    ('one', 'mcqdpt_ch2_orbitals', 'IFORB=1 REFWGT=.TRUE.', 'IFORB=1',
     [((-5.8475175078e-04, -6.5292493020e-03, -7.7908791622e-02),
       (3.1899876913e-04, 2.0292303694e-03, 2.6178601020e-02))]),
    # REF CH2 MRMP2-IROT0 and, for the IROT tables, MRMP2-IROT1
    ('irot2', 'mcqdpt_ch2_irot2', 'IFORB=1 IROT=2 REFWGT=.TRUE.', 'IFORB=1 IROT=2',
     [((-5.8475175078e-04, -6.5292493020e-03, -7.7908791622e-02),
       (3.1899876913e-04, 2.0292303694e-03, 2.6178601020e-02))]),
    # REF CH2 MRMP2-IROT1: the pair excitations out of two doubly occupied orbitals without the
    # CSF energy difference in their denominators
    ('irot1', 'mcqdpt_ch2_irot1', None, None,
     [((-5.8475175078e-04, -6.5292493020e-03, -7.7676532395e-02),
       (3.1899876913e-04, 2.0292303694e-03, 2.5934584430e-02))]),
    # REF CH2 MRMP2-1B1: the open-shell singlet, one CSF
    ('b1', 'mcqdpt_ch2_casci_b1', 'ISTSYM=3 MDI=1 REFWGT=.TRUE.', 'ISTSYM=3 MDI=1',
     [((-1.0102098376e-01, -1.3806608650e-01, -8.4939223356e-02),
       (2.0178212203e-01, 8.8476032482e-02, 3.0262106238e-02))]),
    # REF CH2 QDPT2-W11
    ('qdpt', 'mcqdpt_ch2_qdpt_rot', 'KSTATE(1)=1,1 IROT=2 REFWGT=.TRUE.', 'KSTATE(1)=1,1 IROT=2',
     [((-7.7757732138e-04, -7.3081127289e-03, -8.0951742876e-02),
       (5.6881963498e-04, 2.5672520021e-03, 2.8728445400e-02)),
      ((-1.3013065964e-01, -1.6489623767e-01, -9.9927075473e-02),
       (2.4946939219e-01, 2.9330115432e-01, 3.7706759708e-02))],
     # H2 and OVERLAP of QDPT2-W11 and of QDPT2-W11-IROT1
     [(0, 'TOTAL', 2, 1, -9.9489505682e-03), (1, 'TOTAL', 2, 1, 6.4049325881e-03),
      (0, 'TOTAL (IROT)', 2, 1, -8.7163272527e-03), (1, 'TOTAL (IROT)', 2, 1, 5.3128680732e-03),
      (0, 'TOTAL (IROT)', 2, 2, -3.9489145073e-01), (1, 'TOTAL (IROT)', 1, 1, 3.1815565365e-02)]),
    # REF CH2 MRMP2-THRWGT0.05: the dropped CSF's correction is INTERNAL
    ('iselct', 'mcqdpt_ch2_iselct_drop', 'IFORB=1 ISELCT=1 THRWGT=0.05 REFWGT=.TRUE.', 'IFORB=1 ISELCT=1 THRWGT=0.05',
     [((-1.0705620624e-02, -1.0392787811e-02, -7.9516878641e-02),
       (7.6043802375e-03, 3.4443965208e-03, 2.6186567005e-02))]),
    # REF CH2 MRMP2-NOEXT: no external orbital
    ('noext', 'mcqdpt_ch2_noext', 'IFORB=1 NMOFZV=14 REFWGT=.TRUE.', 'IFORB=1 NMOFZV=14',
     [((-5.8475175078e-04, 0.0, 0.0), (3.1899876913e-04, 0.0, 0.0))]),
    # REF CH2 MRMP2-NODOC: no doubly occupied orbital (the frozen ones do not count)
    ('nodoc', 'mcqdpt_ch2_nodoc', None, None, [(None, 4.2256789717e-03)]),
    # REF CH2 MRMP2-NOFZC: no frozen core
    ('nofzc', 'mcqdpt_ch2_nofzc', None, None, [(None, 2.8717759076e-02)]),
    # REF WATER CAS44: four active orbitals in three representations (the three-body terms and their
    # parts over more than two active orbitals)
    ('water44', 'mcqdpt_water_cas44', None, None,
     [((-1.0991282687e-02, -6.0483899057e-02, -9.5069132236e-02),
       (3.1669523351e-03, 1.6318626351e-02, 2.2058143163e-02))]),
    # REF CH2 MRMP2-IROT0: the shift is ignored
    ('edshft', 'mcqdpt_ch2_edshft', 'IFORB=1 EDSHFT(1)=0.02 REFWGT=.TRUE.', 'IFORB=1',
     [((-5.8475175078e-04, -6.5292493020e-03, -7.7908791622e-02),
       (3.1899876913e-04, 2.0292303694e-03, 2.6178601020e-02))]),
]

NUM = r'-?\d\.\d{6}E[+-]\d\d'
failures = []


def fail(case, msg):
    failures.append('%s: %s' % (case, msg))


def run(work, name, deck, options):
    text = open(os.path.join(decks, deck + '.inp')).read()
    card = re.search(r'^ \$MCQDPT (.*?) ?\$END$', text, re.M)
    if card:
        text = text[:card.start(1)] + options + ' ' + text[card.end(1):].lstrip(' ')
    elif options:
        # a deck without the group: the group after $MRMP
        mrmp = re.search(r'^ \$MRMP .*$', text, re.M)
        text = text[:mrmp.end()] + '\n $MCQDPT ' + options + ' $END' + text[mrmp.end():]
    inp = os.path.join(work, name + '.inp')
    with open(inp, 'w') as f:
        f.write(text)
    env = dict(os.environ, KORVID_NO_BUILD='1', KORVID_BUILD=build)
    p = subprocess.run([os.path.join(root, 'korvid-run'), inp, '1'], cwd=work, env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, universal_newlines=True)
    return p.returncode, p.stdout.split('\n')


def matrix(lines, start):
    """The matrix printed under lines[start] (a title): rows of the column blocks, by row number."""
    rows, k = {}, start + 1
    while k < len(lines):
        l = lines[k]
        if re.fullmatch(r'\s+(\d+\s*)+', l):
            k += 1
            continue
        m = re.match(r'^\s*(\d+) ', l)
        if not m or not re.search(NUM, l):
            break
        rows.setdefault(int(m.group(1)), []).extend(float(x) for x in re.findall(NUM, l[6:]))
        k += 1
    return rows


def section(lines, head, stop):
    """Title -> matrix of the partition section starting at head."""
    i = lines.index(head)
    out = {}
    for k in range(i + 1, len(lines)):
        t = lines[k].strip()
        if lines[k] == stop:
            break
        if t in ('INTERNAL', 'SEMI-INTERNAL', 'EXTERNAL', 'TOTAL', 'EXTERNAL (IROT)', 'TOTAL (IROT)') and t not in out:
            out[t] = matrix(lines, k)
    return out


def weights(lines, title):
    k = lines.index(' ' + title)
    return [float(x) for x in re.findall(r'(\d+\.\d) %', lines[k + 3])]


def energies(lines):
    e = [(float(a), float(b)) for a, b in re.findall(r'E\(MCSCF\)=\s*(\S+)\s+E\(MP2\)=\s*(\S+)', '\n'.join(lines))]
    diag = [float(x) for x in re.findall(r'E\(MRMP2\)=\s*(\S+)', '\n'.join(lines))]
    rot = []
    if ' *** MC-QDPT2 ENERGIES (ROT) ***' in lines:
        k = lines.index(' *** MC-QDPT2 ENERGIES (ROT) ***') + 3
        while re.match(r'^\s+\d+\s+-', lines[k]):
            rot.append([float(x) for x in lines[k].split()[1:]])
            k += 1
    return e, diag, rot


def near(a, b, tol):
    return abs(a - b) <= tol


def check(name, deck, wopt, sopt, ref, work, pairs=()):
    if wopt is None:
        text = open(os.path.join(decks, deck + '.inp')).read()
        card = re.search(r'^ \$MCQDPT (.*?) ?\$END$', text, re.M)
        opts = card.group(1) if card else ''
        wopt, sopt = (opts + ' REFWGT=.TRUE.').strip(), opts
    rw, w = run(work, name + '_w', deck, wopt)
    rs, s = run(work, name + '_s', deck, sopt)
    if rw != 0 or rs != 0:
        fail(name, 'exit status %d (weighted), %d (standard)' % (rw, rs))
        print('\n'.join(w[-30:]))
        return
    ew, dw, rotw = energies(w)
    es, ds, rots = energies(s)
    if len(ew) != len(ref) or len(es) != len(ew):
        fail(name, 'energy tables of %d and %d states, %d expected' % (len(ew), len(es), len(ref)))
        return
    for a, b in zip(ew + [tuple(r) for r in rotw], es + [tuple(r) for r in rots]):
        if not all(near(x, y, 1e-9) for x, y in zip(a, b)):
            fail(name, 'energies %s (weighted) and %s (standard)' % (a, b))
    if len(rotw) != len(rots):
        fail(name, 'ROT tables of %d and %d states' % (len(rotw), len(rots)))
    n = len(ref)
    irot = ' TOTAL (IROT)' in w
    for head, stop, kind in ((' *** ENERGY PARTITIONING ***', ' *** ENERGY PARTITIONING (ANALYSIS) ***', 0),
                             (' *** WAVEFUNCTION OVERLAP ***', ' *** WAVEFUNCTION OVERLAP (ANALYSIS) ***', 1)):
        tabs = section(w, head, stop)
        want = ['INTERNAL', 'SEMI-INTERNAL', 'EXTERNAL', 'TOTAL'] + (['EXTERNAL (IROT)', 'TOTAL (IROT)'] if irot else [])
        if sorted(tabs) != sorted(want):
            fail(name, '%s: tables %s' % (head.strip(), sorted(tabs)))
            continue
        for t, m in tabs.items():
            if sorted(m) != list(range(1, n + 1)) or any(len(m[r]) != r for r in m):
                fail(name, '%s %s is not a lower triangle of order %d: %s' % (head.strip(), t, n, m))
                return
        for ext, tot in (('EXTERNAL', 'TOTAL'),) + ((('EXTERNAL (IROT)', 'TOTAL (IROT)'),) if irot else ()):
            for r in range(1, n + 1):
                for c in range(r):
                    parts = [tabs['INTERNAL'][r][c], tabs['SEMI-INTERNAL'][r][c], tabs[ext][r][c]]
                    t = tabs[tot][r][c]
                    if not near(sum(parts), t, 6e-7 * (sum(map(abs, parts)) + abs(t)) + 1e-12):
                        fail(name, '%s (%d,%d): parts %s do not sum to %s %g' % (head.strip(), r, c + 1, parts, tot, t))
        for k, t, r, c, x in pairs:
            if k == kind and not near(tabs[t][r][c - 1], x, 1e-9 + 5e-7 * abs(x)):
                fail(name, '%s %s (%d,%d): %.7e, sum over determinants %.10e' % (head.strip(), t, r, c, tabs[t][r][c - 1], x))
        for st in range(n):
            got = [tabs[t][st + 1][st] for t in ('INTERNAL', 'SEMI-INTERNAL', 'EXTERNAL')]
            exp = ref[st][kind] if ref[st][0] is not None else None
            if exp is not None:
                for g, x, t in zip(got, exp, ('INTERNAL', 'SEMI-INTERNAL', 'EXTERNAL')):
                    if not near(g, x, 1e-9 + 5e-7 * abs(x)):
                        fail(name, '%s %s of state %d: %.7e, sum over determinants %.10e' % (head.strip(), t, st + 1, g, x))
            if kind == 1 and ref[st][0] is None:
                x = ref[st][1]
                if not near(tabs['TOTAL'][st + 1][st], x, 1e-9 + 5e-7 * x):
                    fail(name, 'TOTAL overlap of state %d: %.7e, sum over determinants %.10e' %
                         (st + 1, tabs['TOTAL'][st + 1][st], x))
            if kind == 0:
                # the second-order diagonal of the effective Hamiltonian minus the CAS-CI energy
                d = dw[st] - ew[st][0]
                if not near(tabs['TOTAL'][st + 1][st], d, 5e-7 * abs(d) + 2e-10):
                    fail(name, 'TOTAL energy of state %d: %.7e, E(MRMP2) - E(MCSCF) %.10e' %
                         (st + 1, tabs['TOTAL'][st + 1][st], d))
                if irot:
                    dt = tabs['TOTAL (IROT)'][st + 1][st] - tabs['TOTAL'][st + 1][st]
                    if n == 1:
                        de, tol = rotw[0][1] - ew[0][1], 5e-7 * (abs(tabs['TOTAL'][1][0]) * 2) + 2e-10
                    else:
                        h = matrix(w, w.index(' *** EFFECTIVE HAMILTONIAN (AT SECOND ORDER) ***'))
                        hr = matrix(w, w.index(' *** EFFECTIVE HAMILTONIAN (0-2) (ROT) ***'))
                        de, tol = hr[st + 1][st] - h[st + 1][st], 1.1e-5
                    if not near(dt, de, tol):
                        fail(name, 'TOTAL (IROT) - TOTAL of state %d: %.7e, the diagonals differ by %.7e' %
                             (st + 1, dt, de))
            else:
                for title, tot in (('REFERENCE WEIGHT', 'TOTAL'),) + ((('REFERENCE WEIGHT (IROT)', 'TOTAL (IROT)'),)
                                                                      if irot else ()):
                    wt = weights(w, title)
                    x = 100 / (1 + tabs[tot][st + 1][st])
                    if len(wt) != n or not near(wt[st], x, 0.05 + 1e-9):
                        fail(name, '%s of state %d: %s printed, 100/(1 + overlap) = %.4f' % (title, st + 1, wt, x))


with tempfile.TemporaryDirectory(prefix='korvid-refwgt.') as work:
    for case in CASES:
        check(*case[:5], work, *case[5:])
for f in failures:
    print(f)
print('%s: %d case(s) failed' % (sys.argv[0], len(set(f.split(':')[0] for f in failures))) if failures else 'all cases agree')
sys.exit(1 if failures else 0)
