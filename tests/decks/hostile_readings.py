#!/usr/bin/env python3
"""hostile_readings.py ROOT BUILD [--jobs J] [--only CASE,...] [--keep DIR]: values that overflow
what prints them, thresholds and counts no run can meet, cards short of their numbers, atoms too
far out and repeated groups, one run each through korvid-run on one process.

Each row names a case, a base deck, the text it replaces in it and the text put there, and what
the run must do:
  stop TEXT        status 143, the abnormal-end line and a printed line (not the echo of a card)
                   holding TEXT; no field of stars; no fragment potential (JOB.efp) left
  runs             status 0 and the normal-end line, every printed figure a number (no field of
                   stars, no NaN); with "same": the result named by the base deck equals that of
                   the other case named there, to the tolerance given
  warn TEXT        as "runs", and a printed line holding TEXT
Every run must be free of trapped signals and C++ exceptions. A base deck run as it stands must
not warn of its input ("quiet").

The values are those the mutation campaign found taken without a word: a field step of 2**31, a
field of 1E30, an accuracy exponent of -10, an SCF threshold of -1, a count of -40, a primitive
card without its coefficient, an atom card without its charge, an atom 1e11 bohr out, a $CONTRL
given twice.
"""
import argparse, concurrent.futures, os, re, shutil, subprocess, sys, tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import hostile_keywords as hk  # noqa: E402  (the signal and end-line patterns, the echo filter)

BOUND = 600  # seconds; most cases stop in the input phase within a second
# A number field the writer could not fill: stars after a label, a sign or a digit (banners and
# error lines begin with their stars).
STARS = re.compile(r'^\s*[^\s*].*[A-Za-z0-9=:.)]\s*\*{8,}')
NONFINITE = re.compile(r'(?<!\S)[-+]?(NaN|Infinity|Inf)(?!\S)', re.I)
QUIET = re.compile(r'PAST COLUMN 80|IS NOT A GROUP THIS PROGRAM READS|THE INPUT HOLDS \$|IS GIVEN MORE THAN ONCE')


def deck(name):
    with open(os.path.join(HERE, name + '.inp')) as f:
        return f.read()


GEOMETRY = '''O 8.0 0.0 0.0 -0.1294278
@O
H 1.0 0.0 1.4941867 1.0270524
@H
H 1.0 0.0 -1.4941867 1.0270524
@H
'''
# 6-31G of oxygen typed out (psi4 1.3.2's 6-31g.gbs), hydrogen from the library.
O631 = ''' S 6
  1 5484.6717000 0.0018311
  2 825.2349500 0.0139501
  3 188.0469600 0.0684451
  4 52.9645000 0.2327143
  5 16.8975700 0.4701930
  6 5.7996353 0.3585209
 L 3
  1 15.5396160 -0.1107775 0.0708743
  2 3.5999336 -0.1480263 0.3397528
  3 1.0137618 1.1307670 0.7271586
 L 1
  1 0.2700058 1.0 1.0
'''


def water(cards_o, cards_h, head=' $CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR $END\n $SCF NCONV=10 $END\n'):
    geo = GEOMETRY.replace('@O', cards_o).replace('@H', cards_h)
    return head + ' $DATA\nWATER RHF/6-31G\nC1\n' + geo + ' $END\n'


CARDS = water(O631, ' N31 6\n')
LIBRARY = water(' N31 6\n', ' N31 6\n')
BASISGROUP = ' $CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR $END\n $SCF NCONV=10 $END\n' \
             ' $BASIS GBASIS=N31 NGAUSS=6 $END\n $DATA\nWATER RHF/6-31G\nC1\n' + \
             GEOMETRY.replace('@O\n', '').replace('@H\n', '') + ' $END\n'
NEON = ' $CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR $END\n $BASIS GBASIS=N31 NGAUSS=6 $END\n' \
       ' $SCF NCONV=10 $END\n $DATA\nNEON\nC1\nNE 10.0 0.0 0.0 0.0\n@ $END\n'
MAKEFP = ''' $CONTRL RUNTYP=MAKEFP UNITS=BOHR $END
 $BASIS GBASIS=STO NGAUSS=3 $END
 $SCF CONV=1E-10 $END
 $MAKEFP POL=.F. DISP=.F. EXREP=.F. $END
 $DATA
WATER
C1
O1 8.0 0.0 0.0 -0.1294278
H2 1.0 0.0 1.4941867 1.0270524
H3 1.0 0.0 -1.4941867 1.0270524
 $END
'''
NEO = deck('neo_hf_diagzn')
# The same molecule and basis without the $NEO group (the group's lines are dropped).
NEO_PLAIN = re.sub(r'(?ims)^ \$NEO\b.*?\$END *\n', '', NEO)
NEO_TOTAL = 'FINAL RHF ENERGY IS'
FINAL_RHF = 'FINAL RHF ENERGY IS'

# name: (deck text, the label of its result, which a run must print with a number after it)
DECKS = {
    'lochyp': (deck('ffield_water_lochyp'), None),
    'onefld': (deck('ffield_water_onefld'), None),
    'efield': (deck('esp_water_efield_x'), FINAL_RHF),
    'qfmm': (deck('qfmm_blyp_coulomb_water3'), 'FINAL R-BLYP ENERGY IS'),
    'makefp': (MAKEFP, FINAL_RHF),
    'cards': (CARDS, FINAL_RHF),
    'library': (LIBRARY, FINAL_RHF),
    'basis': (BASISGROUP, FINAL_RHF),
    'neon': (NEON.replace('@', ''), FINAL_RHF),
    'md': (deck('md_water_read'), 'TOT      KE'),
    'fmo': (deck('fmo_water2'), 'Total energy of the molecule'),
    'gradex': (deck('gradextr_h2_sr'), FINAL_RHF),
    'neo': (NEO, NEO_TOTAL),
    'dkgrad': (deck('dkgrad_h2se'), FINAL_RHF),
    'neoplain': (NEO_PLAIN, NEO_TOTAL),
}

LOST_DIGITS = 'HAS A COORDINATE OF'

# case: (name, base deck, (text replaced, its replacement) or None, what the run must do, its text,
# [(result label, other case, tolerance[, the other case's label])] for "same", then for the neon
# cases the atom cards put in its deck, for the others a group put after it)
CASES = [
    # Field steps and fields whose energies would not print.
    ('estep_2_31', 'lochyp', ('ESTEP=0.002', 'ESTEP=2147483648'), 'stop', 'ESTEP=  2.1475E+09 IS TOO LARGE'),
    ('estep_50', 'lochyp', ('ESTEP=0.002', 'ESTEP=50'), 'stop', 'ESTEP=  5.0000E+01 IS TOO LARGE'),
    ('efield_1e30', 'efield', ('EVEC(1)=0.004,0.0,0.0', 'EVEC(1)=1e30,1e30,0.01'), 'stop', 'EVEC(1)=  1.0000E+30'),
    ('efield_2_63', 'efield', ('EVEC(1)=0.004,0.0,0.0', 'EVEC(1)=0.0,9223372036854775808,0.01'), 'stop',
     'EVEC(2)=  9.2234E+18'),
    ('efield_minus_100', 'efield', ('EVEC(1)=0.004,0.0,0.0', 'EVEC(1)=-100.0,0.0,0.0'), 'stop',
     'EVEC(1)= -1.0000E+02'),
    ('onefld_1e30', 'onefld', ('EFIELD(1)=0.0,0.0,0.01', 'EFIELD(1)=1E30,0.0,0.01'), 'stop', 'EFIELD(1)=  1.0000E+30'),
    # The accuracy exponent of the multipole build, below the range of its rule.
    ('itgerr_m10', 'qfmm', ('ITGERR=10', 'ITGERR=-10'), 'stop', 'ITGERR=-10 IS OUT OF RANGE'),
    ('itgerr_m5', 'qfmm', ('ITGERR=10', 'ITGERR=-5'), 'stop', 'ITGERR=-5 IS OUT OF RANGE'),
    ('itgerr_m1', 'qfmm', ('ITGERR=10', 'ITGERR=-1'), 'stop', 'ITGERR=-1 IS OUT OF RANGE'),
    # A fragment potential of an SCF that did not converge.
    ('makefp_maxit', 'makefp', ('UNITS=BOHR $END', 'UNITS=BOHR MAXIT=3 $END'), 'stop',
     'NO FRAGMENT POTENTIAL IS WRITTEN'),
    ('makefp_conv', 'makefp', ('CONV=1E-10', 'CONV=-1'), 'stop', '$SCF CONV= -1.0000E+00 IS NO THRESHOLD'),
    ('makefp_far', 'makefp', ('O1 8.0 0.0 0.0 -0.1294278', 'O1 8.0 0.0 0.0 1E30'), 'stop', LOST_DIGITS),
    # Basis and atom cards short of their numbers.
    ('s_no_coef', 'cards', ('  4 52.9645000 0.2327143', '  4 52.9645000'), 'stop',
     'PRIMITIVE CARD  4 HOLDS 2 NUMBERS, THE CARD OF A S SHELL NEEDS 3'),
    ('l_no_p', 'cards', ('  2 3.5999336 -0.1480263 0.3397528', '  2 3.5999336 -0.1480263'), 'stop',
     'SHELL    2 TYPE L: PRIMITIVE CARD  2 HOLDS 3 NUMBERS, THE CARD OF A L SHELL NEEDS 4'),
    ('l_exponent_only', 'cards', ('  3 1.0137618 1.1307670 0.7271586', '  3 1.0137618'), 'stop',
     'PRIMITIVE CARD  3 HOLDS 2 NUMBERS'),
    # A negative exponent (the mutation campaign's seed 2412: a segmentation fault after the
    # one-electron integrals).
    ('l_negative_exponent', 'cards', ('  2 3.5999336 -0.1480263 0.3397528', '  2 -1.0E30 -0.1480263 0.3397528'),
     'stop', 'INPUT ATOM   1 HAS THE NEGATIVE EXPONENT -1.0000E+30 FOR BASIS FUNCTION TYPE L'),
    ('l_fifth_number', 'cards', ('  3 1.0137618 1.1307670 0.7271586', '  3 1.0137618 1.1307670 0.7271586 9.9'),
     'runs', '', [(FINAL_RHF, 'cards', 1e-10)]),
    ('atom_no_charge', 'basis', ('H 1.0 0.0 -1.4941867 1.0270524', 'H 0.0 -1.4941867 1.0270524'), 'stop',
     '$DATA ATOM H HOLDS 3 NUMBERS, READ AS CHARGE  0.00 AT   -1.494187    1.027052    0.000000'),
    # Atoms where the integrals lose their printed digits, and one just inside.
    ('neon_1e11', 'neon', None, 'stop', 'NE HAS A COORDINATE OF  1.0000E+11 BOHR', [], 'NE 10.0 0.0 0.0 1E11\n'),
    ('neon_minus_1e4', 'neon', None, 'stop', LOST_DIGITS, [], 'NE 10.0 -1E4 0.0 0.0\n'),
    ('fmo_far', 'fmo', (' O4   8  0.000000  0.000000  3.000000', ' O4   8  0.000000  0.000000  1000.0'), 'stop',
     '$FMOXYZ ATOM O4 HAS A COORDINATE OF  1.8897E+03 BOHR: PAST 1000.0 BOHR'),
    ('neon_1000', 'neon', None, 'runs', '', [(FINAL_RHF, '2 x neon', 2e-10)], 'NE 10.0 0.0 0.0 1000.0\n'),
    ('neon_minus_1000', 'neon', None, 'runs', '', [(FINAL_RHF, '2 x neon', 2e-10)],
     'NE 10.0 -1000.0 -1000.0 -1000.0\n'),
    # Counts and thresholds no run can meet; the values the groups give a meaning run as that.
    ('md_nsteps', 'md', ('NSTEPS=20', 'NSTEPS=-40'), 'stop', 'NSTEPS CANNOT BE NEGATIVE'),
    ('scf_conv_m1', 'basis', ('NCONV=10', 'CONV=-1'), 'stop', '$SCF CONV= -1.0000E+00 IS NO THRESHOLD'),
    ('scf_conv_0', 'basis', ('NCONV=10', 'CONV=0'), 'runs', '', [(FINAL_RHF, 'scf_default', 0)]),
    ('scf_default', 'basis', ('NCONV=10', ''), 'runs', ''),
    ('scf_conv_1e30', 'basis', ('NCONV=10', 'CONV=1E30'), 'runs', '', [(FINAL_RHF, 'scf_conv_1e3', 0)]),
    ('scf_nconv_m2', 'basis', ('NCONV=10', 'NCONV=-2'), 'runs', '', [(FINAL_RHF, 'scf_conv_1e3', 0)]),
    ('scf_nconv_0', 'basis', ('NCONV=10', 'NCONV=0'), 'runs', '', [(FINAL_RHF, 'scf_default', 0)]),
    ('scf_conv_1e3', 'basis', ('NCONV=10', 'CONV=1.0E-03'), 'runs', ''),
    ('fmoprp_conv_1e30', 'fmo', (' $FMOXYZ', ' $FMOPRP CONV=1E30 $END\n $FMOXYZ'), 'stop',
     '$FMOPRP CONV=  1.0000E+30 IS NO THRESHOLD'),
    ('fmoprp_conv_0', 'fmo', (' $FMOXYZ', ' $FMOPRP CONV=0 $END\n $FMOXYZ'), 'stop',
     '$FMOPRP CONV=  0.0000E+00 IS NO THRESHOLD'),
    ('gradex_nstep_0', 'gradex', ('NSTEP=3', 'NSTEP=0'), 'stop', '$GRADEX NSTEP=          0 MUST BE AT LEAST 1'),
    # The displacement of the numerical DK gradient (the mutation campaign's seed 4241).
    ('dk_qrtol_m1e11', 'dkgrad', ('QRTOL=0.001', 'QRTOL=-99999999999.075688'), 'stop',
     '$RELWFN QRTOL= -1.0000E+11 IS NO DISPLACEMENT FOR THE NUMERICAL DK GRADIENT'),
    ('dk_qrtol_1', 'dkgrad', ('QRTOL=0.001', 'QRTOL=1.0'), 'stop', 'QRTOL=  1.0000E+00 IS NO DISPLACEMENT'),
    ('neo_nuniqn_0', 'neo', ('NUNIQN=1', 'NUNIQN=0'), 'runs', '', [(NEO_TOTAL, 'neoplain', 0)]),
    # Repeated groups and keywords: the rule of each kind, and a warning naming it.
    ('two_contrl', 'basis', (' $SCF', ' $CONTRL SCFTYP=UHF $END\n $SCF'), 'warn',
     'THE INPUT HOLDS $CONTRL 2 TIMES: EVERY ONE IS READ, IN ORDER', [('FINAL UHF ENERGY IS', 'uhf', 1e-10)]),
    # UHF of closed-shell water is its RHF.
    ('uhf', 'basis', ('SCFTYP=RHF', 'SCFTYP=UHF'), 'runs', '', [('FINAL UHF ENERGY IS', 'basis', 1e-9, FINAL_RHF)]),
    ('scftyp_twice', 'basis', ('SCFTYP=RHF', 'SCFTYP=RHF SCFTYP=UHF'), 'warn',
     '$CONTRL SCFTYP IS GIVEN MORE THAN ONCE: THE LAST VALUE GIVEN IS USED.',
     [('FINAL UHF ENERGY IS', 'uhf', 1e-10)]),
    ('two_basis', 'basis', (' $DATA', ' $BASIS GBASIS=STO NGAUSS=3 $END\n $DATA'), 'warn',
     'THE INPUT HOLDS $BASIS 2 TIMES', [(FINAL_RHF, 'sto', 1e-10)]),
    ('sto', 'basis', ('GBASIS=N31 NGAUSS=6', 'GBASIS=STO NGAUSS=3'), 'runs', ''),
    ('two_data', 'basis', None, 'warn', 'THE INPUT HOLDS $DATA 2 TIMES: ONLY THE FIRST IS READ.',
     [(FINAL_RHF, 'basis', 1e-10)], ' $DATA\nOH\nC1\nO 8.0 0.0 0.0 0.0\nH 1.0 0.0 0.0 1.8\n $END\n'),
]
# The base decks run as they stand; cards and library hold the same basis.
# The typed coefficients carry seven digits: the energy agrees with the library's to some 1e-9.
BASES = [('cards', [(FINAL_RHF, 'library', 1e-8)]), ('library', []), ('basis', [(FINAL_RHF, 'library', 1e-10)]),
         ('makefp', []), ('efield', []), ('qfmm', []), ('neoplain', [])]


def case_text(case):
    name, base, swap, want, text = case[:5]
    deck_text = DECKS[base][0]
    if swap is not None:
        old, new = swap
        if old not in deck_text:
            raise SystemExit('hostile_readings.py: case %s finds no [%s] in its deck' % (name, old))
        deck_text = deck_text.replace(old, new, 1)
    if len(case) > 6:
        extra = case[6]
        deck_text = NEON.replace('@', extra) if base == 'neon' else deck_text + extra
    return deck_text


def run(root, build, name, text):
    """Runs one deck text on one process: (status, output, whether JOB.efp was left)."""
    work = tempfile.mkdtemp(prefix='korvid-readings-')
    try:
        with open(os.path.join(work, name + '.inp'), 'w') as f:
            f.write(text)
        env = dict(os.environ, KORVID_NO_BUILD='1', KORVID_BUILD=build, TMPDIR=work, KORVID_END_PAUSE='0')
        env.pop('KORVID_SCRATCH', None)
        p = subprocess.run([os.path.join(root, 'korvid-run'), name + '.inp', '1'], cwd=work, env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=BOUND)
        return p.returncode, p.stdout.decode('utf-8', 'replace'), os.path.exists(os.path.join(work, name + '.efp'))
    except subprocess.TimeoutExpired:
        return 'hung', '', False
    finally:
        shutil.rmtree(work, ignore_errors=True)


def result(lines, label):
    """The number after the last line holding label, or None."""
    value = None
    for line in lines:
        k = line.find(label)
        if k >= 0:
            m = re.search(r'[-+]?\d*\.\d+(?:[EeDd][-+]?\d+)?', line[k + len(label):])
            value = float(m.group(0).replace('D', 'E')) if m else None
    return value


def judge(name, want, text, status, out, efp, deck_text):
    if status == 'hung':
        return 'still running after %d s' % BOUND
    hit = hk.SIGNAL.search(out)
    if hit:
        return 'a signal or exception: ' + hit.group(0)
    lines = hk.printed(out, deck_text)
    stars = [l for l in lines if STARS.search(l)]
    if stars:
        return 'a field of stars: ' + stars[0].strip()
    if want == 'stop':
        if status != 143:
            return 'status %s, expected 143' % status
        if hk.ABNORMAL not in out:
            return 'no abnormal-end line'
        if not any(text in l for l in lines):
            return 'no line holding [%s]' % text
        if efp:
            return 'a fragment potential was written'
        return ''
    if status != 0 or hk.NORMAL not in out:
        return 'status %s, expected a normal end' % status
    bad = [l for l in lines if NONFINITE.search(l)]
    if bad:
        return 'a figure that is no number: ' + bad[0].strip()
    if want == 'warn' and not any(text in l for l in lines):
        return 'no line holding [%s]' % text
    if want == 'quiet' and any(QUIET.search(l) for l in lines):
        return 'the input checks warned: ' + next(l for l in lines if QUIET.search(l)).strip()
    return ''


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('root')
    ap.add_argument('build')
    ap.add_argument('--jobs', type=int, default=4)
    ap.add_argument('--only', default='', help='only these cases (comma-separated)')
    ap.add_argument('--keep', default='', help='folder for the outputs of failed cases')
    args = ap.parse_args()

    runs = []  # (name, base deck, want, text, comparisons, deck text)
    for base, same in BASES:
        runs.append(('base ' + base, base, 'quiet', '', same, DECKS[base][0]))
    runs.append(('2 x neon', 'neon', 'quiet', '', [], DECKS['neon'][0]))
    for case in CASES:
        runs.append((case[0], case[1], case[3], case[4], case[5] if len(case) > 5 else [], case_text(case)))
    if args.only:
        keep = set(args.only.split(','))
        for r in runs:
            if r[0] in keep:
                keep.update(c[1] for c in r[4])
        runs = [r for r in runs if r[0] in keep or r[0][5:] in keep]

    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = list(pool.map(lambda r: run(args.root, args.build, 'hr_' + re.sub(r'\W', '_', r[0]), r[5]), runs))
    by_name = {}
    for r, (status, out, efp) in zip(runs, results):
        by_name[r[0]] = hk.printed(out, r[5])
        if r[0].startswith('base '):
            by_name.setdefault(r[0][5:], by_name[r[0]])
    failed = 0
    for n, (r, (status, out, efp)) in enumerate(zip(runs, results)):
        name, base, want, text, same, deck_text = r
        why = judge(name, want, text, status, out, efp, deck_text)
        label = same[0][0] if same else DECKS[base][1]
        if not why and want != 'stop' and label and result(by_name[name], label) is None:
            why = 'no number after [%s]' % label
        if not why and base == 'makefp' and want != 'stop' and not efp:
            why = 'no fragment potential written'
        for lab, other, tol, *other_label in same if not why else []:
            mine = result(by_name[name], lab)
            if other == '2 x neon':
                ref = result(by_name.get('2 x neon', []), FINAL_RHF)
                ref = None if ref is None else 2 * ref
            else:
                ref = result(by_name.get(other, []), other_label[0] if other_label else lab)
            if mine is None or ref is None:
                why = 'no [%s] to compare with %s' % (lab, other)
            elif abs(mine - ref) > tol:
                why = '[%s] %.10f differs from %s (%.10f) by %.2e' % (lab, mine, other, ref, mine - ref)
        tag = '%-18s %-8s %-5s' % (name, base, want)
        if why:
            failed += 1
            print('FAIL %s %s' % (tag, why))
            if args.keep:
                os.makedirs(args.keep, exist_ok=True)
                with open(os.path.join(args.keep, '%03d_%s.out' % (n, re.sub(r'\W', '_', name))), 'w') as f:
                    f.write(deck_text + '\n' + '-' * 72 + '\n' + out)
        else:
            print('ok   %s' % tag)
    print('%d passed, %d failed' % (len(runs) - failed, failed))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
