#!/usr/bin/env python3
# transitn_moments.py ROOT BUILD: the moment tables of the water CAS-CI(4,4) transition run
# (transitn_water_cas44.inp) against psi4 (transitn_psi4.py: psi4 1.3.2 detci opdm/tdm contracted
# with psi4's dipole and nabla integrals), and the relations every printed pair must obey. Runs
# the deck on 1 and 4 processes, which must print the same tables, and the two-set deck
# (transitn_water_cas44_two_sets.inp: block 2 on orbitals rotated inside the active space), whose
# moments between the blocks are those of the one-set run, and the debug run whose AO transition
# densities give back the moments.
import math, os, re, subprocess, sys, tempfile

root, build = sys.argv[1], sys.argv[2]
deck = os.path.join(root, 'tests', 'decks', 'transitn_water_cas44.inp')
# psi4: energies, state dipoles (e*bohr), |mu| (e*bohr) and |v| (e/bohr) of the pairs (1,j).
energies = [-75.985228017698, -75.628756231322, -75.550572844237, -75.541053769128]
dipoles = {1: (0.0, 0.0, 1.0210440572), 2: (0.0, 0.0, -0.2822098660), 3: (0.0, 0.0, -0.1988330625),
           4: (0.0, 0.0, -0.3700534908)}
pairs = {(1, 2): (0.2635752814, 0.1356305275), (1, 3): (0.0, 0.0), (1, 4): (0.7279849228, 0.3443153894)}
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def run(nproc, work, deck=deck, job_name='transitn_water_cas44'):
    env = dict(os.environ, KORVID_NO_BUILD='1', KORVID_BUILD=build, KORVID_SCRATCH=os.path.join(work, 'scr%d' % nproc))
    job = os.path.join(work, '%s_np%d' % (job_name, nproc))
    os.makedirs(job)
    out = subprocess.run([os.path.join(root, 'korvid-run'), deck, str(nproc)], cwd=job, env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    check(out.returncode == 0, 'np%d: status %d' % (nproc, out.returncode))
    punch = open(os.path.join(job, job_name + '.dat')).read()
    return out.stdout, punch


def tables(text):
    """The pairs of each form: (i, j, e_i, e_j, components, norm, f)."""
    length = text[text.index('---- LENGTH FORM ----'):text.index('---- VELOCITY FORM ----')]
    velocity = text[text.index('---- VELOCITY FORM ----'):]
    num = r'(-?\d+\.\d+)'
    res = []
    for part, pat in ((length, r'TRANSITION DIPOLE =\s+' + r'\s+'.join([num] * 4) + r' E\*BOHR'),
                      (velocity, r'DIPOLE VELOCITY <D/DQ> =\s*' + r'\s*'.join([num] * 4) + r' E/BOHR')):
        rows = []
        for blk in part.split(' CI STATE NUMBER=')[1:]:
            i, j = map(int, blk.split()[:2])
            e = re.search(r'STATE ENERGIES\s+' + num + r'\s+' + num, blk)
            m = re.search(pat, blk)
            f = re.search(r'OSCILLATOR STRENGTH (?:=|IS)\s+' + num, blk)
            rows.append((i, j, float(e.group(1)), float(e.group(2)), [float(m.group(k)) for k in (1, 2, 3)],
                         float(m.group(4)), float(f.group(1)) if f else None))
        res.append(rows)
    return res


with tempfile.TemporaryDirectory() as work:
    out1, punch1 = run(1, work)
    out4, punch4 = run(4, work)
    length, velocity = tables(out1)
    check([(r[0], r[1]) for r in length] == [(i, j) for i in range(1, 5) for j in range(i, 5)], 'length pair order')
    check([(r[0], r[1]) for r in velocity] == [(i, j) for i in range(1, 5) for j in range(i + 1, 5)],
          'velocity pair order')
    check(out1.count('THE NEXT PAIR ARE THE SAME STATE, SO THIS IS AN EXPECTATION VALUE,') == 4, 'four SAME STATE notes')
    for i, j, ei, ej, mu, norm, f in length:
        check(abs(ei - energies[i - 1]) < 1e-8 and abs(ej - energies[j - 1]) < 1e-8, 'energies of %d,%d' % (i, j))
        if i == j:
            check(all(abs(mu[k] - dipoles[i][k]) < 3e-6 for k in range(3)), 'dipole of state %d: %s' % (i, mu))
            check(f is None, 'no oscillator strength for %d,%d' % (i, j))
        else:
            if (i, j) in pairs:
                check(abs(norm - pairs[(i, j)][0]) < 3e-6, '|mu| of %d,%d: %f' % (i, j, norm))
            check(abs(f - 2.0 / 3.0 * abs(ei - ej) * norm * norm) < 3e-6, 'f = 2/3 dE mu^2 for %d,%d' % (i, j))
    for i, j, ei, ej, v, norm, f in velocity:
        if (i, j) in pairs:
            check(abs(norm - pairs[(i, j)][1]) < 3e-6, '|v| of %d,%d: %f' % (i, j, norm))
        check(abs(f - 2 * norm * norm / (3 * abs(ei - ej))) < 3e-6, 'f = 2 v^2/(3 dE) for %d,%d' % (i, j))
    # The punch: $TDIPOLE with three lines for each of the ten pairs, $TVELOCITY for the six.
    for group, n in (('$TDIPOLE', 10), ('$TVELOCITY', 6)):
        body = punch1[punch1.index(' ' + group):]
        body = body[:body.index(' $END')].splitlines()[1:]
        check(len(body) == 3 * n, '%s holds %d lines' % (group, len(body)))
    # One process or four: the same figures (a printed zero may change its sign) and punch.
    def close(a, b, tol):
        return len(a) == len(b) and all(abs(x - y) <= tol for x, y in zip(a, b))
    flat = lambda rows: [x for r in rows for x in (r[0], r[1], r[2], r[3], *r[4], r[5], r[6] or 0.0)]
    length4, velocity4 = tables(out4)
    check(close(flat(length), flat(length4), 1.5e-6) and close(flat(velocity), flat(velocity4), 1.5e-6),
          '1 and 4 processes print the same moments')
    numbers = lambda t: [float(x) for x in re.findall(r'-?\d+\.\d+', t.split(' $TDIPOLE')[1])]
    check(close(numbers(punch1), numbers(punch4), 1e-8), '1 and 4 processes punch the same groups')
    # Two orbital sets related by an active rotation: the same moments between the blocks.
    two = 'transitn_water_cas44_two_sets'
    out2, _ = run(1, work, os.path.join(root, 'tests', 'decks', two + '.inp'), two)
    length2, velocity2 = tables(out2)
    check([(r[0], r[1]) for r in length2] == [(r[0], r[1]) for r in length], 'two sets: length pairs')
    check(close([r[5] for r in length2], [r[5] for r in length], 2e-6), 'two sets: |mu| of the one-set run')
    check(close([r[5] for r in velocity2], [r[5] for r in velocity], 2e-6), 'two sets: |v| of the one-set run')
    # The AO transition density of every length pair (the density of dictionary record 250, shown
    # by EXETYP=DIPMOM): its trace with the AO dipole integrals gives the moment of the MO density,
    # and, for i != j, the printed transition dipole.
    dbg = os.path.join(work, 'transitn_debug.inp')
    with open(dbg, 'w') as f:
        f.write(' $CONTRL EXETYP=DIPMOM $END\n' + open(deck).read())
    outd, _ = run(1, work, dbg, 'transitn_debug')
    check(close(flat(tables(outd)[0]), flat(length), 1e-12), 'debug run: the same length table')
    lsec = outd[outd.index('---- LENGTH FORM ----'):outd.index('---- VELOCITY FORM ----')]
    num = r'(-?\d+\.\d+)'
    tdline = r'TDX=\s*%s TDY=\s*%s TDZ=\s*%s   TDM=\s*%s DEBYE' % (num, num, num, num)
    blocks = re.split(r' CI STATE NUMBER=', lsec)
    computed = 0
    for k, (i, j, _, _, mu, _, _) in enumerate(length):
        mo = re.search(r'TDM IN MO BASIS\s+-+\s+' + tdline, blocks[k])
        ao = re.search(r'TDM IN AO BASIS\s+-+\s+' + tdline, blocks[k])
        if not (mo and ao):
            continue
        computed += 1
        tmo, tao = [float(mo.group(n)) for n in (1, 2, 3)], [float(ao.group(n)) for n in (1, 2, 3)]
        check(close(tmo, tao, 2e-7), 'pair %d,%d: AO density gives the MO moment: %s %s' % (i, j, tmo, tao))
        if i != j:
            check(close(tao, [x * 2.541766 for x in mu], 1.5e-6), 'pair %d,%d: AO density gives the moment' % (i, j))
    check(computed == 10, 'debug run: %d pairs with the AO density' % computed)
    if failures:
        print('\n'.join(failures))
        print(out1)
        sys.exit(1)
