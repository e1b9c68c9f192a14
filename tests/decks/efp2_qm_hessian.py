# Decks and checks of efp2_qm_hessian.sh: the semi-numerical Hessian of a QM ammonia (RHF/6-31G(d))
# beside two moving waters whose potential RUNTYP=MAKEFP writes (examples/water_makefp.inp, every
# term on: the exchange repulsion answers the molecule's orbitals), against central differences of
# korvid's own analytic gradients.
#   python3 efp2_qm_hessian.py decks EFP    writes the Hessian decks (RUNTYP=HESSIAN, METHOD=SEMINUM)
#                                           and the gradient decks g__*.inp from the group in file
#                                           EFP, prints every name
#   python3 efp2_qm_hessian.py check DIR    compares each Hessian's $HESS with the differences
# The 24 coordinates are the atoms' x, y, z, then per fragment its translation x, y, z and its
# rotation about laboratory axes through its centre of mass (the fragments are given in the
# potential's own geometry, turned and moved, so that centre is that of the points given). The
# reference of an element H(r, c) is the central difference (h = 1e-3 bohr and rad) of gradient
# component r over coordinate c, averaged with that of c over r, as the Hessian is symmetrised; a
# gradient is that of a GRADIENT run (the atoms' from the $VIB entry it prints, then each
# fragment's TOTALS and TORQUE). The user's Hessian (hess) steps forward by the default VIBSIZ of
# 1e-2: its QM-fragment block meets the differences within 5e-4 (that step's own error is 2.3e-4
# at most there); the central one (hess2, NVIB=2, VIBSIZ=1e-3, and hess2_np2 on 2 processes)
# steps as the differences do: every element within 5e-6 (the printed digits of the gradients
# over 2h, and the SCF's convergence). Before the one-pass two-electron gradient of the fragment
# points took the exchange repulsion's response density, the QM-fragment block missed by up to 4.6.
import math
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import efp2_frames as frames  # noqa: E402
from efp2_frames import axis_turn, matvec, potential  # noqa: E402

H = 1.0e-3
NH3 = [('N', 7.0, (0.0, 0.0, 0.0)), ('H', 1.0, (1.7717, 0.0, -0.7200)), ('H', 1.0, (-1.0662, 1.4149, -0.7200)),
       ('H', 1.0, (-0.4883, -1.7030, -0.7200))]
NAT = len(NH3)
# Each water: turns of the potential's frame (axis, angle in rad, in order) and the place of its
# oxygen, bohr. The first takes the hydrogen bond of the first N-H (O 3.7 bohr from its H), the
# second gives one to the nitrogen's lone pair (its H 3.65 bohr from N).
PLACES = [([(1, 1.956), (0, 0.3)], (5.20, 0.0, -2.11)),
          ([(0, math.pi - math.atan2(1.494, 1.156)), (2, 0.5)], (0.4, -0.3, 5.5))]
NF = len(PLACES)
N = 3 * NAT + 6 * NF


def placed(atoms, f):
    return frames.placed(atoms, PLACES[f])


def cards(frags, name='WATER'):
    return ''.join('FRAGNAME=%s\n' % name + ''.join(' %s %s\n' % (nm, ' '.join('%.13f' % v for v in x)) for nm, x in pts)
                   for pts, _ in frags)


def deck(group, atoms, runtyp, moved=None, force=' $FORCE METHOD=SEMINUM $END\n'):
    """moved: (coordinate c, sign): an atom component, a fragment translation or rotation."""
    qm = [[n, z, list(x)] for n, z, x in NH3]
    frags = [placed(atoms, f) for f in range(NF)]
    if moved:
        c, sign = moved
        if c < 3 * NAT:
            qm[c // 3][2][c % 3] += sign * H
        else:
            f, k = divmod(c - 3 * NAT, 6)
            pts, com = frags[f]
            if k < 3:
                d = [0.0, 0.0, 0.0]
                d[k] = sign * H
                pts = [(nm, tuple(a + b for a, b in zip(x, d))) for nm, x in pts]
            else:
                r = axis_turn(k - 3, sign * H)
                pts = [(nm, tuple(o + v for o, v in zip(com, matvec(r, tuple(x[j] - com[j] for j in range(3))))))
                       for nm, x in pts]
            frags[f] = (pts, com)
    data = '\n'.join('%s %.1f %s' % (nm, z, ' '.join('%.12f' % v for v in x)) for nm, z, x in qm)
    return (' $CONTRL SCFTYP=RHF RUNTYP=%s UNITS=BOHR $END\n $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 $END\n'
            ' $SCF CONV=1.0E-10 $END\n%s $DATA\nNH3 BESIDE TWO MAKEFP WATERS\nC1\n%s\n $END\n'
            ' $EFRAG\nCOORD=CART POSITION=OPTIMIZE\n%s $END\n%s') % (
                runtyp, force if runtyp == 'HESSIAN' else '', data, cards(frags), group)


# The user's deck (the default step, forward) and a central one whose step is that of the
# differences: the tolerance of each, and the elements it compares (the QM-fragment block, or all of them).
HESSIANS = {'hess': (' $FORCE METHOD=SEMINUM $END\n', 5.0e-4, 'qmfrag'),
            'hess2': (' $FORCE METHOD=SEMINUM NVIB=2 VIBSIZ=0.001 $END\n', 5.0e-6, 'all'),
            'hess2_np2': (' $FORCE METHOD=SEMINUM NVIB=2 VIBSIZ=0.001 $END\n', 5.0e-6, 'all')}


def decks(efp):
    group, atoms = potential(efp)
    names = []
    for name, (force, _, _) in HESSIANS.items():
        open(name + '.inp', 'w').write(deck(group, atoms, 'HESSIAN', force=force))
        names.append(name)
    for c in range(N):
        for sign, tag in ((1, 'p'), (-1, 'm')):
            name = 'g__%02d%s' % (c, tag)
            open(name + '.inp', 'w').write(deck(group, atoms, 'GRADIENT', (c, sign)))
            names.append(name)
    print(' '.join(names))


NUM = r'\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)'


def gradient(path):
    """The N components of a GRADIENT run: the atoms' from the $VIB entry it prints, then each
    fragment's TOTALS and TORQUE; None when one is missing."""
    text = open(path).read()
    at = text.rfind('IVIB=   0 IATOM=   0 ICOORD=   0')
    if at < 0:
        return None
    atoms = [float(v) for v in re.findall(r'-?\d\.\d+E[-+]\d\d', text[text.index('\n', at):])[:3 * NAT]]
    tot = re.findall(r'TOTALS' + NUM, text)
    tor = re.findall(r'TORQUE' + NUM, text)
    if len(atoms) != 3 * NAT or len(tot) != NF or len(tor) != NF:
        return None
    return atoms + [float(v) for f in range(NF) for v in tot[f] + tor[f]]


def punched_hessian(path):
    text = open(path).read()
    at = text.rfind(' $HESS')
    if at < 0:
        return None
    body = text[at:text.index(' $END', at)].split('\n')[2:]
    rows = {}
    for line in body:
        if len(line) < 5:
            continue
        r = int(line[:2])
        vals = [float(line[5 + 15 * i:20 + 15 * i]) for i in range((len(line) - 5) // 15)]
        rows.setdefault(r, []).append(vals)
    # Rows number modulo 100 in the order they come: the full rows in turn.
    flat = [v for r in sorted(rows, key=lambda r: list(rows).index(r)) for chunk in rows[r] for v in chunk]
    if len(flat) != N * N:
        return None
    return [flat[i * N:(i + 1) * N] for i in range(N)]


def check(d):
    cols = []
    for c in range(N):
        gp = gradient(os.path.join(d, 'g__%02dp.out' % c))
        gm = gradient(os.path.join(d, 'g__%02dm.out' % c))
        if gp is None or gm is None:
            print('FAIL: g__%02d: no gradient' % c)
            return 1
        cols.append([(p - m) / (2 * H) for p, m in zip(gp, gm)])
    fail = 0
    for name, (_, tol, which) in HESSIANS.items():
        hess = punched_hessian(os.path.join(d, name + '.dat'))
        if hess is None:
            print('FAIL: %s: no $HESS of %d coordinates on the punch file' % (name, N))
            fail = 1
            continue
        rows = range(3 * NAT) if which == 'qmfrag' else range(N)
        pairs = [(r, c) for r in rows for c in (range(3 * NAT, N) if which == 'qmfrag' else range(N))]
        bad, worst = 0, 0.0
        for r, c in pairs:
            ref = 0.5 * (cols[c][r] + cols[r][c])
            err = abs(hess[r][c] - ref)
            worst = max(worst, err)
            if err > tol:
                if bad < 6:
                    print('FAIL: %s H(%d,%d): semi-numerical %.7f, central differences %.7f' % (
                        name, r + 1, c + 1, hess[r][c], ref))
                bad += 1
        what = 'QM-fragment elements' if which == 'qmfrag' else 'elements'
        if bad:
            print('FAIL: %s: %d of the %d %s miss the differences by more than %.0e (largest %.1e)' % (
                name, bad, len(pairs), what, tol, worst))
            fail = 1
        else:
            print('ok   %s: the %d %s within %.0e of the differences (largest %.1e)' % (
                name, len(pairs), what, tol, worst))
    return fail


if __name__ == '__main__':
    if sys.argv[1] == 'decks':
        decks(sys.argv[2])
    else:
        sys.exit(check(sys.argv[2]))
