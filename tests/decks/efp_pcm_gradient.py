# Decks and checks of efp_pcm_gradient.sh: the gradient of effective fragments in a polarisable
# continuum (the variable-tessera-number method, IPCDER=2) against central differences of korvid's
# own energies in the same continuum.
#   python3 efp_pcm_gradient.py decks        writes CASE.inp (RUNTYP=GRADIENT) and the displaced
#                                            energy decks CASE__*.inp, prints every name
#   python3 efp_pcm_gradient.py check DIR    compares each CASE.out with its differences
# A fragment's TOTALS are differences of energies with its three $EFRAG points translated
# together, its TORQUE of energies with them turned about a laboratory axis through its centre of
# mass; a QM atom's components of energies with that atom moved. Two kinds of cavity:
# - rigid: every body has one sphere (the hydrogens' RADII=SUAHF spheres lie inside their
#   oxygen's) and the bodies' spheres do not meet, so a move carries a body's tesserae rigidly and
#   the tessellation does not change with it: the moves and the atoms are differenced. A turn
#   would turn a body's sources but not its sphere's tessellation, which is fixed in the
#   laboratory, so the torques there are checked by the identity that turning every body (and
#   with it every tessera) about the origin changes nothing: the fragments' torques about the
#   origin and the atoms' R x g add to zero;
# - fixed: fragments alone inside one sphere given in $PCMCAV (NESFP=1), which no move or turn
#   changes: moves and turns are differenced.
import math
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from efp_cluster import A_DIP, A_MONO, A_PTS, A_QUAD, BOHR, Potential, add, matvec, sub  # noqa: E402
from efp_gradient import axis_turn  # noqa: E402

H = 1.0e-3  # bohr, and rad
TOL = 2.0e-7  # Eh/bohr, Eh/rad (the energies are printed to 1e-10)
TOL_NONSYM = 2.0e-6
SCR = {'A1': (0.7, 1.3), 'A2': (0.5, 0.9)}
# A symmetric tensor: with one that is not, the energy is stationary in the two dipole sets and
# two sets of surface charges, and the gradient, which takes the mean of the dipoles with the
# charges of the first set, is off by up to 1e-6 (the 'nonsym' case, under its own bound).
T1 = (1.3, 0.9, 1.6, 0.1, -0.2, 0.05, 0.1, -0.2, 0.05)
T2 = (1.3, 0.9, 1.6, 0.1, -0.2, 0.05, 0.15, -0.1, 0.08)
# A fragment with multipoles to quadrupoles, damped, and one with charges and a polarisable point.
POT_A = Potential(A_PTS, A_MONO, A_DIP, A_QUAD, screen=('SCREEN', SCR))
POT_P = Potential(A_PTS, A_MONO, pol=[('P1', (0.3, 0.2, 0.4), T1)])
POT_N = Potential(A_PTS, A_MONO, pol=[('P1', (0.3, 0.2, 0.4), T2)])
QM = {'water': [('O', 8.0, (0.0, 0.0, -0.1294)), ('H', 1.0, (0.0, -1.4941, 1.0274)), ('H', 1.0, (0.0, 1.4941, 1.0274))],
      # A closed-shell atom turns into itself: with it the torques about the origin add to zero
      # too, but for its tesserae, which do not turn with it (found 2e-6 with 60 tesserae a
      # sphere, 3e-8 with 240).
      'neon': [('NE', 10.0, (0.2, -0.1, 0.3))]}
QM['cation'] = QM['water']
SCF = {'cation': 'SCFTYP=UHF ICHARG=1 MULT=2'}
PCM = ' $PCM SOLVNT=WATER IEF=%s $END\n $PCMCAV RADII=SUAHF $END\n $PCMITR THRES=1.0E-11 $END\n'
FIXED = (' $PCM SOLVNT=WATER IEF=%s NESFP=1 $END\n $PCMCAV XE(1)=0.0 YE(1)=0.0 ZE(1)=0.0 RIN(1)=5.0'
         ' ALPHA(1)=1.0 $END\n $PCMITR THRES=1.0E-11 $END\n')
PAIR = [(POT_A, 'AA', (0.31, -0.27, 0.18)), (POT_P, 'PA', (1.0, 8.5, 2.0))]
INSIDE = [(POT_A, 'AA', (0.3, -0.2, -2.1)), (POT_P, 'PA', (0.1, 0.4, 2.3))]
# name: (quantum molecule, [(potential, group name, shift)], IEF, cavity)
CASES = {
    'alone_iter': (None, PAIR, '-10', 'rigid'),
    'alone_stored': (None, PAIR, '10', 'rigid'),
    'alone_ief': (None, PAIR, '-3', 'rigid'),
    'water_iter': ('water', [(POT_A, 'AA', (0.9, 0.7, 8.8))], '-10', 'rigid'),
    'water_stored': ('water', [(POT_P, 'PA', (0.9, 0.7, 8.8))], '10', 'rigid'),
    'water_ief': ('water', [(POT_A, 'AA', (0.9, 0.7, 8.8))], '-3', 'rigid'),
    # The open shell's total density.
    'cation_uhf': ('cation', [(POT_A, 'AA', (0.9, 0.7, 8.8))], '-10', 'rigid'),
    'neon_iter': ('neon', [(POT_A, 'AA', (0.9, 0.7, 8.8)), (POT_P, 'PA', (-7.9, 0.4, 1.1))], '-10', 'rigid'),
    'neon_ief': ('neon', [(POT_A, 'AA', (0.9, 0.7, 8.8)), (POT_P, 'PA', (-7.9, 0.4, 1.1))], '-3', 'rigid'),
    'inside_iter': (None, INSIDE, '-10', 'fixed'),
    'inside_stored': (None, INSIDE, '10', 'fixed'),
    'inside_ief': (None, INSIDE, '-3', 'fixed'),
    'nonsym': (None, [(POT_A, 'AA', (0.3, -0.2, -2.1)), (POT_N, 'PA', (0.1, 0.4, 2.3))], '-10', 'fixed'),
    # The cavitation (and beside the water the dispersion-repulsion) energies, their spheres
    # meeting: the analytic forces and torques less those of the same run without the terms
    # against central differences of the terms' printed energies (the gradient's own forward
    # differences of 1e-6 found within 1e-6).
    'nonel_alone': (None, [(POT_A, 'AA', (0.31, -0.27, 0.18)), (POT_P, 'PA', (1.0, 4.6, 2.0))], '-10', 'nonel'),
    'nonel_water': ('water', [(POT_A, 'AA', (0.9, 0.7, 5.2))], '-3', 'nonel'),
}
NONEL = {'nonel_alone': 'ICAV=1', 'nonel_water': 'ICAV=1 IDISP=1'}
TOL_NONEL = 2.0e-6


def points(pot, shift, moved=None):
    pts = [(n, add(x, shift)) for n, x, _, _ in pot.pts[:3]]
    if moved:
        kind, comp, sign = moved
        if kind == 'move':
            d = [0.0, 0.0, 0.0]
            d[comp] = sign * H
            pts = [(n, add(x, tuple(d))) for n, x in pts]
        else:
            r, com = axis_turn(comp, sign * H), pot.com(shift)
            pts = [(n, add(com, matvec(r, sub(x, com)))) for n, x in pts]
    return pts


def deck(case, runtyp, moved=None, off=False):
    """moved: (kind, body, comp, sign); body -1 - a is QM atom a, else fragment body."""
    qm, frags, ief, cavity = CASES[case]
    pcm = (FIXED if cavity == 'fixed' else PCM) % ief
    if cavity == 'nonel' and not off:
        pcm = pcm.replace('IEF=%s ' % ief, 'IEF=%s %s ' % (ief, NONEL[case]))
    cards, groups = [], {}
    for f, (pot, name, shift) in enumerate(frags):
        m = moved[0:1] + moved[2:] if moved and moved[1] == f else None
        cards.append('FRAGNAME=' + name + '\n' + '\n'.join(
            ' %s %s' % (n, ' '.join('%.13f' % (v / BOHR) for v in x)) for n, x in points(pot, shift, m)))
        groups[name] = pot.group(name)
    efrag = ' $EFRAG\nCOORD=CART NOEXREP\n%s\n $END\n%s\n' % ('\n'.join(cards), '\n'.join(groups.values()))
    if not qm:
        return ' $CONTRL COORD=FRAGONLY RUNTYP=%s $END\n%s%s' % (runtyp, pcm, efrag)
    water = [list(w) for w in QM[qm]]
    if moved and moved[1] < 0:
        x = list(water[-1 - moved[1]][2])
        x[moved[2]] += moved[3] * H
        water[-1 - moved[1]][2] = tuple(x)
    if qm == 'neon':
        # Its sphere's pattern does not turn with it: fine enough that this stays below 1e-7.
        pcm += ' $TESCAV NTSALL=240 $END\n $SYSTEM MWORDS=20 $END\n'
    atoms = '\n'.join('%s %.1f %s' % (n, z, ' '.join('%.13f' % (v / BOHR) for v in x)) for n, z, x in water)
    return (' $CONTRL %s RUNTYP=%s $END\n $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 $END\n'
            ' $SCF CONV=1.0E-10 $END\n%s $DATA\nWATER AND FRAGMENTS IN WATER\nC1\n%s\n $END\n%s') % (
                SCF.get(qm, 'SCFTYP=RHF'), runtyp, pcm, atoms, efrag)


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def components(case):
    qm, frags, _, cavity = CASES[case]
    kinds = ('move', 'turn') if cavity in ('fixed', 'nonel') else ('move',)
    out = [(kind, f, c) for f in range(len(frags)) for kind in kinds for c in range(3)]
    if qm in ('water', 'cation') and cavity != 'nonel':
        out += [('atom', -1 - a, c) for a in (1, 2) for c in range(3)]
    return out


def decks():
    names = []
    for case in CASES:
        with open(case + '.inp', 'w') as f:
            f.write(deck(case, 'GRADIENT'))
        names.append(case)
        if CASES[case][3] == 'nonel':
            with open(case + '_off.inp', 'w') as f:
                f.write(deck(case, 'GRADIENT', off=True))
            names.append(case + '_off')
        for kind, body, comp in components(case):
            for sign, tag in ((1, 'p'), (-1, 'm')):
                name = '%s__%s%d%d%s' % (case, kind, body + 9, comp, tag)
                with open(name + '.inp', 'w') as f:
                    f.write(deck(case, 'ENERGY', (kind if kind != 'atom' else 'atom', body, comp, sign)))
                names.append(name)
    print(' '.join(names))


def nonel_energy(path):
    text = open(path).read()
    # The hartree lines of the summary (the kcal/mol lines of the terms end in KCAL/MOL).
    return sum(float(re.findall(r'^\s*' + name + r'\s+=\s+(-?\d+\.\d+)\s*$', text, re.M)[-1])
               for name in ('GCAVP', 'GDISP', 'GREP') if re.search(r'^\s*' + name + r'\s+=\s+-?\d+\.\d+\s*$', text, re.M))


def energy(path, qm):
    pat = r'FINAL [RU]HF ENERGY IS\s+(-?\d+\.\d+)' if qm else r'FINAL EFPPCM ENERGY\s+=\s+(-?\d+\.\d+)'
    found = re.findall(pat, open(path).read())
    if not found:
        raise ValueError('no energy in ' + path)
    return float(found[-1])


def gradient(path, natoms):
    text = open(path).read()
    block = text.split('GRADIENT OF THE ENERGY')[-1] if 'GRADIENT OF THE ENERGY' in text else ''
    atoms = [tuple(map(float, m.groups())) for m in
             re.finditer(r'^\s+\d+\s+[A-Z]+\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s*$', block, re.M)][:natoms]
    tot = [tuple(map(float, m.groups())) for m in re.finditer(r'TOTALS\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)', text)]
    tor = [tuple(map(float, m.groups())) for m in re.finditer(r'TORQUE\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)', text)]
    return atoms, tot, tor, text


def check(d):
    fail = 0
    for case in CASES:
        qm, frags, _, cavity = CASES[case]
        atoms, tot, tor, text = gradient(os.path.join(d, case + '.out'), len(QM[qm]) if qm else 0)
        if len(tot) < len(frags) or len(tor) < len(frags) or (qm and len(atoms) != len(QM[qm])):
            print('FAIL: %s: no gradient or fragment table' % case)
            fail = 1
            continue
        full = tot
        if cavity == 'nonel':
            _, tot0, tor0, _ = gradient(os.path.join(d, case + '_off.out'), 0)
            if len(tot0) < len(frags) or len(tor0) < len(frags):
                print('FAIL: %s_off: no fragment table' % case)
                fail = 1
                continue
            tot = [tuple(a - b for a, b in zip(t, u)) for t, u in zip(tot, tot0)]
            tor = [tuple(a - b for a, b in zip(t, u)) for t, u in zip(tor, tor0)]
        bad, worst = 0, {'move': 0.0, 'turn': 0.0, 'atom': 0.0}
        for kind, body, comp in components(case):
            name = '%s__%s%d%d' % (case, kind, body + 9, comp)
            try:
                of = nonel_energy if cavity == 'nonel' else lambda path: energy(path, qm)
                ep, em = of(os.path.join(d, name + 'p.out')), of(os.path.join(d, name + 'm.out'))
            except (OSError, ValueError) as e:
                print('FAIL: %s: %s' % (name, e))
                bad = 1
                continue
            fd = (ep - em) / (2 * H)
            got = atoms[-1 - body][comp] if kind == 'atom' else tot[body][comp] if kind == 'move' else tor[body][comp]
            tol = TOL_NONSYM if case == 'nonsym' else TOL_NONEL if cavity == 'nonel' else TOL
            worst[kind] = max(worst[kind], abs(got - fd))
            print('     %s: analytic %.9f, central difference %.9f' % (name, got, fd))
            if abs(got - fd) > tol:
                print('FAIL: %s: analytic %.9f, central difference %.9f' % (name, got, fd))
                bad = 1
        # Moving, and in a rigid cavity turning, everything together changes nothing.
        drift = max(abs(sum(a[c] for a in atoms) + sum(t[c] for t in full[:len(frags)])) for c in range(3))
        if cavity != 'fixed' and drift > 1e-6:
            print('FAIL: %s: the atoms and fragments add to %.2e, not zero' % (case, drift))
            bad = 1
        if cavity == 'rigid' and qm in (None, 'neon'):
            turn = [0.0, 0.0, 0.0]
            bodies = [(x, g) for (_, _, x), g in zip(QM[qm], atoms)] if qm else []
            for (pot, _, shift), t, f in zip(frags, tor, tot):
                bodies.append((pot.com(shift), f))
                turn = [a + b for a, b in zip(turn, t)]
            for x, g in bodies:
                turn = [a + b for a, b in zip(turn, cross(x, g))]
            worst['turn'] = max(abs(v) for v in turn)
            if worst['turn'] > 1e-7:
                print('FAIL: %s: the torques about the origin add to %s, not zero' % (case, turn))
                bad = 1
        fail |= bad
        if not bad:
            turns = ('turns within %.1e' % worst['turn'] if cavity in ('fixed', 'nonel') else
                     'torques about the origin add to %.1e' % worst['turn'] if qm in (None, 'neon') else 'turns unchecked')
            print('ok   %s: moves within %.1e, %s, atoms within %.1e, sum of forces %.1e' % (
                case, worst['move'], turns, worst['atom'], drift))
    return fail


if __name__ == '__main__':
    if sys.argv[1] == 'decks':
        decks()
    else:
        sys.exit(check(sys.argv[2]))
