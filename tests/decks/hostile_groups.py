#!/usr/bin/env python3
"""hostile_groups.py ROOT BUILD [--jobs J] [--only DECK,...] [--keep DIR]: the fragment, FMO, QM/MM,
NEO, VB, MCP, special-run and semi-empirical groups given hostile values, one run each through
korvid-run on one process.

Each row names a base deck, the keyword or card field it changes (the deck text it replaces and
the text put there, # standing for the value) and what each of the values 0, -1, 2147483648, 1E30
and NaN must do:
  stop (the default)  status 143, the abnormal-end line and a printed line (not the echo of a
                      card) holding the row's message for that value, by default the keyword's name
  runs                status 0, the normal-end line, and every printed figure a number: no NaN,
                      no Infinity, and the row's result label followed by a number, not by stars
Neither may trap a signal, raise a C++ exception or pass the time bound. Every base deck also
runs as it stands and must end normally with its result printed as a number.

The values are those a typing slip or a corrupted file gives: a count of 0 or -1, an integer one
past the 4-byte range, a real no field holds, and a field that is no number. Where a value is
legal for a field (a sign convention, a switch that 0 or -1 turns off) the row says so, and the
run must then give finite figures.
"""
import argparse, concurrent.futures, os, re, shutil, subprocess, sys, tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import hostile_keywords as hk  # noqa: E402  (the signal and end-line patterns, the echo filter)

VALUES = ('0', '-1', '2147483648', '1E30', 'NaN')
NONFINITE = re.compile(r'(?<!\S)[-+]?(NaN|Infinity|Inf)(?!\S)', re.I)
BOUND = 300  # seconds: every case here ends within seconds
# The abnormal end of the run, and that of the force-field layer of a QM/MM run.
STOPPED = (hk.ABNORMAL, 'FELDOR is Unable to Continue; Terminating the Current Calculation')


def deck(name):
    with open(os.path.join(HERE, name + '.inp')) as f:
        return f.read()


def globop_qm():
    """The QM water among fragment waters of the GLOBOP checks (RHF/STO-3G, ten trials)."""
    work = tempfile.mkdtemp(prefix='korvid-hostile-globop-')
    try:
        subprocess.run([sys.executable, os.path.join(HERE, 'globop.py'), 'decks'], cwd=work, check=True,
                       stdout=subprocess.DEVNULL)
        with open(os.path.join(work, 'qm.inp')) as f:
            return f.read()
    finally:
        shutil.rmtree(work, ignore_errors=True)


WATER_STO = deck('ffield_water_c2v').replace('GBASIS=N31 NGAUSS=6 NDFUNC=1', 'GBASIS=STO NGAUSS=3')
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
QFMM = deck('qfmm_rhf_water4_tight').replace('GBASIS=N31 NGAUSS=6 NDFUNC=1', 'GBASIS=STO NGAUSS=3').replace(
    'RUNTYP=GRADIENT', 'RUNTYP=ENERGY')
NMR_WATER = deck('nmr_water').replace('GBASIS=N31 NGAUSS=6 NDFUNC=1', 'GBASIS=STO NGAUSS=3')

# name: (deck text, the label of its result, which must be followed by a number[, the files the
# deck reads: (file of tests/decks, its name in the run's folder, {job} the job's name)])
DECKS = {
    'globop': (globop_qm(), 'MINIMUM ENERGY FOUND ='),
    'ffcalc': (WATER_STO, 'ENERGY WITH THE FIELD ON'),
    'gradex': (deck('gradextr_h2_sr'), 'FINAL RHF ENERGY IS'),
    'emoro': (deck('morokuma_rdeng_full'), 'TOTAL INTERACTION ENERGY'),
    'elg': (deck('elg_first_i2ea'), 'FINAL RHF ENERGY IS'),
    'md': (deck('md_water_read'), 'TOT      KE'),
    'makefp': (MAKEFP, 'FINAL RHF ENERGY IS'),
    'efrag': (deck('efp_ewald_cscl'), 'FINAL EFP ENERGY'),
    'fmo': (deck('fmo_water2'), 'Total energy of the molecule'),
    'fmohyb': (deck('fmo_ethane_cut'), 'Total energy of the molecule'),
    'neo': (deck('neo_hf_diagzn'), 'FINAL'),
    'mcp': (deck('mcp_kh_read'), 'FINAL RHF ENERGY IS'),
    'vbstr': (deck('vb_h2_two_structures'), 'ENERGY AND DIFF OF MACROITER'),
    'casvb': (deck('vb_h2_casvb'), 'ENERGY AND DIFF OF MACROITER'),
    'vbga': (deck('vb_c2h4_vbga'), 'ENERGY AND DIFF OF MACROITER'),
    'vbcodes': (deck('vb_c2h4_cc_codes'), 'ENERGY AND DIFF OF MACROITER'),
    'qmmm': (deck('mm_butane_imomm'), 'FINAL RHF ENERGY IS',
             [('mm_amber_alkanol.prm', 'mm_amber_alkanol.prm')]),
    'nmr': (NMR_WATER, 'FINAL RHF ENERGY IS'),
    'qfmm': (QFMM, 'FINAL RHF ENERGY IS'),
    'semi': (deck('semi_ch3_am1'), 'FINAL UHF ENERGY IS'),
}


EMORO_DIFFERS = 'READ IN ENERGY IS NOT IDENTICAL TO THE RECALCULATED'
NO_ORIENTATION = 'THEY DEFINE NO ORIENTATION'
OUTSIDE_RUN = 'THE GROUP NAMED IS OUTSIDE THE RUN'
CHARGE_MULT = 'CHECK YOUR INPUT CHARGE AND MULTIPLICITY'
NO_SCF = 'DID NOT CONVERGE'
FAR = 'HAS A COORDINATE OF'

# base deck, label, (text replaced, its replacement with # for the value), legal values, messages
ROWS = [
    # $GLOBOP: the walk's reals. A translation step wider than the box folded for ever.
    ('globop', 'SCALE(1)', ('SCALE(1)=0.3,0.3', 'SCALE(1)=#,0.3'), {'0': 'runs', '-1': 'runs', '2147483648': 'runs'},
     {'NaN': '$GLOBOP'}),
    ('globop', 'SCALE(2)', ('SCALE(1)=0.3,0.3', 'SCALE(1)=0.3,#'),
     {'0': 'runs', '-1': 'runs', '2147483648': 'runs', '1E30': 'runs'}, {'NaN': '$GLOBOP'}),
    ('globop', 'UPDFAC', ('NTEMPS=2', 'NTEMPS=2 UPDFAC=#'), {'-1': 'runs', '2147483648': 'runs', '1E30': 'runs'},
     {'NaN': '$GLOBOP'}),
    ('globop', 'ALPHA', ('NTEMPS=2', 'NTEMPS=2 ALPHA=#'), {'0': 'runs'}, {'NaN': '$GLOBOP'}),
    ('globop', 'NGEOPT', ('NGEOPT=10', 'NGEOPT=#'), {}, {'1E30': 'NGEOPT', 'NaN': '$GLOBOP'}),
    # $FFCALC: the step of the differences.
    ('ffcalc', 'ESTEP', ('ESTEP=0.002', 'ESTEP=#'), {}, {'NaN': '$FFCALC'}),
    # $GRADEX: the count and length of the path's steps.
    # The path counts its steps after taking one: NSTEP=0 would take one as NSTEP=1 does.
    ('gradex', 'NSTEP', ('NSTEP=3', 'NSTEP=#'), {}, {'NaN': '$GRADEX'}),
    ('gradex', 'DPRED', ('DPRED=0.1', 'DPRED=#'), {}, {'0': 'ERROR IN $GRADEX INPUT', 'NaN': '$GRADEX'}),
    # $EMORO: energies read back, one a card.
    ('emoro', 'MONOMER 2', ('MONOMER 2             -74.9628975392', 'MONOMER 2             #'),
     {}, {'0': EMORO_DIFFERS, '-1': EMORO_DIFFERS, '2147483648': EMORO_DIFFERS,
          '1E30': 'ERROR READING $EMORO CARD   2', 'NaN': 'ERROR READING $EMORO CARD   2'}),
    # $ELG: the mode, region A and the integral restart (NATM=0 is a region A without atoms).
    ('elg', 'NELONG', ('NELONG=2', 'NELONG=#'), {'0': 'runs'}, {'NaN': '$ELG'}),
    ('elg', 'NATM', ('NATM=2', 'NATM=#'), {'0': 'runs'}, {'2147483648': 'NATM', 'NaN': '$ELG'}),
    ('elg', 'I2EA', ('I2EA=1', 'I2EA=#'), {'0': 'runs'}, {'NaN': '$ELG'}),
    # $MD: the bath's temperature window.
    ('md', 'RSTEMP', ('RSTEMP=1000.0', 'RSTEMP=#'), {'0': 'runs', '2147483648': 'runs', '1E30': 'runs'},
     {'NaN': '$MD'}),
    # A bath of 2147483648 K draws velocities that tear the water apart within the first step.
    ('md', 'BATHT', ('\n  TVEL(1)=', '\n  BATHT=#\n  TVEL(1)='), {'0': 'runs'},
     {'2147483648': 'SCF DID NOT CONVERGE', '1E30': 'SCF DID NOT CONVERGE', 'NaN': '$MD'}),
    # $DAMP and $PRTEFP of a MAKEFP run: a negative form switches a pass off, -1 is an empty atom entry.
    ('makefp', 'IFTTYP(1)', (' $DATA', ' $DAMP IFTTYP(1)=# $END\n $DATA'), {'0': 'runs', '-1': 'runs'},
     {'NaN': '$DAMP'}),
    ('makefp', 'IFTFIX(1)', (' $DATA', ' $DAMP IFTFIX(1)=# $END\n $DATA'), {'0': 'runs'}, {'NaN': '$DAMP'}),
    ('makefp', 'NOPRT(1)', (' $DATA', ' $PRTEFP NOPRT(1)=# $END\n $DATA'), {'0': 'runs', '-1': 'runs'},
     {'NaN': '$PRTEFP'}),
    # $EFRAG and its potentials: a point's coordinate, a monopole.
    ('efrag', 'EFRAG X', (' A1 4.0000000000 0.0000000000 0.0000000000', ' A1 # 0.0000000000 0.0000000000'),
     {'-1': 'runs'}, {'0': 'COINCIDE', '2147483648': NO_ORIENTATION, '1E30': NO_ORIENTATION,
                      'NaN': 'ERROR READING VARIABLE'}),
    ('efrag', 'MONOPOLE', (' A1 1.0 0.0\n', ' A1 # 0.0\n'), {'0': 'runs', '-1': 'runs'},
     {'2147483648': 'NO FINITE ENERGY', '1E30': 'NO FINITE ENERGY', 'NaN': 'ERROR READING VARIABLE'}),
    # $EWALD of the periodic box.
    # KMAX=0 keeps no reciprocal vector: the real-space sum alone.
    ('efrag', 'KMAX', ('KMAX=16', 'KMAX=#'), {'0': 'runs'}, {'NaN': '$EWALD'}),
    ('efrag', 'BETA', ('BETA=1.25', 'BETA=#'), {}, {'NaN': '$EWALD'}),
    ('efrag', 'LEVEL', ('LEVEL=1', 'LEVEL=#'), {}, {'NaN': '$EWALD'}),
    # $FMO, $FMOPRP, $FMOXYZ, $FMOBND and $FMOHYB.
    ('fmo', 'NFRAG', ('NFRAG=2', 'NFRAG=#'), {}, {'NaN': '$FMO'}),
    # An atom moved 2147483648 angstrom away or more: the monomers would lose their printed digits.
    ('fmo', 'FMOXYZ Z', (' H5   1  0.757000  0.586000  3.000000', ' H5   1  0.757000  0.586000  #'),
     {'-1': 'runs'}, {'0': 'COINCIDE', '2147483648': FAR, '1E30': FAR, 'NaN': 'FMOXYZ'}),
    ('fmohyb', 'FMOHYB', (' 1 0  -0.06 0.29', ' 1 0  -0.06 #'), {'0': 'runs', '-1': 'runs'},
     {'2147483648': 'error reading LMO', '1E30': 'error reading LMO', 'NaN': 'error reading LMO'}),
    ('fmo', 'MAXIT', (' $FMOXYZ', ' $FMOPRP MAXIT=# $END\n $FMOXYZ'), {}, {'NaN': '$FMOPRP'}),
    # A threshold any change meets would end the monomer iterations after one sweep, on charges
    # that are not self-consistent; one of 0 or less is never met.
    ('fmo', 'CONV', (' $FMOXYZ', ' $FMOPRP CONV=# $END\n $FMOXYZ'), {}, {'NaN': '$FMOPRP'}),
    ('fmohyb', 'FMOBND', ('\n -1 5 C631 C631', '\n -1 # C631 C631'), {}, {}),
    # $NEO and its nuclear basis file.
    ('neo', 'NUNIQN', ('NUNIQN=1', 'NUNIQN=#'), {'0': 'runs'}, {'NaN': '$NEO'}),
    # $MCP: a model-potential exponent.
    ('mcp', 'MCP EXPONENT', ('        120.00000000', '#'.rjust(20)), {'2147483648': 'runs'},
     {v: '$MCP' for v in VALUES}),
    # VB: a Rumer pattern's entry, the CASVB orbital count, a $VBGA group.
    ('vbstr', 'VBSTR', ('\n1 2\n', '\n# 2\n'), {}, {v: 'VBSTR' for v in VALUES}),
    ('casvb', 'CASVB(2,m)', ('CASVB(2,2)/STO-3G', 'CASVB(2,#)/STO-3G'), {},
     {**{v: 'orbitals' for v in VALUES}, '2147483648': 'MORE THAN THE DOUBLE'}),
    ('vbga', 'VBGA', ('3: => 2', '3: => #'), {},
     {**{v: 'VB GROUP' for v in VALUES}, '0': OUTSIDE_RUN, '2147483648': OUTSIDE_RUN}),
    # QM/MM: an MM atom's coordinate in $FELXYZ.
    ('qmmm', 'FELXYZ X', ('  2 C2       1.527836', '  2 C2       #'), {'0': 'runs', '-1': 'runs'},
     {'2147483648': 'THE MM ENERGY', '1E30': 'THE MM ENERGY', 'NaN': 'Error in Coordinate File'}),
    ('qmmm', 'IQMATM(1)', ('IQMATM(1)=1,5', 'IQMATM(1)=#,5'), {}, {'NaN': '$LINK'}),
    # $FMM of the quantum fast multipole method.
    # An accuracy exponent of 0 asks for loose cut-offs; below 0 the cut-offs drop integrals of
    # the size of the energy itself.
    ('qfmm', 'ITGERR', ('ITGERR=10', 'ITGERR=#'), {'0': 'runs'}, {'NaN': '$FMM'}),
    ('qfmm', 'NS', ('ITGERR=10', 'ITGERR=10 QOPS=.FALSE. NS=#'), {}, {'0': 'NS MUST BE GREATER THAN', 'NaN': '$FMM'}),
    # NMR and QFMM: a hydrogen's coordinate and charge.
    # Moved onto the other hydrogen's neighbourhood (-1), the SCF does not converge; far out, the
    # integrals would lose their digits.
    ('nmr', 'DATA Y', ('H 1.0 0.0  1.430522676972', 'H 1.0 0.0  #'), {'0': 'runs'},
     {'-1': NO_SCF, '2147483648': FAR, '1E30': FAR, 'NaN': 'ERROR READING VARIABLE'}),
    # 0 and -1 make a ghost hydrogen: legal, and the electron count no longer fits the multiplicity.
    ('qfmm', 'DATA CHARGE', ('H 1.0  0.0  1.43 -7.3', 'H #  0.0  1.43 -7.3'), {},
     {'0': CHARGE_MULT, '-1': CHARGE_MULT, '2147483648': 'NUCLEAR CHARGE', '1E30': 'NUCLEAR CHARGE',
      'NaN': 'ERROR READING VARIABLE'}),
    # Semi-empirical $DATA: a nuclear charge.
    ('semi', 'DATA CHARGE', ('H 1.0 2.040904066740', 'H # 2.040904066740'), {},
     {'0': CHARGE_MULT, '-1': CHARGE_MULT, '2147483648': 'NUCLEAR CHARGE', '1E30': 'NUCLEAR CHARGE',
      'NaN': 'ERROR READING VARIABLE'}),
]


# Values past these that once crashed: base deck, label, (text replaced, its replacement), value, a
# text some printed line holds.
EXTRA = [
    ('qfmm', 'NS', ('ITGERR=10', 'ITGERR=10 QOPS=.FALSE. NS=#'), '266', 'LARGER THAN THE MEMORY OF THE MACHINE'),
    ('vbcodes', 'VBORB ATOM', ('$02VBORB\n1=2', '$02VBORB\n#=2'), '99999999', 'A VBORB TERM NAMES ATOM'),
    ('vbstr', 'VBSTR', ('\n1 2\n', '\n# 2\n'), '-2147483649', 'INPUT ERROR IN VBSTR'),
    ('vbstr', 'VBSTR', ('\n1 2\n', '\n# 2\n'), '3', 'INPUT ERROR IN VBSTR'),
    ('globop', 'SCALE(1)', ('SCALE(1)=0.3,0.3', 'SCALE(1)=#,0.3'), '1E11', 'SCALE(1) CANNOT EXCEED THE WIDTH'),
]


def finite_result(out, label):
    """True when the last line holding label has a number after it."""
    value = None
    for line in out.split('\n'):
        k = line.find(label)
        if k >= 0:
            m = re.search(r'[-+]?\d*\.\d+(?:[EeDd][-+]?\d+)?|[-+]?\d+', line[k + len(label):])
            value = m.group(0) if m else '*'
    return value is not None and '*' not in value


def judge(case, status, out):
    base, key, value, want, message, text = case
    if status == 'hung':
        return 'still running after %d s' % BOUND
    hit = hk.SIGNAL.search(out)
    if hit:
        return 'a signal or exception: ' + hit.group(0)
    lines = hk.printed(out, text)
    if want == 'stop':
        if status != 143:
            return 'status %s, expected 143' % status
        if not any(end in out for end in STOPPED):
            return 'no abnormal-end line'
        if not any(message in l for l in lines):
            return 'no line holding [%s]' % message
        return ''
    if status != 0 or hk.NORMAL not in out:
        return 'status %s, expected a normal end' % status
    bad = [l for l in lines if NONFINITE.search(l)]
    if bad:
        return 'a figure that is no number: ' + bad[0].strip()
    if not finite_result('\n'.join(lines), DECKS[base][1]):
        return 'no number after [%s]' % DECKS[base][1]
    return ''


def run(root, build, name, text, files):
    """Runs one deck text on one process, with the files it reads beside it: (status, output)."""
    work = tempfile.mkdtemp(prefix='korvid-hostile-')
    try:
        with open(os.path.join(work, name + '.inp'), 'w') as f:
            f.write(text)
        for source, dest in files:
            shutil.copy(os.path.join(HERE, source), os.path.join(work, dest.format(job=name)))
        env = dict(os.environ, KORVID_NO_BUILD='1', KORVID_BUILD=build, TMPDIR=work, KORVID_END_PAUSE='0')
        env.pop('KORVID_SCRATCH', None)
        p = subprocess.run([os.path.join(root, 'korvid-run'), name + '.inp', '1'], cwd=work, env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=BOUND)
        return p.returncode, p.stdout.decode('utf-8', 'replace')
    except subprocess.TimeoutExpired:
        return 'hung', ''
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('root')
    ap.add_argument('build')
    ap.add_argument('--jobs', type=int, default=8)
    ap.add_argument('--only', default='', help='only these base decks (comma-separated)')
    ap.add_argument('--keep', default='', help='folder for the outputs of failed cases')
    args = ap.parse_args()
    only = set(args.only.split(',')) if args.only else set(DECKS)

    cases = []
    for name in DECKS:
        if name in only:
            cases.append((name, '(defaults)', '', 'runs', '', DECKS[name][0]))
    for base, key, (old, new), legal, messages in ROWS:
        if base not in only:
            continue
        text = DECKS[base][0]
        if old not in text:
            raise SystemExit('hostile_groups.py: the row %s %s finds no [%s] in its deck' % (base, key, old))
        for value in VALUES:
            t = text.replace(old, new.replace('#', value), 1)
            if legal.get(value) == 'runs':
                cases.append((base, key, value, 'runs', '', t))
            else:
                cases.append((base, key, value, 'stop', messages.get(value, key.split('(')[0].split()[0]), t))
    for base, key, (old, new), value, message in EXTRA:
        if base in only:
            if old not in DECKS[base][0]:
                raise SystemExit('hostile_groups.py: the extra case %s %s finds no [%s] in its deck' % (base, key, old))
            cases.append((base, key, value, 'stop', message, DECKS[base][0].replace(old, new.replace('#', value), 1)))

    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = list(pool.map(lambda c: run(args.root, args.build, 'hg_' + c[0], c[5],
                                              DECKS[c[0]][2] if len(DECKS[c[0]]) > 2 else []), cases))
    failed = 0
    for n, (case, (status, out)) in enumerate(zip(cases, results)):
        why = judge(case, status, out)
        tag = '%-8s %-13s %-11s' % (case[0], case[1], case[2])
        if why:
            failed += 1
            print('FAIL %s %s' % (tag, why))
            if args.keep:
                os.makedirs(args.keep, exist_ok=True)
                with open(os.path.join(args.keep, '%03d_%s_%s.out' % (n, case[0], re.sub(r'\W', '', case[1]))),
                          'w') as f:
                    f.write(case[5] + '\n' + '-' * 72 + '\n' + out)
        else:
            print('ok   %s' % tag)
    print('%d passed, %d failed' % (len(cases) - failed, failed))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
