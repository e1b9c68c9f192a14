# Decks and checks of efp2_pairs.sh: the hand-made second-model water (efp2_water*.grp, written by
# efp2_water_gen.py with psi4 1.3.2) in pairs of fragments alone and beside a QM water; the
# reference values (efp2_reference.txt) are the psi4 recomputations of the generator.
#   python3 efp2_pairs.py decks            writes NAME.inp for every case, prints the names
#   python3 efp2_pairs.py check DIR        compares DIR/NAME.out with the references
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
B = 1.8897259877218677
OWN = [('O1', (0.0, 0.0, -0.1294)), ('H2', (1.4305, 0.0, 1.0267)), ('H3', (-1.4305, 0.0, 1.0267))]
T_XR, T_FAR, T_QM = (0.3, 5.2, 0.4), (0.0, 30.0, 0.0), (0.2, 5.4, 0.3)
T_CTFAR = (0.0, 0.0, 8.0)
QMDATA = """ $DATA
QM WATER BESIDE AN EFP2 WATER, 6-31G DIGITS TYPED
C1
O 8.0 %s
S 6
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

H 1.0 %s
S 3
 1 18.7311370 0.03349460
 2 2.8253937 0.23472695
 3 0.6401217 0.81375733
S 1
 1 0.1612778 1.0

H 1.0 %s
S 3
 1 18.7311370 0.03349460
 2 2.8253937 0.23472695
 3 0.6401217 0.81375733
S 1
 1 0.1612778 1.0

 $END
"""


def ang(x):
    return '%.16f %.16f %.16f' % tuple(v / B for v in x)


def frag(name, t):
    return 'FRAGNAME=%s\n' % name + ''.join(' %s %s\n' % (n, ang(tuple(x[k] + t[k] for k in range(3)))) for n, x in OWN)


def group(f):
    return open(os.path.join(HERE, f)).read()


def refs():
    out = {}
    for line in open(os.path.join(HERE, 'efp2_reference.txt')):
        f = line.split()
        if f and not f[0].startswith('#'):
            out[f[0]] = float(f[1])
    return out


def curve():
    """The rows of efp2_curve.txt (efp2_curve_gen.py, aug-cc-pVDZ water WATADZ): name, the model's
    exchange repulsion recomputed on psi4's S and T, psi4 SAPT0 E_exch(10), the second water's atoms
    (bohr, O H H; the first sits at its own place)."""
    rows = []
    for line in open(os.path.join(HERE, 'efp2_curve.txt')):
        if line.startswith('#') or not line.strip():
            continue
        head, xyz = line.split('#')
        name, model, exch10 = head.split()
        v = [float(t) for t in xyz.split()]
        rows.append((name, float(model), float(exch10), [v[0:3], v[3:6], v[6:9]]))
    return rows


def fragonly(frags, groups, options=''):
    return (' $CONTRL COORD=FRAGONLY RUNTYP=ENERGY $END\n $EFRAG\nCOORD=CART %s\n' % options + ''.join(frags) +
            ' $END\n' + ''.join(group(g) for g in groups))


def cases():
    c = {}
    c['xr'] = fragonly([frag('WATEF2', (0, 0, 0)), frag('WATEF2', T_XR)], ['efp2_water.grp'])
    c['far'] = fragonly([frag('WATEF2', (0, 0, 0)), frag('WATEF2', T_FAR)], ['efp2_water.grp'])
    c['ct'] = fragonly([frag('WATEFM', (0, 0, 0)), frag('WATEFM', T_XR)], ['efp2_water_mult.grp'])
    # The same pair written the other way round in $EFRAG.
    # 8 bohr apart no canonical orbital overlap passes 0.1 (largest 0.037 on psi4's integrals; the
    # localized orbitals' largest is 8.0e-4): electrostatics and exchange repulsion stay, the charge
    # transfer adds nothing.
    c['ct_far'] = fragonly([frag('WATEFM', (0, 0, 0)), frag('WATEFM', T_CTFAR)], ['efp2_water_mult.grp'])
    c['ct_swap'] = fragonly([frag('WATEFM', T_XR), frag('WATEFM', (0, 0, 0))], ['efp2_water_mult.grp'])
    c['dbl_closed'] = fragonly([frag('WATEFD', (0, 0, 0)), frag('WATEF2', T_XR)], ['efp2_water_dbl.grp', 'efp2_water.grp'])
    c['dbl_pair'] = fragonly([frag('WATEFD', (0, 0, 0)), frag('WATEFD', T_XR)], ['efp2_water_dbl.grp'])
    # The exchange-repulsion curve in aug-cc-pVDZ: the pair translated by (0.3, d, 0.4) bohr and an
    # H-bonded dimer (the second water turned).
    for name, _, _, atoms in curve():
        placed = 'FRAGNAME=WATADZ\n' + ''.join(' %s %s\n' % (n, ang(x)) for (n, _), x in zip(OWN, atoms))
        c['curve_' + name] = fragonly([frag('WATADZ', (0, 0, 0)), placed], ['efp2_water_adz.grp'])
    q = [' '.join('%.16f' % (v / B) for v in x) for _, x in OWN]
    c['qm'] = (' $CONTRL SCFTYP=RHF RUNTYP=ENERGY $END\n $SCF CONV=1.0E-10 $END\n' + QMDATA % tuple(q) +
               ' $EFRAG\nCOORD=CART\n' + frag('WATEF2', T_QM) + ' $END\n' + group('efp2_water.grp'))
    # The same pair of fragments 20 bohr from the QM water: the nuclear-energy report carries their
    # exchange repulsion.
    far = (0.0, 0.0, 20.0)
    c['qm_pair'] = (' $CONTRL SCFTYP=RHF RUNTYP=ENERGY $END\n $SCF CONV=1.0E-10 $END\n' + QMDATA % tuple(q) +
                    ' $EFRAG\nCOORD=CART\n' + frag('WATEF2', far) +
                    frag('WATEF2', tuple(far[k] + T_XR[k] for k in range(3))) + ' $END\n' + group('efp2_water.grp'))
    return c


def value(text, label):
    m = re.findall(re.escape(label) + r'\s*(-?\d+\.\d+)', text)
    return float(m[-1]) if m else None


def check(d):
    r = refs()
    fail = 0

    def cmp(name, label, want, tol):
        nonlocal fail
        text = open(os.path.join(d, name + '.out')).read()
        got = value(text, label)
        if got is None or abs(got - want) > tol:
            print('FAIL: %s %s %s, want %.10f (tol %g)' % (name, label, got, want, tol))
            fail = 1
        else:
            print('ok   %s %s %.10f (want %.10f)' % (name, label, got, want))
        return got
    # Printed to F14.10: the references agree to the last printed digit.
    # In 6-31G the model's Fock-matrix resolution of the potential terms fails at long range and
    # this pair's exchange repulsion is negative (E_exch(10) of psi4 SAPT0 is +0.0076 Eh): the value
    # checks the formula on these data; the physical check is the aug-cc-pVDZ curve below.
    cmp('xr', 'REPULSION ENERGY      =', r['exrep_pair'], 6e-11)
    cmp('xr', 'FINAL EFP ENERGY      =', r['exrep_pair'], 6e-11)
    cmp('far', 'REPULSION ENERGY      =', 0.0, 0.0)
    cmp('ct', 'CHARGE TRANSFER ENRGY =', r['ct_pair'], 6e-11)
    cmp('ct_swap', 'CHARGE TRANSFER ENRGY =', r['ct_pair'], 6e-11)
    cmp('ct_far', 'CHARGE TRANSFER ENRGY =', 0.0, 0.0)
    text = open(os.path.join(d, 'ct_far.out')).read()
    if not value(text, 'ELECTROSTATIC ENERGY  =') or not value(text, 'REPULSION ENERGY      ='):
        print('FAIL: ct_far has no electrostatics or exchange repulsion: the pair never met')
        fail = 1
    cmp('dbl_closed', 'REPULSION ENERGY      =', r['exrep_doublet_closed'], 6e-11)
    cmp('dbl_pair', 'REPULSION ENERGY      =', r['exrep_doublet_pair'], 6e-11)
    for n in ('dbl_closed', 'dbl_pair'):
        # A fragment of multiplicity 2 switches the charge transfer off.
        cmp(n, 'CHARGE TRANSFER ENRGY =', 0.0, 0.0)
    cmp('qm_pair', 'EFP-EFP EXCHANGE REPULSION ENERGY =', r['exrep_pair'], 6e-11)
    # The curve: each point the model's recomputation; positive and falling with distance; within
    # 20 per cent of E_exch(10) where that is above 1 mEh (the model's tail beyond 6 bohr falls more
    # slowly: 1.7 and 2.7 times E_exch(10) at 7 and 8 bohr, both below 0.6 mEh).
    last = None
    for name, model, exch10, _ in curve():
        got = cmp('curve_' + name, 'REPULSION ENERGY      =', model, 6e-11)
        if got is None:
            continue
        why = []
        if got <= 0:
            why.append('not positive')
        if name.startswith('t'):
            if last is not None and got >= last:
                why.append('not below the nearer point (%.10f)' % last)
            last = got
        if exch10 > 1e-3 and not 0.8 <= got / exch10 <= 1.25:
            why.append('%.2f times E_exch(10)' % (got / exch10))
        if why:
            print('FAIL: curve_%s %.10f (E_exch(10) %.10f): %s' % (name, got, exch10, ', '.join(why)))
            fail = 1
        else:
            print('ok   curve_%s positive%s, %.2f times E_exch(10) %.10f' % (name, ', falling' if name.startswith('t') else '',
                                                                    got / exch10, exch10))
    ex = cmp('qm', 'EXCHANGE REPULSION ENERGY (', r['qm_exrep'], 2e-7)
    rhf = cmp('qm', 'FINAL RHF ENERGY IS', r['qm_rhf'], 1e-8)
    # paulia localizes silently (NPRINT -23) and gives NPRINT and the localisation option back:
    # the property prints follow, and no later step localizes again.
    text = open(os.path.join(d, 'qm.out')).read()
    after = text.split('EXCHANGE REPULSION ENERGY (')[-1]
    if 'THIS LOCALIZATION HAS' in text or 'MULLIKEN AND LOWDIN POPULATION ANALYSES' not in after:
        print('FAIL: qm: a localisation print, or no population analysis after the exchange repulsion')
        fail = 1
    else:
        print('ok   qm: no localisation print; the population analysis follows')
    if ex is not None and rhf is not None:
        cmp('qm', 'TOTAL ENERGY =', rhf + ex, 1.5e-10)
    return fail


if __name__ == '__main__':
    if sys.argv[1] == 'decks':
        for n, text in cases().items():
            open(n + '.inp', 'w').write(text)
        print(' '.join(cases()))
    else:
        sys.exit(check(sys.argv[2]))
