# Decks and checks of efp2_qm_pair_terms.sh: two hydrogen-bonded waters whose potential a MAKEFP
# run wrote (multipoles, polarisable points, dynamic polarisabilities, localized and canonical
# orbitals), alone and beside a QM water (RHF/6-31G), all in bohr.
#   python3 efp2_qm_pair_terms.py decks EFP    writes the decks from the group in file EFP, prints
#                                              every name
#   python3 efp2_qm_pair_terms.py check DIR    compares the outputs in DIR
# References:
#  - the fragments' terms with each other beside the QM water (the seven electrostatic families,
#    the exchange repulsion, the dispersion of dynamic polarisabilities, the charge transfer, and
#    their sum "TOTAL INTERFRAGMENT INTERACTION") are those of the same two fragments alone
#    (COORD=FRAGONLY, RUNTYP=ENERGY, the same positions), to the printed digits (2e-10); the
#    polarisation is no pair term beside a QM molecule (the induced dipoles answer the molecule
#    too), so the sum is the alone run's FINAL EFP ENERGY less its POLARIZATION ENERGY;
#  - RUNTYP=GRADIENT: every QM atom component, every fragment's TOTALS and TORQUE against
#    four-point central differences (+-h, +-2h, h = 1e-3 bohr or rad) of korvid's own TOTAL
#    ENERGY with the atom moved, the fragment's points translated, or turned about a laboratory
#    axis through its centre of mass (2e-7); atoms and fragments add to zero (1e-8); 2 processes
#    the same gradient (1e-8) and the same pair terms;
#  - FMO2 of the QM water and a second water beside the same fragments: the layer's fragment step
#    " PURE EFP-EFP CONTRIBUTION" (its pair terms and the fragments' polarisation among
#    themselves) is the alone run's FINAL EFP ENERGY (1e-8, the printed F16.8);
#  - RUNTYP=MD (MDTYP=ABINIT, velocity Verlet, the velocities given): the "INITIAL POTENTIAL
#    ENERGY" is the energy run's TOTAL ENERGY at the same positions (1e-9; the dynamics had left
#    out the fragments' exchange repulsion, 4.9e-3, which its forces held), and the total energy
#    (the punched POT ENERGY plus the printed TOT KE, kcal/mol) keeps within an error of order
#    DT^2: over the same 2 fs its largest departure from step 1 with DT = 2e-16 s is 3.5 to 4.5
#    times that with DT = 1e-16 s (found 4.00; with the term missing it drifted 0.41 kcal/mol at
#    either step, 0.99).
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import efp2_frames as frames  # noqa: E402
from efp2_frames import against_differences, axis_turn, matvec, potential  # noqa: E402

H = 1.0e-3
TOL = 2.0e-7
# The QM water, bohr, and the FMO run's second water.
QM = [('O', 8.0, (-4.6, 2.2, 0.4)), ('H', 1.0, (-3.2, 3.1, -0.5)), ('H', 1.0, (-5.9, 3.3, 1.1))]
FMO_SECOND = [('O', 8.0, (-4.0, -3.5, -2.0)), ('H', 1.0, (-2.5, -2.6, -2.3)), ('H', 1.0, (-4.2, -3.9, -0.2))]


# Each fragment: turns of the potential's frame (axis, angle in rad, in order) and the place of its
# oxygen, bohr. The first is the donor, its H2 toward the second's oxygen at 5.5 bohr (2.9
# angstrom), the second turned so that its hydrogens point away.
PLACES = [([(0, 0.15)], (0.0, 0.0, 0.0)),
          ([(1, 0.9), (0, -0.763)], (0.0, 3.80, 3.98))]


def placed(atoms, f):
    return frames.placed(atoms, PLACES[f])


COMPONENTS = [('atom', a, k) for a in range(3) for k in range(3)] + \
    [(kind, f, k) for f in range(2) for kind in ('move', 'turn') for k in range(3)]
STEPS = ((1, 'p'), (-1, 'm'), (2, 'P'), (-2, 'M'))


# The QM atoms' velocities (bohr/ps; the fragments take the first six, as READ gives them) and
# the fragments' body-frame angular velocities (rad/ps).
MD_TVEL = '4.0 -6.0 3.0 35.0 -14.0 42.0 -49.0 28.0 -21.0'
MD_RVEL = '0.5 -0.3 0.2 -0.4 0.6 0.1'
MD_TIME = 2.0e-15


def md_card(dt):
    return (' $MD MDTYP=ABINIT READ=.TRUE. DT=%.1E NSTEPS=%d JEVERY=1 KEVERY=1 RSTEMP=5000.0\n'
            '  TVEL(1)=%s\n  RVEL(1)=%s $END\n') % (dt, round(MD_TIME / dt), MD_TVEL, MD_RVEL)


def deck(group, atoms, runtyp, qm=True, moved=None, md=None):
    mol = [list(q) for q in QM]
    frags = [placed(atoms, f) for f in range(2)]
    if moved:
        kind, i, k, sign = moved
        if kind == 'atom':
            x = list(mol[i][2])
            x[k] += sign * H
            mol[i][2] = tuple(x)
        elif kind == 'move':
            pts, com = frags[i]
            d = [0.0, 0.0, 0.0]
            d[k] = sign * H
            frags[i] = ([(nm, tuple(a + b for a, b in zip(x, d))) for nm, x in pts], com)
        else:
            pts, com = frags[i]
            r = axis_turn(k, sign * H)
            frags[i] = ([(nm, tuple(c + v for c, v in zip(com, matvec(r, tuple(x[j] - com[j] for j in range(3))))))
                         for nm, x in pts], com)
    cards = ''.join('FRAGNAME=WATER\n' + ''.join(' %s %s\n' % (nm, ' '.join('%.13f' % v for v in x)) for nm, x in pts)
                    for pts, _ in frags)
    efrag = ' $EFRAG\nCOORD=CART\n%s $END\n%s' % (cards, group)
    if not qm:
        return ' $CONTRL COORD=FRAGONLY RUNTYP=%s UNITS=BOHR $END\n%s' % (runtyp, efrag)
    if qm == 'fmo':
        xyz = '\n'.join('%s %.1f %s' % (nm, z, ' '.join('%.12f' % v for v in x)) for nm, z, x in mol + FMO_SECOND)
        return (' $CONTRL RUNTYP=%s UNITS=BOHR $END\n $BASIS GBASIS=N31 NGAUSS=6 $END\n $SCF CONV=1.0E-09 $END\n'
                ' $FMO NFRAG=2 INDAT(1)=1,1,1,2,2,2 $END\n $FMOXYZ\n%s\n $END\n'
                ' $DATA\nTWO FMO WATERS BESIDE TWO MAKEFP WATERS\nC1\nH 1\nO 8\n $END\n%s') % (runtyp, xyz, efrag)
    data = '\n'.join('%s %.1f %s' % (nm, z, ' '.join('%.12f' % v for v in x)) for nm, z, x in mol)
    return (' $CONTRL SCFTYP=RHF RUNTYP=%s UNITS=BOHR $END\n $BASIS GBASIS=N31 NGAUSS=6 $END\n'
            ' $SCF CONV=1.0E-11 $END\n%s $DATA\nQM WATER BESIDE TWO MAKEFP WATERS\nC1\n%s\n $END\n%s') % (
                runtyp, md_card(md) if md else '', data, efrag)


def decks(efp):
    group, atoms = potential(efp)
    names = []

    def put(name, text):
        open(name + '.inp', 'w').write(text)
        names.append(name)
    put('alone', deck(group, atoms, 'ENERGY', qm=False))
    put('beside', deck(group, atoms, 'ENERGY'))
    put('grad', deck(group, atoms, 'GRADIENT'))
    put('grad_np2', deck(group, atoms, 'GRADIENT'))
    put('fmo', deck(group, atoms, 'ENERGY', qm='fmo'))
    put('md', deck(group, atoms, 'MD', md=2.0e-16))
    put('md_half', deck(group, atoms, 'MD', md=1.0e-16))
    for kind, i, k in COMPONENTS:
        for sign, tag in STEPS:
            put('e_%s%d%d%s' % (kind, i, k, tag), deck(group, atoms, 'ENERGY', moved=(kind, i, k, sign)))
    print(' '.join(names))


NUM = r'\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)'
# The pair terms of a QM run's nuclear-energy table and the same terms of the fragments alone.
PAIRS = [('EFP CHARGE     - EFP CHARGE', 'CHARGE-CHARGE'),
         ('EFP CHARGE     - EFP DIPOLE', 'CHARGE-DIPOLE'),
         ('EFP CHARGE     - EFP QUADRUPOLE', 'CHARGE-QUADRUPOLE'),
         ('EFP CHARGE     - EFP OCTUPOLE', 'CHARGE-OCTUPOLE'),
         ('EFP DIPOLE     - EFP DIPOLE', 'DIPOLE-DIPOLE'),
         ('EFP DIPOLE     - EFP QUADRUPOLE', 'DIPOLE-QUADRUPOLE'),
         ('EFP QUADRUPOLE - EFP QUADRUPOLE', 'QUADRUPOLE-QUADRUPOLE'),
         ('EFP-EFP EXCHANGE REPULSION ENERGY', 'REPULSION ENERGY'),
         ('EFP-EFP DYNAMIC DISPERSION ENERGY', 'DISPERSION ENERGY'),
         ('EFP-EFP CHARGE TRANSFER ENERGY', 'CHARGE TRANSFER ENRGY')]


def qm_table(text):
    block = text.split('EFP ADDITIVE CONTRIBUTIONS')[1].split('THE TOTAL NUCLEAR CHARGE/EFP ENERGY')[0]
    got = {}
    for label, _ in PAIRS + [('TOTAL INTERFRAGMENT INTERACTION', None)]:
        m = re.search(r'-- ' + re.escape(label) + r'\s*=\s*(-?\d+\.\d+)', block)
        got[label] = float(m.group(1)) if m else None
    return got


def alone_table(text):
    got = {}
    for label in [a for _, a in PAIRS] + ['POLARIZATION ENERGY', 'FINAL EFP ENERGY']:
        m = re.search(r'^\s+' + re.escape(label) + r'\s*=\s*(-?\d+\.\d+)', text, re.M)
        got[label] = float(m.group(1)) if m else None
    return got


def gradient(text):
    last = text.split('GRADIENT OF THE ENERGY')[-1]
    atoms = [tuple(map(float, m.groups())) for m in re.finditer(r'^\s+\d+ [A-Z]+' + NUM + r'\s*$', last, re.M)][:3]
    tot = [tuple(map(float, m.groups())) for m in re.finditer(r'TOTALS' + NUM, text)]
    tor = [tuple(map(float, m.groups())) for m in re.finditer(r'TORQUE' + NUM, text)]
    return atoms, tot, tor


def energy(path):
    found = re.findall(r'TOTAL ENERGY =\s+(-?\d+\.\d+)', open(path).read())
    return float(found[-1]) if found else None


# The total energy of each step of a dynamics, kcal/mol: its punched POT ENERGY (F20.8, written
# for the QM atoms and again for the fragments) and the printed TOT KE.
def md_totals(d, name):
    ke = [float(x) for x in re.findall(r'TOT      KE\s+=\s+(-?\d+\.\d+)', open(os.path.join(d, name + '.out')).read())]
    pot = {}
    for step, e in re.findall(r'SIMULATION STEP =\s+(\d+)\s+POT  ENERGY  =\s+(-?\d+\.\d+)',
                              open(os.path.join(d, name + '.dat')).read()):
        pot[int(step)] = float(e)
    if not ke or any(s not in pot for s in range(1, len(ke) + 1)):
        return None
    return [pot[s + 1] + ke[s] for s in range(len(ke))]


def check_md(d, single):
    fail = 0
    text = open(os.path.join(d, 'md.out')).read()
    start = re.findall(r'INITIAL POTENTIAL ENERGY =\s+(-?\d+\.\d+) AU', text)
    if not start or single is None or abs(float(start[0]) - single) > 1e-9:
        print('FAIL: md: INITIAL POTENTIAL ENERGY %s AU, the energy run at the same positions %s' % (
            start[0] if start else None, single))
        fail = 1
    else:
        print('ok   md: INITIAL POTENTIAL ENERGY %s AU is the energy run\'s' % start[0])
    full, half = md_totals(d, 'md'), md_totals(d, 'md_half')
    if full is None or half is None or len(full) != 10 or len(half) != 20:
        print('FAIL: md, md_half: not 10 and 20 steps of energies')
        return 1
    # Half the step: its even steps are the full step's times.
    half = half[1::2]
    dev = [max(abs(x - t[0]) for x in t) for t in (full, half)]
    ratio = dev[0] / dev[1] if dev[1] > 0 else 0.0
    if not 3.5 < ratio < 4.5:
        print('FAIL: md: total energy departs by %.3e kcal/mol, with half the step by %.3e: ratio %.2f, not 4' % (
            dev[0], dev[1], ratio))
        fail = 1
    else:
        print('ok   md: total energy departs by %.3e kcal/mol, with half the step by %.3e: ratio %.2f' % (
            dev[0], dev[1], ratio))
    return fail


def check(d):
    fail = 0
    out = {n: open(os.path.join(d, n + '.out')).read() for n in ('alone', 'beside', 'grad', 'grad_np2', 'fmo')}
    fail |= check_md(d, energy(os.path.join(d, 'beside.out')))
    ref = alone_table(out['alone'])
    if None in ref.values():
        print('FAIL: alone: no full fragment energy table (%s)' % ', '.join(k for k, v in ref.items() if v is None))
        return 1
    # The hydrogen bond gives both terms a size that a missing one could not hide behind.
    if not (ref['DISPERSION ENERGY'] < -1e-4 and ref['CHARGE TRANSFER ENRGY'] < -1e-4):
        print('FAIL: alone: dispersion %.10f and charge transfer %.10f are not those of a hydrogen bond' % (
            ref['DISPERSION ENERGY'], ref['CHARGE TRANSFER ENRGY']))
        fail = 1
    want_total = ref['FINAL EFP ENERGY'] - ref['POLARIZATION ENERGY']
    for name in ('beside', 'grad', 'grad_np2'):
        got = qm_table(out[name])
        bad = 0
        for qm_label, alone_label in PAIRS:
            if got[qm_label] is None or abs(got[qm_label] - ref[alone_label]) > 2e-10:
                print('FAIL: %s: "%s" is %s, the fragments alone have %s = %.10f' % (
                    name, qm_label, got[qm_label], alone_label, ref[alone_label]))
                bad = 1
        total = got['TOTAL INTERFRAGMENT INTERACTION']
        if total is None or abs(total - want_total) > 3e-10:
            print('FAIL: %s: TOTAL INTERFRAGMENT INTERACTION %s, the fragments alone without their polarisation '
                  '%.10f' % (name, total, want_total))
            bad = 1
        if not bad:
            print('ok   %s: the %d pair terms and their sum %.10f are those of the fragments alone' % (
                name, len(PAIRS), total))
        fail |= bad
    pure = re.findall(r'PURE EFP-EFP CONTRIBUTION\s+(-?\d+\.\d+)', out['fmo'])
    if not pure or abs(float(pure[-1]) - ref['FINAL EFP ENERGY']) > 1e-8:
        print('FAIL: fmo: PURE EFP-EFP CONTRIBUTION %s, the fragments alone %.10f' % (
            pure[-1] if pure else None, ref['FINAL EFP ENERGY']))
        fail = 1
    else:
        print('ok   fmo: PURE EFP-EFP CONTRIBUTION %s is the FINAL EFP ENERGY of the fragments alone' % pure[-1])
    atoms, tot, tor = gradient(out['grad'])
    if len(atoms) != 3 or len(tot) != 2 or len(tor) != 2:
        print('FAIL: grad: no gradient table of three atoms and two fragments')
        return 1
    bad, worst, drift = against_differences(d, 'grad', COMPONENTS, (atoms, tot, tor),
                                            lambda kind, i, k: 'e_%s%d%d' % (kind, i, k), energy,
                                            lambda kind: STEPS, H, TOL)
    if not bad:
        print('ok   grad: %d components within %.0e of the differences (largest %.1e), sum %.1e' % (
            len(COMPONENTS), TOL, worst, drift))
    fail |= bad
    two = gradient(out['grad_np2'])
    one = (atoms, tot, tor)
    diff = max([abs(a - b) for x, y in zip(one, two) for u, v in zip(x, y) for a, b in zip(u, v)] + [0.0])
    if any(len(x) != len(y) for x, y in zip(one, two)) or diff > 1e-8:
        print('FAIL: grad_np2: the gradient on 2 processes differs from 1 process by %.1e' % diff)
        fail = 1
    else:
        print('ok   grad_np2: the gradient of 1 process (largest difference %.1e)' % diff)
    return fail


if __name__ == '__main__':
    if sys.argv[1] == 'decks':
        decks(sys.argv[2])
    else:
        sys.exit(check(sys.argv[2]))
