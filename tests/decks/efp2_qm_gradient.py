# Decks and checks of efp2_qm_gradient.sh: a QM water (RHF/6-31G) beside waters whose potential a
# MAKEFP run wrote (multipoles, polarisable points, dynamic polarisabilities, projection basis and
# localized orbitals, canonical orbitals), against central differences of korvid's own energies.
#   python3 efp2_qm_gradient.py decks EFP       writes CASE.inp (RUNTYP=GRADIENT) and the displaced
#                                               energy decks CASE__*.inp from the group in file EFP,
#                                               prints every name
#   python3 efp2_qm_gradient.py check DIR       compares each CASE.out with its differences
# A QM-atom component is the central difference (four points, +-h and +-2h) of energies with that
# atom moved, in bohr; a fragment's TOTALS that of energies with its $EFRAG points translated
# together (two points, +-h); its TORQUE that of energies with the points turned, in rad, about a
# laboratory axis through its centre of mass (two points). (The two-point difference at h = 1e-3
# misses the QM atoms' exact gradient by up to 4e-7, the energy's third derivative.) The
# fragments are given in the potential's own geometry (turned and moved), so the centre of mass
# is that of the points given.
# FMO2 (the QM water and a second one as the two FMO fragments) beside the same two fragments, all
# terms on and with NOPOL: the same components of the first water and the fragments against
# four-point central differences of E(2), h = 5e-3 bohr or rad (its F19.9 has 1e-9; 5e-7; two
# points miss the near fragment's torque by 2.5e-6), all atoms and fragments adding to zero; an energy run at
# the reference geometry has the gradient run's E(2) (1e-9); 2 processes the same gradient. The
# n-mers' induced dipoles answer their exchange repulsion's orbital response as the plain run's
# do (without that answer the torques missed by 1e-4, the atoms by 7e-5); NOPOL leaves each
# fragment its count of polarisable points, and the energy run's fragment-fragment polarisation
# step walked them into the saved fragment orbitals (E(2) off by 1e-4 from the gradient run's).
import math
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import efp2_frames as frames  # noqa: E402
from efp2_frames import against_differences, axis_turn, matvec, potential  # noqa: E402

BOHR = 1.8897259877218677
H = 1.0e-3
TOL = 2.0e-7
# The QM water, angstrom.
QM = [('O', 8.0, (0.0, 0.0, 0.0)), ('H', 1.0, (0.9570, 0.0, 0.0)), ('H', 1.0, (-0.2396, 0.9265, 0.0))]


# Each fragment: a turn of the potential's frame (axis, angle in rad, applied in order) and the
# place of its oxygen, bohr. The first puts the hydrogens away from the QM water at an O-O distance
# of 2.9 angstrom; the second sits above the QM hydrogen, tilted.
PLACES = [([(1, -math.pi / 2), (0, 0.3), (2, 0.2)], (5.50, 0.35, 0.25)),
          ([(0, 1.1), (1, 0.4)], (-1.2, 5.4, 1.3))]
STEPS = ((1, 'p'), (-1, 'm'), (2, 'P'), (-2, 'M'))


# The fragments' components meet the tolerance with two points (their third derivatives are small).
def steps(kind):
    return STEPS if kind == 'atom' else STEPS[:2]


# The gradient cases, every term of the potential on: the induced dipoles answer the exchange
# repulsion's orbital response (without that answer the gradient missed the differences by up to
# 3e-4), the two fragments polarise each other.
CASES = {'one': 1, 'two': 2, 'one_np2': 1, 'two_np2': 2}
# The FMO cases: the $EFRAG options.
FMO_CASES = {'fmo': '', 'fmo_nopol': ' NOPOL', 'fmo_np2': ''}
FMO_H = 5.0e-3
FMO_TOL = 5.0e-7
# The second FMO water, angstrom, 2.96 angstrom from the QM oxygen.
FMO_SECOND = [('O', 8.0, (-2.4, -1.7, -0.3)), ('H', 1.0, (-1.632, -1.124, -0.3)), ('H', 1.0, (-2.592, -1.844, 0.629))]


def placed(atoms, f):
    return frames.placed(atoms, PLACES[f])


def components(n):
    # With two fragments the hydrogen nearest the second one stands for the QM atoms.
    c = [('atom', a, k) for a in (range(3) if n == 1 else (2,)) for k in range(3)]
    for f in range(n):
        c += [('move', f, k) for k in range(3)] + [('turn', f, k) for k in range(3)]
    return c


# fmo: None for the plain run, else the FMO2 deck with these $EFRAG options.
def fmo_components(case):
    # NOPOL: the fragments' components (its energy runs were the ones hurt).
    c = [] if case == 'fmo_nopol' else [('atom', a, k) for a in range(3) for k in range(3)]
    for f in range(2):
        c += [('move', f, k) for k in range(3)] + [('turn', f, k) for k in range(3)]
    return c


def deck(group, atoms, n, runtyp, moved=None, fmo=None):
    h = H if fmo is None else FMO_H
    qm = [list(q) for q in QM]
    frags = [placed(atoms, f) for f in range(n)]
    if moved:
        kind, i, k, sign = moved
        if kind == 'atom':
            x = list(qm[i][2])
            x[k] += sign * h / BOHR
            qm[i][2] = tuple(x)
        elif kind == 'move':
            pts, com = frags[i]
            d = [0.0, 0.0, 0.0]
            d[k] = sign * h
            frags[i] = ([(nm, tuple(a + b for a, b in zip(x, d))) for nm, x in pts], com)
        else:
            pts, com = frags[i]
            r = axis_turn(k, sign * h)
            frags[i] = ([(nm, tuple(c + v for c, v in zip(com, matvec(r, tuple(x[j] - com[j] for j in range(3))))))
                         for nm, x in pts], com)
    cards = ''.join('FRAGNAME=WATER\n' + ''.join(' %s %s\n' % (nm, ' '.join('%.13f' % (v / BOHR) for v in x))
                                                 for nm, x in pts) for pts, _ in frags)
    if fmo is not None:
        xyz = '\n'.join('%s %.1f %s' % (nm, z, ' '.join('%.12f' % v for v in x)) for nm, z, x in qm + FMO_SECOND)
        return (' $CONTRL RUNTYP=%s $END\n $BASIS GBASIS=N31 NGAUSS=6 $END\n $SCF CONV=1.0E-10 $END\n'
                ' $FMO NFRAG=2 INDAT(1)=1,1,1,2,2,2 $END\n $FMOXYZ\n%s\n $END\n'
                ' $DATA\nTWO FMO WATERS BESIDE MAKEFP WATERS\nC1\nH 1\nO 8\n $END\n'
                ' $EFRAG\nCOORD=CART%s\n%s $END\n%s') % (runtyp, xyz, fmo, cards, group)
    data = '\n'.join('%s %.1f %s' % (nm, z, ' '.join('%.12f' % v for v in x)) for nm, z, x in qm)
    return (' $CONTRL SCFTYP=RHF RUNTYP=%s $END\n $BASIS GBASIS=N31 NGAUSS=6 $END\n $SCF CONV=1.0E-11 $END\n'
            ' $DATA\nQM WATER BESIDE MAKEFP WATERS\nC1\n%s\n $END\n $EFRAG\nCOORD=CART\n%s $END\n%s') % (
                runtyp, data, cards, group)


# The fragment with every term of its potential beside the QM water, as a user types it (angstrom,
# the fragment's points not in the potential's own geometry).
def polarised(group):
    return (' $CONTRL SCFTYP=RHF RUNTYP=ENERGY $END\n $BASIS GBASIS=N31 NGAUSS=6 $END\n $SCF CONV=1.0E-10 $END\n'
            ' $DATA\nQM WATER BESIDE A MAKEFP WATER\nC1\nO 8.0 0.0 0.0 0.0\nH 1.0 0.9570 0.0 0.0\n'
            'H 1.0 -0.2396 0.9265 0.0\n $END\n $EFRAG\nCOORD=CART\nFRAGNAME=WATER\n O1 2.9100 0.0 0.0\n'
            ' H2 3.4960 0.0 0.7570\n H3 3.4960 0.0 -0.7570\n $END\n' + group)


def decks(efp):
    group, atoms = potential(efp)
    open('polarised.inp', 'w').write(polarised(group))
    names = ['polarised']
    for case, n in CASES.items():
        open(case + '.inp', 'w').write(deck(group, atoms, n, 'GRADIENT'))
        names.append(case)
        if case.endswith('_np2'):
            continue
        for kind, i, k in components(n):
            for sign, tag in steps(kind):
                name = '%s__%s%d%d%s' % (case, kind, i, k, tag)
                open(name + '.inp', 'w').write(deck(group, atoms, n, 'ENERGY', (kind, i, k, sign)))
                names.append(name)
    for case, opt in FMO_CASES.items():
        open(case + '.inp', 'w').write(deck(group, atoms, 2, 'GRADIENT', fmo=opt))
        names.append(case)
        if case.endswith('_np2'):
            continue
        open(case + '__energy.inp', 'w').write(deck(group, atoms, 2, 'ENERGY', fmo=opt))
        names.append(case + '__energy')
        for kind, i, k in fmo_components(case):
            for sign, tag in STEPS:
                name = '%s__%s%d%d%s' % (case, kind, i, k, tag)
                open(name + '.inp', 'w').write(deck(group, atoms, 2, 'ENERGY', (kind, i, k, sign), fmo=opt))
                names.append(name)
    print(' '.join(names))


NUM = r'\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)'


def gradient(path):
    text = open(path).read()
    last = text.split('GRADIENT OF THE ENERGY')[-1]
    atoms = [tuple(map(float, m.groups())) for m in re.finditer(r'^\s+\d+ [A-Z]+' + NUM + r'\s*$', last, re.M)][:3]
    tot = [tuple(map(float, m.groups())) for m in re.finditer(r'TOTALS' + NUM, text)]
    tor = [tuple(map(float, m.groups())) for m in re.finditer(r'TORQUE' + NUM, text)]
    return atoms, tot, tor, text


def energy(path):
    found = re.findall(r'TOTAL ENERGY =\s+(-?\d+\.\d+)', open(path).read())
    return float(found[-1]) if found else None


# An FMO2 gradient: every atom's row of G(2), the last fragment table, and E(2).
def fmo_gradient(path):
    text = open(path).read()
    g2 = text.split('no BSSE: G(2)')[-1] if 'no BSSE: G(2)' in text else ''
    atoms = [tuple(map(float, m.groups())) for m in re.finditer(r'^\s+\d+\s+\d+\s+\d+\.\d' + NUM + r'\s*$', g2, re.M)]
    table = text.split('FRAGMENT GRADIENT INFORMATION')[-1]
    tot = [tuple(map(float, m.groups())) for m in re.finditer(r'TOTALS' + NUM, table)]
    tor = [tuple(map(float, m.groups())) for m in re.finditer(r'TORQUE' + NUM, table)]
    return atoms, tot, tor, fmo_energy(path)


def fmo_energy(path):
    found = re.findall(r'Euncorr\(2\)=\s*(-?\d+\.\d+)', open(path).read())
    return float(found[-1]) if found else None


def check_fmo(d):
    fail = 0
    one = None
    for case in FMO_CASES:
        atoms, tot, tor, e2 = fmo_gradient(os.path.join(d, case + '.out'))
        if len(atoms) != 6 or len(tot) != 2 or len(tor) != 2 or e2 is None:
            print('FAIL: %s: no E(2) or G(2) table of six atoms and two fragments' % case)
            fail = 1
            continue
        if case == 'fmo':
            one = (atoms, tot, tor)
        if case.endswith('_np2'):
            if one is None:
                continue
            diff = max(abs(a - b) for x, y in zip(one, (atoms, tot, tor)) for u, v in zip(x, y) for a, b in zip(u, v))
            if diff > 1e-8:
                print('FAIL: %s: the gradient on 2 processes differs from 1 process by %.1e' % (case, diff))
                fail = 1
            else:
                print('ok   %s: the gradient of 1 process (largest difference %.1e)' % (case, diff))
            continue
        bad = 0
        e_run = fmo_energy(os.path.join(d, case + '__energy.out'))
        if e_run is None or abs(e_run - e2) > 1e-9:
            print('FAIL: %s: the energy run has E(2) %s, the gradient run %.9f' % (case, e_run, e2))
            bad = 1
        b, worst, drift = against_differences(d, case, fmo_components(case), (atoms, tot, tor),
                                              lambda kind, i, k: '%s__%s%d%d' % (case, kind, i, k), fmo_energy,
                                              lambda kind: STEPS, FMO_H, FMO_TOL)
        bad |= b
        if not bad:
            print('ok   %s: E(2) of the energy run; %d components within %.0e of the differences (largest %.1e), '
                  'sum %.1e' % (case, len(fmo_components(case)), FMO_TOL, worst, drift))
        fail |= bad
    return fail


def check(d):
    fail = 0
    # The polarised fragment: the run goes past the SCF (its energy that of the run before the
    # exchange repulsion was added, which stopped there) and adds the exchange repulsion to it.
    text = open(os.path.join(d, 'polarised.out')).read()
    rhf = re.findall(r'FINAL RHF ENERGY IS\s+(-?\d+\.\d+)', text)
    ex = re.findall(r'EXCHANGE REPULSION ENERGY \(\s*(-?\d+\.\d+)\)', text)
    tot = re.findall(r'TOTAL ENERGY =\s+(-?\d+\.\d+)', text)
    # The header's dispersion and charge transfer are the fragments' pair terms: it says so.
    note = ('DISPERSION AND CHARGE TRANSFER ARE TERMS BETWEEN FRAGMENTS: THE AB INITIO\n'
            '   MOLECULE MEETS THE FRAGMENTS BY ELECTROSTATICS, POLARIZATION AND EXCHANGE\n   REPULSION ONLY.')
    if 'DISPERSION=T  CHARGE TRANSFER=T' not in text or note not in text:
        print('FAIL: polarised: the header does not say that dispersion and charge transfer are fragment pair terms')
        fail = 1
    if not (rhf and ex and tot) or 'INDUCED DIPOLE' not in text:
        print('FAIL: polarised: no SCF energy, exchange repulsion, induced dipole or total energy')
        fail = 1
    elif abs(float(rhf[-1]) + 75.9993786081) > 1e-9 or not 1e-4 < float(ex[-1]) < 1e-2 or \
            abs(float(rhf[-1]) + float(ex[-1]) - float(tot[-1])) > 2e-10:
        print('FAIL: polarised: RHF %s, exchange repulsion %s, total %s' % (rhf[-1], ex[-1], tot[-1]))
        fail = 1
    else:
        print('ok   polarised: RHF %s plus the exchange repulsion %s is the total %s' % (rhf[-1], ex[-1], tot[-1]))
    for case, n in CASES.items():
        atoms, tot, tor, text = gradient(os.path.join(d, case + '.out'))
        if len(atoms) != 3 or len(tot) != n or len(tor) != n:
            print('FAIL: %s: no gradient table of three atoms and %d fragments' % (case, n))
            fail = 1
            continue
        for term in ('EXCHANGE REPULSION ENERGY (',):
            if term not in text:
                print('FAIL: %s: no %s' % (case, term))
                fail = 1
        base = case.replace('_np2', '')
        bad, worst, drift = against_differences(d, case, components(n), (atoms, tot, tor),
                                                lambda kind, i, k: '%s__%s%d%d' % (base, kind, i, k), energy,
                                                steps, H, TOL)
        if not bad:
            print('ok   %s: %d components within %.0e of the differences (largest %.1e), sum %.1e' % (
                case, len(components(n)), TOL, worst, drift))
        fail |= bad
    return fail | check_fmo(d)


if __name__ == '__main__':
    if sys.argv[1] == 'decks':
        decks(sys.argv[2])
    else:
        sys.exit(check(sys.argv[2]))
