#!/usr/bin/env python3
# raman_runs.py ROOT BUILD CASE: RUNTYP=RAMAN runs through korvid-run, checked against the references
# of raman_water.ref and against each other. Cases:
#   water      raman_water.inp (C1) against the psi4 replay and korvid's analytic Hessian; the C2v
#              form of the same deck; 4 processes against 1
#   fields     EFIELD 0.001, 0.0005 and 0.0001 against the default: alpha changes as F**2, and
#              a weak field keeps the small polarizability derivatives
#   tensors    $DIPDR and $ALPDR in the deck skip the field runs; $GRAD and $DIPDR alone
#   others     UHF triplet CH2, B3LYP water and CIS water (S1): the polarizability equals second
#              differences of korvid's own $EFIELD energies
import math, os, re, subprocess, sys, tempfile

root, build, case = sys.argv[1], sys.argv[2], sys.argv[3]
decks = os.path.join(root, 'tests', 'decks')
failures = []


def fail(msg):
    failures.append(msg)
    print('raman_runs: ' + msg)


def run(text, name, nproc=1):
    """Runs a deck given as text; returns (status, output, punch)."""
    work = tempfile.mkdtemp(prefix='korvid-raman-')
    deck = os.path.join(work, name + '.inp')
    with open(deck, 'w') as f:
        f.write(text)
    env = dict(os.environ, KORVID_NO_BUILD='1', KORVID_BUILD=build)
    p = subprocess.run([os.path.join(root, 'korvid-run'), deck, str(nproc)], cwd=work, env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    punch = ''
    if os.path.exists(os.path.join(work, name + '.dat')):
        punch = open(os.path.join(work, name + '.dat')).read()
    subprocess.run(['rm', '-rf', work])
    return p.returncode, p.stdout, punch


NUM = r'-?\d*\.\d+(?:[EeDd][+-]?\d+)?'


def group(punch, name):
    m = re.search(r'^ \$' + name + r'\b.*?^ \$END', punch, re.S | re.M)
    return m.group(0).split('\n') if m else []


def alpdr(punch):
    """(energy, alpha[6], dalpha rows of 6) from the punched $ALPDR."""
    g = group(punch, 'ALPDR')
    if len(g) < 5:
        return None
    e = float(g[1].split('=')[1])
    alpha = [float(x) for x in re.findall(NUM, g[3])]
    rows = [[float(x) for x in re.findall(NUM, l)] for l in g[5:-1]]
    return e, alpha, rows


def dipdr(punch):
    g = group(punch, 'DIPDR')
    return [[float(x) for x in re.findall(NUM, l)] for l in g[1:-1]]


def modes(out):
    """The vibrations of the last normal-mode table: (frequency, Raman, depolarization)."""
    freq, ram, dep = [], [], []
    for l in out.split('\n'):
        if l.startswith('       FREQUENCY:'):
            freq += [float(x) for x in re.findall(NUM, l[18:])]
        if l.startswith(' RAMAN INTENSITY:'):
            ram += [float(x) for x in re.findall(NUM, l[18:])]
        if l.startswith('  DEPOLARIZATION:'):
            dep += [float(x) for x in re.findall(NUM, l[18:])]
    return [(f, r, d) for f, r, d in zip(freq, ram, dep) if f > 100]


def close(a, b, tol, what):
    if len(a) != len(b):
        fail('%s: %d values against %d' % (what, len(a), len(b)))
        return
    for i, (x, y) in enumerate(zip(a, b)):
        if not abs(x - y) <= tol:
            fail('%s[%d]: %.8g against %.8g (tolerance %g)' % (what, i, x, y, tol))
            return


def reference():
    ref = {'DD': [], 'DALPHA': [], 'MODE': [], 'ANALYTIC_DD': []}
    for l in open(os.path.join(decks, 'raman_water.ref')):
        if l.startswith('#') or not l.strip():
            continue
        w = l.split()
        if w[0] in ('ALPHA', 'ANALYTIC_ALPHA_A3'):
            ref[w[0]] = [float(x) for x in w[1:]]
        elif w[0] == 'MODE':
            ref['MODE'].append((float(w[1]), float(w[3]), float(w[5])))
        else:
            ref[w[0]].append([float(x) for x in w[2:]])
    return ref


base = open(os.path.join(decks, 'raman_water.inp')).read()
flat = lambda rows: [x for r in rows for x in r]

if case == 'water':
    ref = reference()
    st, out, punch = run(base, 'raman_water')
    a = alpdr(punch)
    if st != 0 or a is None:
        sys.exit('raman_runs: the run failed (status %d)\n%s' % (st, out[-3000:]))
    e, alpha, dalpha = a
    close(alpha, ref['ALPHA'], 1e-5, 'alpha against the replay')
    close(alpha, [x / 0.14818474367852533 for x in ref['ANALYTIC_ALPHA_A3']], 5e-4, 'alpha against the analytic')
    close(flat(dipdr(punch)), flat(ref['DD']), 1e-4, 'dipole derivatives against the replay')
    close(flat(dipdr(punch)), flat(ref['ANALYTIC_DD']), 2e-3, 'dipole derivatives against the analytic')
    close(flat(dalpha), flat(ref['DALPHA']), 2e-5, 'polarizability derivatives against the replay')
    m = modes(out)
    close([x[0] for x in m], [x[0] for x in ref['MODE']], 0.01, 'frequencies')
    close([x[1] for x in m], [x[1] for x in ref['MODE']], 3e-3, 'Raman activities')
    close([x[2] for x in m], [x[2] for x in ref['MODE']], 1e-3, 'depolarizations')
    for text in ('NUMERICAL COMPUTATION OF POLARIZABILITY DERIVATIVE MATRIX', 'RAMAN INTENSITIES IN ANGSTROM**4/AMU',
                 '..... DONE WITH NORMAL COORDINATE ANALYSIS .....', 'EXECUTION OF KORVID TERMINATED NORMALLY'):
        if text not in out:
            fail('no line "%s"' % text)
    if 'RECOMPUTING 2E- INTEGRALS' in out:
        fail('a C1 run recomputed its integrals')
    if out.count('OBTAINING GRADIENT FOR') != 18:
        fail('%d field calculations, not 18' % out.count('OBTAINING GRADIENT FOR'))

    # The same molecule given in C2v (the hydrogens come out in the other order). Its field-free
    # energy and gradient come from the symmetric run, the field runs from integrals without
    # symmetry: the two integral lists differ at the cutoff by 1e-11 in the energy and 1e-10 in
    # the gradient, which the differences over 4F**2 = 1.6e-5 carry into alpha at 1e-6 and its
    # derivatives at 2e-5.
    c2v = base.replace('C1\nO 8.0 0.0  0.0            0.017123079862\nH 1.0 0.0  1.424978893713 1.100707695647\n'
                       'H 1.0 0.0 -1.424978893713 1.100707695647', 'CNV 2\n\nO 8.0 0.0  0.0            0.017123079862\n'
                       'H 1.0 0.0  1.424978893713 1.100707695647')
    if c2v == base:
        sys.exit('raman_runs: the C2v deck was not made')
    st2, out2, punch2 = run(c2v, 'raman_water_c2v')
    a2 = alpdr(punch2)
    if st2 != 0 or a2 is None:
        fail('the C2v run failed')
    else:
        # The same frame, the hydrogens in the other order: their rows swap.
        swap = lambda rows: rows[0:3] + rows[6:9] + rows[3:6]
        close(a2[1], alpha, 2e-6, 'C2v alpha against C1')
        close(flat(swap(dipdr(punch2))), flat(dipdr(punch)), 1e-6, 'C2v dipole derivatives against C1')
        close(flat(swap(a2[2])), flat(dalpha), 3e-5, 'C2v polarizability derivatives against C1')
        if 'RECOMPUTING 2E- INTEGRALS WITHOUT SYMMETRY FOR APPLIED FIELD COMPUTATIONS.' not in out2:
            fail('the C2v run did not recompute its integrals without symmetry')

    st4, out4, punch4 = run(base, 'raman_water_np4', 4)
    a4 = alpdr(punch4)
    if st4 != 0 or a4 is None:
        fail('the 4-process run failed')
    else:
        # The tensor is punched with six decimals: a sum taken in another order may round the
        # last one the other way, so one unit of it is allowed.
        close(a4[1], alpha, 1.5e-6, '4-process alpha')
        close(flat(dipdr(punch4)), flat(dipdr(punch)), 1e-7, '4-process dipole derivatives')
        close(flat(a4[2]), flat(dalpha), 1e-6, '4-process polarizability derivatives')

elif case == 'fields':
    results = {}
    for f in ('0.002', '0.001', '0.0005', '0.0001'):
        text = base if f == '0.002' else base.replace(' $DATA', ' $RAMAN EFIELD=%s $END\n $DATA' % f, 1)
        st, out, punch = run(text, 'raman_f')
        a = alpdr(punch)
        if st != 0 or a is None:
            sys.exit('raman_runs: EFIELD %s failed' % f)
        if 'APPLIED ELECTRIC FIELD STRENGTH=%8.4f A.U.' % float(f) not in out:
            fail('EFIELD %s not echoed' % f)
        results[f] = a
    # alpha(F) = alpha + c F**2 + ...: the change from 0.002 to 0.001 is four times the change
    # from 0.001 to 0.0005. (yy and zz: xx changes by less than the energies' noise over 4F**2.)
    for p in (2, 5):
        d1 = results['0.002'][1][p] - results['0.001'][1][p]
        d2 = results['0.001'][1][p] - results['0.0005'][1][p]
        ratio = d1 / d2 if d2 else float('inf')
        if not abs(ratio - 4) < 0.5:
            fail('alpha component %d does not change as F**2: ratio %.3f' % (p, ratio))
    # The weakest field keeps every derivative of the default (its differences carry 1e-10/4F**2
    # of noise and F**2 of truncation: 3e-3), the smallest nonzero one, -0.1275 a.u., included.
    close(flat(results['0.0001'][2]), flat(results['0.002'][2]), 3e-3, 'EFIELD 0.0001 derivatives')
    small = results['0.0001'][2][4][0]
    if not abs(small + 0.1275) < 3e-3:
        fail('the derivative d(alpha_xx)/dy of H1 at EFIELD 0.0001 is %.5f, not -0.1275' % small)

elif case == 'tensors':
    st, out, punch = run(base, 'raman_full')
    if st != 0:
        sys.exit('raman_runs: the full run failed')
    alp = group(punch, 'ALPDR')
    dip = group(punch, 'DIPDR')
    both = base.replace(' $HESS', '\n'.join(dip) + '\n' + '\n'.join(alp) + '\n $HESS', 1)
    st2, out2, punch2 = run(both, 'raman_tensors')
    if st2 != 0:
        fail('the run with input tensors failed')
    if 'OBTAINING GRADIENT' in out2:
        fail('field calculations ran although $DIPDR and $ALPDR were given')
    close([x[1] for x in modes(out2)], [x[1] for x in modes(out)], 1.5e-3, 'Raman activities from input tensors')
    close(flat(dipdr(punch2)), flat(dipdr(punch)), 1e-8, 'dipole derivatives from input tensors')
    dd_only = base.replace(' $HESS', '\n'.join(dip) + '\n $HESS', 1)
    st3, out3, punch3 = run(dd_only, 'raman_dd')
    if 'ACCEPTING INPUT DIPOLE DERIVATIVE TENSOR INSTEAD OF COMPUTING IT NUMERICALLY' not in out3:
        fail('no message for the input $DIPDR')
    if out3.count('OBTAINING GRADIENT FOR') != 18:
        fail('$DIPDR alone must still run the 18 field calculations')
    close(flat(alpdr(punch3)[2]), flat(alpdr(punch)[2]), 1e-7, 'derivatives with $DIPDR given')
    # The field-free gradient of korvid's own RUNTYP=HESSIAN run of this deck's molecule.
    grad = ' $GRAD  \nE=      -76.0107465155  GMAX=   0.0000000  GRMS=   0.0000000\nO            8.   -1.3994364515E-14   -1.7604604027E-14   -3.6810986703E-08\nH            1.   -3.3618510928E-17    1.4541097215E-09    1.8405511781E-08\nH            1.   -3.3492335702E-17   -1.4541086113E-09    1.8405508007E-08\n $END'
    with_grad = base.replace(' $HESS', grad + '\n $HESS', 1)
    st4, out4, punch4 = run(with_grad, 'raman_grad')
    if 'USING INPUT $GRAD AS THE FIELD FREE GRADIENT VECTOR.' not in out4:
        fail('no message for the input $GRAD')
    # That gradient comes from another SCF path (the second-order converger), 1e-10 away.
    close(flat(alpdr(punch4)[2]), flat(alpdr(punch)[2]), 3e-5, 'derivatives with $GRAD given')

elif case == 'others':
    # The molecule, the wave function and the force constants (any 9 x 9 $HESS serves: only the
    # polarizability is compared).
    hess = base[base.index(' $HESS'):]
    water = base[base.index(' $DATA'):base.index(' $HESS')]
    ch2 = ' $DATA\nTriplet methylene\nC1\nC 6.0 0.0 0.0 0.0\nH 1.0 0.0 1.6 1.0\nH 1.0 0.0 -1.6 1.0\n $END\n'
    cases = {
        'uhf': (' $CONTRL SCFTYP=UHF MULT=3 RUNTYP=%s UNITS=BOHR $END\n $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 $END\n'
                ' $SCF NCONV=10 SOSCF=.FALSE. DIIS=.TRUE. $END\n', ch2),
        'b3lyp': (' $CONTRL SCFTYP=RHF DFTTYP=B3LYP RUNTYP=%s UNITS=BOHR $END\n $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 $END\n'
                  ' $SCF NCONV=10 SOSCF=.FALSE. DIIS=.TRUE. $END\n', water),
        'cis': (' $CONTRL SCFTYP=RHF CITYP=CIS RUNTYP=%s UNITS=BOHR $END\n $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 $END\n'
                ' $SCF NCONV=10 SOSCF=.FALSE. DIIS=.TRUE. $END\n $CIS NSTATE=1 IROOT=1 DAVCVG=1.0E-9 CHFSLV=DIIS $END\n', water),
    }
    for name, (head, mol) in cases.items():
        st, out, punch = run(head % 'RAMAN' + mol + hess, 'raman_' + name)
        a = alpdr(punch)
        if st != 0 or a is None:
            fail('%s: the Raman run failed (status %d)' % (name, st))
            continue
        energies = {}
        for sign, ev in (('+', '0.0,0.0,0.004'), ('-', '0.0,0.0,-0.004')):
            text = head % 'ENERGY' + ' $EFIELD EVEC(1)=%s $END\n' % ev + mol
            s, o, pch = run(text, 'efield_' + name)
            m = re.findall(r'FINAL .* ENERGY IS\s+(' + NUM + ')', o)
            if name == 'cis':
                m = re.findall(r'EXCITED STATE\s+1\s+ENERGY=\s*(' + NUM + ')', o)
            if s != 0 or not m:
                fail('%s: the $EFIELD run failed' % name)
                break
            energies[sign] = float(m[-1])
        if len(energies) == 2:
            zz = -(energies['+'] - 2 * a[0] + energies['-']) / (4 * 0.002 ** 2)
            print('raman_runs: %s alpha_zz %.9f, from the $EFIELD energies %.9f' % (name, a[1][5], zz))
            if not abs(zz - a[1][5]) < 1e-5:
                fail('%s: alpha_zz %.7f against %.7f from the $EFIELD energies' % (name, a[1][5], zz))
else:
    sys.exit('raman_runs: no case ' + case)

if failures:
    sys.exit(1)
print('raman_runs: %s passed' % case)
