# Decks and checks of efp2_gradient.sh: the fragments-only gradient of second-model waters
# (efp2_water*.grp) against central differences of korvid's own energies. Each fragment's TOTALS
# are checked against the energy under a translation of its three $EFRAG points by +-h bohr, its
# TORQUE against a right-handed turn of them by +-h rad about a lab axis through its centre of
# mass; the translations sum to zero and sum (R x F + tau) = 0.
#   python3 efp2_gradient.py decks        writes NAME.inp for every case (gradient and energies)
#   python3 efp2_gradient.py located DIR  writes the energies about DIR/opt_tight.out's located point
#   python3 efp2_gradient.py check DIR    compares DIR/*.out
import math
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import efp2_pairs as P  # noqa: E402

B = P.B
H = 1.0e-3
MASS = {'O1': 15.994910, 'H2': 1.007825, 'H3': 1.007825}
T_XR = P.T_XR
# name: (fragment names and shifts (bohr), groups, $EFRAG options, energy label)
CASES = {
    # two closed-shell waters: exchange repulsion only
    'xr': ([('WATEF2', (0, 0, 0)), ('WATEF2', T_XR)], ['efp2_water.grp'], 'NOCHTR', 'REPULSION ENERGY'),
    # a doublet beside a closed-shell water
    'dbl': ([('WATEFD', (0, 0, 0)), ('WATEF2', T_XR)], ['efp2_water_dbl.grp', 'efp2_water.grp'], 'NOCHTR',
            'REPULSION ENERGY'),
    # the pair inside a switching region (r = 2.77 A), both switching functions
    'sw1': ([('WATEF2', (0, 0, 0)), ('WATEF2', T_XR)], ['efp2_water.grp'], 'NOCHTR SWR1=2.0 SWR2=3.5 ISWF=1',
            'REPULSION ENERGY'),
    'sw2': ([('WATEF2', (0, 0, 0)), ('WATEF2', T_XR)], ['efp2_water.grp'], 'NOCHTR SWR1=2.0 SWR2=3.5 ISWF=2',
            'REPULSION ENERGY'),
    # a periodic box: the second water one box length away in y, its image beside the first
    'box': ([('WATEF2', (0, 0, 0)), ('WATEF2', (T_XR[0], T_XR[1] + 12.0 * B, T_XR[2]))], ['efp2_water.grp'],
            'NOCHTR XBOX=30.0 YBOX=12.0 ZBOX=30.0 XCUT=6.0 YCUT=6.0 ZCUT=6.0', 'REPULSION ENERGY'),
    # aug-cc-pVDZ localized orbitals (Cartesian d shells), the second water turned about z by 30 degrees
    'adz': ([('WATADZ', (0, 0, 0)), ('WATADZ', T_XR, 30.0)], ['efp2_water_adz.grp'], '', 'REPULSION ENERGY'),
    # charge transfer beside the multipoles and the exchange repulsion: the whole energy
    'ct': ([('WATEFM', (0, 0, 0)), ('WATEFM', T_XR)], ['efp2_water_mult.grp'], '', 'FINAL EFP ENERGY'),
    'ct_sw': ([('WATEFM', (0, 0, 0)), ('WATEFM', T_XR)], ['efp2_water_mult.grp'], 'SWR1=2.0 SWR2=3.5 ISWF=1',
              'FINAL EFP ENERGY'),
    'ct_sw2': ([('WATEFM', (0, 0, 0)), ('WATEFM', T_XR)], ['efp2_water_mult.grp'], 'SWR1=2.0 SWR2=3.5 ISWF=2',
               'FINAL EFP ENERGY'),
    # charge transfer over d functions: aug-cc-pVDZ canonical orbitals, the second water turned by 30 degrees
    'ct_adz': ([('WATADM', (0, 0, 0)), ('WATADM', T_XR, 30.0)], ['efp2_water_adm.grp'], '', 'FINAL EFP ENERGY'),
    # charge transfer in the periodic box of 'box': the torque moves over to the image position
    'ct_box': ([('WATEFM', (0, 0, 0)), ('WATEFM', (T_XR[0], T_XR[1] + 12.0 * B, T_XR[2]))], ['efp2_water_mult.grp'],
               'XBOX=30.0 YBOX=12.0 ZBOX=30.0 XCUT=6.0 YCUT=6.0 ZCUT=6.0', 'FINAL EFP ENERGY'),
}


def own(name):
    return [(n, x) for n, x in P.OWN]


def placed(shift, turn=0.0):
    a = math.radians(turn)
    out = []
    for n, x in P.OWN:
        y = (math.cos(a) * x[0] - math.sin(a) * x[1], math.sin(a) * x[0] + math.cos(a) * x[1], x[2])
        out.append((n, tuple(y[k] + shift[k] for k in range(3))))
    return out


def com(atoms):
    m = sum(MASS[n] for n, _ in atoms)
    return tuple(sum(MASS[n] * x[k] for n, x in atoms) / m for k in range(3))


def moved(atoms, k, t):
    """The atoms translated by t along k (k < 3) or turned right-handed by t about axis k - 3
    through their centre of mass."""
    if k < 3:
        return [(n, tuple(x[a] + (t if a == k else 0.0) for a in range(3))) for n, x in atoms]
    c = com(atoms)
    i, j = (k - 3 + 1) % 3, (k - 3 + 2) % 3
    out = []
    for n, x in atoms:
        y = list(x)
        ri, rj = x[i] - c[i], x[j] - c[j]
        y[i] = c[i] + math.cos(t) * ri - math.sin(t) * rj
        y[j] = c[j] + math.sin(t) * ri + math.cos(t) * rj
        out.append((n, tuple(y)))
    return out


def deck(case, frags, runtyp):
    names, groups, opts, _ = CASES[case]
    text = ' $CONTRL COORD=FRAGONLY RUNTYP=%s $END\n $EFRAG\nCOORD=CART %s\n' % (runtyp, opts)
    for (fname, *_), atoms in zip(names, frags):
        text += 'FRAGNAME=%s\n' % fname + ''.join(' %s %s\n' % (n, P.ang(x)) for n, x in atoms)
    return text + ' $END\n' + ''.join(P.group(g) for g in groups)


def decks():
    out = {}
    for case, (names, _, _, _) in CASES.items():
        frags = [placed(*e[1:]) for e in names]
        out[case] = deck(case, frags, 'GRADIENT')
        for f in range(len(frags)):
            for k in range(6):
                for sign, tag in ((1, 'p'), (-1, 'm')):
                    g = list(frags)
                    g[f] = moved(frags[f], k, sign * H)
                    out['%s_f%d_k%d%s' % (case, f + 1, k, tag)] = deck(case, g, 'ENERGY')
    out['mem_fit'] = memory_deck(32, 30 * 32 ** 2)
    out['mem_ct_fit'] = memory_deck(64, 6 * 64 ** 2, ' NOEXREP')
    out.update(md_decks())
    return out


# RUNTYP=MD of the charge-transfer pair in a switched box, the same time with DT and DT/2: the
# total energy's largest change falls four-fold when the forces are those of the energy. 5 fs is
# enough: the ratio is 4.03 over 50 steps (1.29e-6 and 3.2e-7 kcal/mol), 4.00 over 100.
MD_STEPS = 50


def md_decks():
    frags = [placed(*e[1:]) for e in CASES['ct'][0]]
    base = deck('ct', frags, 'MD')
    box = 'XBOX=12.0 YBOX=12.0 ZBOX=12.0 SWR1=5.0 SWR2=5.5'
    out = {}
    for name, dt, n in (('md_ct_full', '1.0E-16', MD_STEPS), ('md_ct_half', '5.0E-17', 2 * MD_STEPS)):
        md = ' $MD MDTYP=EFP DT=%s NSTEPS=%d JEVERY=%d KEVERY=%d\n  MBT=.TRUE. MBR=.TRUE. RSTEMP=1000.0 $END\n' % (
            dt, n, n // 10, n)
        out[name] = base.replace(' $EFRAG\nCOORD=CART \n', md + ' $EFRAG\nCOORD=CART %s\n' % box, 1)
    return out


def md_totals(path):
    return [float(x) for x in re.findall(r'TOT  ENERGY +=\s*(\S+) KCAL/MOL', open(path).read())]


def located_atoms(path):
    """The fragments' points (bohr) printed after EQUILIBRIUM GEOMETRY LOCATED."""
    text = open(path).read()
    if 'EQUILIBRIUM GEOMETRY LOCATED' not in text:
        raise ValueError('no equilibrium located in ' + path)
    tail = text.split('EQUILIBRIUM GEOMETRY LOCATED')[-1].split('TOTAL ENERGY')[0]
    frags = []
    for block in tail.split('FRAGNAME=')[1:]:
        rows = re.findall(r'^ (O1|H2|H3)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)', block, re.M)
        frags.append([(r[0], tuple(map(float, r[1:]))) for r in rows])
    if len(frags) != 2 or any(len(f) != 3 for f in frags):
        raise ValueError('no located fragment points in ' + path)
    return frags


# The tight optimisation's located point: the energy differences there, in all 12 coordinates.
def located_decks(d):
    frags = located_atoms(os.path.join(d, 'opt_tight.out'))
    names = []
    for f in range(2):
        for k in range(6):
            for sign, tag in ((1, 'p'), (-1, 'm')):
                g = list(frags)
                g[f] = moved(frags[f], k, sign * H)
                name = 'loc_f%d_k%d%s' % (f + 1, k, tag)
                open(os.path.join(d, name + '.inp'), 'w').write(deck('xr', g, 'ENERGY'))
                names.append(name)
    return names


# Waters on a lattice 5.6 bohr apart (multipoles, charge transfer), the pool just the peak of the
# gradient: with the exchange repulsion (32 waters) its pair tables, 30 NFRG**2 words; without it
# (NOEXREP, 64 waters, where the charge transfer's table outgrows the energy's own needs) the
# charge-transfer table, 6 NFRG**2.
def memory_deck(nfrg, words, opts=''):
    cards = ''
    for n in range(nfrg):
        s = (n // 16, (n // 4) % 4, n % 4)
        cards += 'FRAGNAME=WATEFM\n' + ''.join(' %s %s\n' % (nm, P.ang(tuple(x[k] + 5.6 * s[k] for k in range(3))))
                                            for nm, x in P.OWN)
    return (' $CONTRL COORD=FRAGONLY RUNTYP=GRADIENT $END\n $SYSTEM MEMORY=%d $END\n $EFRAG\nCOORD=CART%s\n%s $END\n%s'
            % (words, opts, cards, P.group('efp2_water_mult.grp')))


def number(text, label):
    m = re.findall(re.escape(label) + r'\s*=\s*(-?\d+\.\d+)', text)
    return float(m[-1]) if m else None


def table(text):
    rows = re.findall(r'^\s+(TOTALS|TORQUE)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)', text, re.M)
    tot = [tuple(map(float, r[1:])) for r in rows if r[0] == 'TOTALS']
    tor = [tuple(map(float, r[1:])) for r in rows if r[0] == 'TORQUE']
    return tot, tor


def check(d):
    bad = 0
    for case, (names, _, _, label) in CASES.items():
        text = open(os.path.join(d, case + '.out')).read()
        tot, tor = table(text)
        if len(tot) != len(names) or len(tor) != len(names):
            print('FAIL: %s prints no fragment gradient table' % case)
            bad += 1
            continue
        worst = 0.0
        big = 0.0
        for f in range(len(names)):
            for k in range(6):
                e = [number(open(os.path.join(d, '%s_f%d_k%d%s.out' % (case, f + 1, k, t))).read(), label)
                     for t in 'pm']
                if None in e:
                    print('FAIL: %s fragment %d component %d: no %s' % (case, f + 1, k, label))
                    bad += 1
                    continue
                fd = (e[0] - e[1]) / (2 * H)
                an = tot[f][k] if k < 3 else tor[f][k - 3]
                worst = max(worst, abs(fd - an))
                big = max(big, abs(an))
                if abs(fd - an) > 1e-7:
                    print('FAIL: %s fragment %d component %d: gradient %.9f, differences %.9f' % (case, f + 1, k, an, fd))
                    bad += 1
        frags = [placed(*e[1:]) for e in names]
        c = [com(a) for a in frags]
        if case in ('box', 'ct_box'):
            # the torque transfer holds about the image position of the second water
            c[1] = (c[1][0], c[1][1] - 12.0 * B, c[1][2])
        tsum = max(abs(tot[0][k] + tot[1][k]) for k in range(3))
        rot = [sum(c[f][(k + 1) % 3] * tot[f][(k + 2) % 3] - c[f][(k + 2) % 3] * tot[f][(k + 1) % 3] + tor[f][k]
                   for f in range(2)) for k in range(3)]
        # The printed gradient has 9 decimals: the sums hold to its rounding.
        rsum = max(abs(v) for v in rot)
        if tsum > 1e-9 or rsum > 1e-8:
            print('FAIL: %s sums: translations %.2e, rotations %s' % (case, tsum, rsum))
            bad += 1
        if big < 1e-5:
            print('FAIL: %s: the gradient is empty' % case)
            bad += 1
        print('%s %s: largest difference %.1e over %d components (largest component %.2e), sums %.1e %.1e' %
              ('ok  ' if not bad else 'done', case, worst, 6 * len(names), big, tsum, rsum))
    # The switched pair energy is w(R) E: its gradient less w times the plain one is E grad w on the
    # second fragment, its negative on the first, and no torque; grad w from w = E_sw / E at the
    # translated points of the second fragment.
    for sw, plain in (('sw1', 'xr'), ('sw2', 'xr'), ('ct_sw', 'ct'), ('ct_sw2', 'ct')):
        label = CASES[sw][3]
        read = lambda name: open(os.path.join(d, name + '.out')).read()
        e, es = number(read(plain), label), number(read(sw), label)
        (fp, tp), (fs, ts) = table(read(plain)), table(read(sw))
        w = es / e
        gw = [(number(read('%s_f2_k%dp' % (sw, k)), label) / number(read('%s_f2_k%dp' % (plain, k)), label) -
               number(read('%s_f2_k%dm' % (sw, k)), label) / number(read('%s_f2_k%dm' % (plain, k)), label)) / (2 * H)
              for k in range(3)]
        gap = max([abs(fs[1][k] - w * fp[1][k] - e * gw[k]) for k in range(3)] +
                  [abs(fs[0][k] - w * fp[0][k] + e * gw[k]) for k in range(3)] +
                  [abs(ts[f][k] - w * tp[f][k]) for f in range(2) for k in range(3)])
        size = max(abs(e * v) for v in gw)
        ok = gap <= 1e-7 and size > 1e-5 and 0 < w < 1
        print('%s %s: the switching term E grad w (w = %.4f, largest %.2e) on each fragment with its sign, '
              'no torque: %.1e' % ('ok  ' if ok else 'FAIL:', sw, w, size, gap))
        bad += 0 if ok else 1
    try:
        e = [md_totals(os.path.join(d, 'md_ct_%s.out' % t)) for t in ('full', 'half')]
        err = [max(abs(x - h[0]) for x in h) if len(h) == 10 else 0.0 for h in e]
        ok = err[1] > 0 and 3.3 < err[0] / err[1] < 4.7
        print('%s md_ct: total energy error %.2e kcal/mol, with half the step %.2e (%d and %d reports)' %
              ('ok  ' if ok else 'FAIL:', err[0], err[1], len(e[0]), len(e[1])))
        bad += 0 if ok else 1
    except OSError as err:
        print('FAIL: md_ct: %s' % err)
        bad += 1
    # The search in the periodic box takes the same steps as the one without, the second water
    # staying where it was put, one box length away (not moved into the box).
    try:
        near, boxed = located_atoms(os.path.join(d, 'opt.out')), located_atoms(os.path.join(d, 'opt_box.out'))
        shift = [(0.0, 0.0, 0.0), (0.0, 12.0 * B, 0.0)]
        gap = max(abs(xb[k] - xn[k] - shift[f][k]) for f in range(2) for (_, xn), (_, xb) in zip(near[f], boxed[f])
                  for k in range(3))
        ok = gap < 1e-8
        print('%s opt_box: the located points those of opt, the second water one box length away (%.1e)' %
              ('ok  ' if ok else 'FAIL:', gap))
        bad += 0 if ok else 1
    except (OSError, ValueError) as err:
        print('FAIL: opt_box: %s' % err)
        bad += 1
    # At the located point of the tight search (OPTTOL 1e-5) the energy itself is stationary.
    try:
        fd = []
        for f in range(2):
            for k in range(6):
                e = [number(open(os.path.join(d, 'loc_f%d_k%d%s.out' % (f + 1, k, t))).read(), 'REPULSION ENERGY')
                     for t in 'pm']
                fd.append((e[0] - e[1]) / (2 * H))
        big = max(abs(v) for v in fd)
        ok = big < 2e-5
        print('%s opt_tight: the energy differences at the located point below %.1e (2e-5 allowed)' %
              ('ok  ' if ok else 'FAIL:', big))
        bad += 0 if ok else 1
    except (OSError, TypeError, ValueError) as err:
        print('FAIL: opt_tight: %s' % err)
        bad += 1
    return bad == 0


if __name__ == '__main__':
    if sys.argv[1] == 'decks':
        for n, t in decks().items():
            open(n + '.inp', 'w').write(t)
        print(' '.join(decks().keys()))
    elif sys.argv[1] == 'located':
        print(' '.join(located_decks(sys.argv[2])))
    else:
        sys.exit(0 if check(sys.argv[2]) else 1)
