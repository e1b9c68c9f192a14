# Decks and checks of efp_polrep_gradient.sh: the gradient of a QM water beside one fragment with
# polarisable points and a fitted repulsive potential, against central differences of korvid's
# own energies (h = 1e-3 bohr, rotations 1e-3 rad about lab axes through the centre of mass).
#   python3 efp_polrep_gradient.py decks        writes CASE.inp (RUNTYP=GRADIENT) and CASE__*.inp
#   python3 efp_polrep_gradient.py check DIR    compares each CASE.out with its differences
#   python3 efp_polrep_gradient.py located DIR  writes the energy decks about the geometry the
#                                               search of a QM water and a built-in water located
#   python3 efp_polrep_gradient.py located_check DIR  their central differences are all small
# Each term alone (induced dipoles only, repulsive potential only) so that a fault points at one
# routine; then both with every multipole order and damping, on RHF and on a UHF and ROHF doublet; two
# fragments with their fitted repulsion between them, one polarisable and then both (their induced
# dipoles polarising each other), the latter on RHF and on the UHF doublet.
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from efp_cluster import A_DIP, A_MONO, A_OCT, A_PTS, A_QUAD, BOHR, Potential, add, matvec, sub  # noqa: E402
from efp_gradient import FULL, H, LOCATED_MASS, SCR, SHIFT, TOL, WATER, axis_turn, displaced, located_points  # noqa: E402
from efp_hessian import FORCE, GRAD_POINTS, VIBSIZ, rodrigues, vib_entries  # noqa: E402

# A non-symmetric tensor (its conjugate dipoles differ) and a near-symmetric one, of the size of a
# water's points so that the induced dipoles' part of the gradient stands well above the tolerance.
T1 = (7.8, 5.4, 9.6, 0.6, -1.2, 0.3, 0.9, -0.6, 0.48)
T2 = (4.8, 6.6, 4.2, 0.12, 0.0, -0.24, 0.12, 0.05, -0.24)
POL = [('P1', (0.3, 0.2, 0.4), T1), ('P2', (-0.9, 0.1, 0.6), T2)]
# Power code 2 (a Gaussian) and other codes (a Gaussian over the distance).
REP = [('A1', [(0.9, 0.8, 0), (0.4, 0.5, 1)]), ('A2', [(0.6, 1.2, 0)]), ('A3', [(0.3, 0.9, 3)])]

CASES = {
    'induced': (Potential(A_PTS, pol=POL), 'RHF'),
    'repulsive': (Potential(A_PTS, rep=REP), 'RHF'),
    'polrep': (Potential(A_PTS, A_MONO, A_DIP, A_QUAD, A_OCT, screen=('SCREEN', SCR), pol=POL, rep=REP), 'RHF'),
    'polrep_uhf': (Potential(A_PTS, A_MONO, A_DIP, pol=POL, rep=REP), 'UHF'),
    'polrep_rohf': (Potential(A_PTS, A_MONO, A_DIP, pol=POL, rep=REP), 'ROHF'),
}
FEW = [('atom', 0, 2), ('atom', 1, 0), ('atom', 2, 1), ('move', 0, 0), ('move', 0, 1), ('move', 0, 2),
       ('turn', 0, 0), ('turn', 0, 1), ('turn', 0, 2)]


def components(case):
    return FULL if case == 'polrep' else FEW


def deck(pot, scf, water, points, runtyp):
    qm = '\n'.join('%s %.1f %s' % (n, z, ' '.join('%.13f' % (v / BOHR) for v in x)) for n, z, x in water)
    cards = '\n'.join(' %s %s' % (n, ' '.join('%.13f' % (v / BOHR) for v in x)) for n, x in points)
    charge = ' ICHARG=1 MULT=2' if scf != 'RHF' else ''
    pol = '' if pot.pol else ' NOPOL'
    rep = '' if pot.rep else ' NOEXREP'
    return (' $CONTRL SCFTYP=%s RUNTYP=%s%s $END\n $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 $END\n'
            ' $SCF CONV=1.0E-10 $END\n $DATA\nWATER AND ONE FRAGMENT\nC1\n%s\n $END\n'
            ' $EFRAG\nCOORD=CART POSITION=OPTIMIZE%s%s\nFRAGNAME=AA\n%s\n $END\n%s\n') % (
                scf, runtyp, charge, qm, pol, rep, cards, pot.group('AA'))


# A minimum search of a QM water beside the built-in water with its induced dipoles and fitted
# repulsive potential; at the geometry it locates every central difference of the energy is below
# LOCATED_TOL.
OPT_DECK = """ $CONTRL SCFTYP=RHF RUNTYP=OPTIMIZE $END
 $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 $END
 $SCF CONV=1.0E-10 $END
 $STATPT NSTEP=150 OPTTOL=1.0E-5 $END
 $DATA
WATER AND ONE FRAGMENT
C1
%s
 $END
 $EFRAG
COORD=CART POSITION=OPTIMIZE
FRAGNAME=H2ORHF
%s
 $END
"""
OPT_START = ('O 8.0 0.3 -0.4 2.9\nH 1.0 -0.3 -0.5 3.6\nH 1.0 1.0 -0.2 3.5',
             ' ZO1 0.0 0.0 -0.063\n ZH2 -0.757 0.0 0.500\n ZH3 0.757 0.0 0.500')
LOCATED_TOL = 2.0e-5


def located_atoms(out):
    """The QM atoms printed after EQUILIBRIUM GEOMETRY LOCATED (angstrom)."""
    tail = out.split('EQUILIBRIUM GEOMETRY LOCATED')[-1].split('COORDINATES OF ALL ATOMS ARE (ANGS)')[1]
    return [(m.group(1), float(m.group(2)), tuple(float(v) for v in m.groups()[2:])) for m in
            re.finditer(r'^\s*([A-Z]+)\s+(\d+\.\d)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s*$',
                        tail.split('INTERNUCLEAR')[0], re.M)]


def located_decks(d):
    out = open(os.path.join(d, 'opt_polrep.out')).read()
    if 'EQUILIBRIUM GEOMETRY LOCATED' not in out:
        return []
    atoms, frags = located_atoms(out), located_points(out)
    if len(atoms) != 3 or len(frags) != 1 or len(frags[0][1]) != 3:
        return []
    pts = frags[0][1]
    names = []
    moves = [('atom', a, c) for a in range(3) for c in range(3)] + [(k, 0, c) for k in ('move', 'turn') for c in range(3)]
    for kind, index, comp in moves:
        for sign, tag in ((1, 'p'), (-1, 'm')):
            qm = [list(a) for a in atoms]
            p = pts
            if kind == 'atom':
                x = list(qm[index][2])
                x[comp] += sign * H / BOHR
                qm[index][2] = tuple(x)
            elif kind == 'move':
                dv = [0.0, 0.0, 0.0]
                dv[comp] = sign * H
                p = [(n, add(x, tuple(dv))) for n, x in pts]
            else:
                m = sum(LOCATED_MASS[n] for n, _ in pts)
                com = tuple(sum(LOCATED_MASS[n] * x[c] for n, x in pts) / m for c in range(3))
                r = axis_turn(comp, sign * H)
                p = [(n, add(com, matvec(r, sub(x, com)))) for n, x in pts]
            text = OPT_DECK.replace('RUNTYP=OPTIMIZE', 'RUNTYP=ENERGY') % (
                '\n'.join('%s %.1f %s' % (n, z, ' '.join('%.13f' % v for v in x)) for n, z, x in qm),
                '\n'.join(' %s %s' % (n, ' '.join('%.13f' % (v / BOHR) for v in x)) for n, x in p))
            name = 'located__%s%d%d%s' % (kind, index, comp, tag)
            open(os.path.join(d, name + '.inp'), 'w').write(text)
            names.append(name)
    return names


def located_check(d):
    """The search descends, prints the fragment table once, and every central difference of the
    energy at the geometry it located is below LOCATED_TOL."""
    out = open(os.path.join(d, 'opt_polrep.out')).read()
    energies = [float(x) for x in re.findall(r'NSERCH=\s*\d+\s+ENERGY=\s+(-?\d+\.\d+)', out)]
    if 'EQUILIBRIUM GEOMETRY LOCATED' not in out or len(energies) < 3 or not energies[-1] < energies[0]:
        print('FAIL: opt_polrep: no descent to a located geometry')
        return 1
    if out.count('FRAGMENT GRADIENT INFORMATION') != 1:
        print('FAIL: opt_polrep: the fragment table is not printed once')
        return 1
    names = sorted({f[:-len('p.out')] for f in os.listdir(d) if f.startswith('located__') and f.endswith('.out')})
    if len(names) != 15:
        print('FAIL: opt_polrep: %d displaced pairs, not 15' % len(names))
        return 1
    worst, where = 0.0, ''
    for name in names:
        try:
            fd = (energy(os.path.join(d, name + 'p.out'), 'RHF') - energy(os.path.join(d, name + 'm.out'), 'RHF')) / (2 * H)
        except (OSError, ValueError) as e:
            print('FAIL: %s: %s' % (name, e))
            return 1
        if abs(fd) > worst:
            worst, where = abs(fd), name
    if worst >= LOCATED_TOL:
        print('FAIL: opt_polrep: central difference %.2e at %s of the located geometry' % (worst, where))
        return 1
    print('ok   opt_polrep: located in %d points, %.7f -> %.7f; every central difference below %.0e '
          '(largest %.1e at %s)' % (len(energies), energies[0], energies[-1], LOCATED_TOL, worst, where))
    return 0


# The semi-numerical Hessian (NVIB=2) of the full potential on RHF takes the one-pass two-electron
# route; its $VIB entries at two displaced fragment points must be the complete gradients there.
def hess_deck(runtyp, disp, extra=''):
    pot, scf = CASES['polrep']
    water = [(n, z, tuple(x[c] + disp.get(3 * a + c, 0.0) for c in range(3))) for a, (n, z, x) in enumerate(WATER)]
    com = pot.com(SHIFT)
    r = rodrigues([disp.get(12 + a, 0.0) for a in range(3)])
    t = tuple(disp.get(9 + a, 0.0) for a in range(3))
    points = [(n, add(add(com, matvec(r, sub(add(x, SHIFT), com))), t)) for n, x, _, _ in pot.pts[:3]]
    text = deck(pot, scf, water, points, runtyp)
    return text.replace(' $SCF CONV=1.0E-10 $END\n', ' $SCF CONV=1.0E-10 $END\n' + extra, 1)


def hess_check(d):
    out = open(os.path.join(d, 'hess_polrep.out')).read()
    if 'SPECIAL CODE WILL BE USED FOR RHF + FRAGMENT' not in out:
        print('FAIL: hess_polrep: the one-pass route did not run')
        return 1
    try:
        ents = vib_entries(os.path.join(d, 'scr_hess_polrep', 'hess_polrep.irc'))
    except (OSError, ValueError) as e:
        print('FAIL: hess_polrep: %s' % e)
        return 1
    bad, worst = 0, 0.0
    for name, (key, _) in GRAD_POINTS.items():
        try:
            atoms, tot, tor, _ = gradient(os.path.join(d, 'hess_' + name + '.out'))
        except (OSError, ValueError) as e:
            print('FAIL: hess_%s: %s' % (name, e))
            return 1
        if key not in ents:
            print('FAIL: hess_polrep: no $VIB entry %s' % (key,))
            return 1
        full = [v for a in atoms for v in a] + list(tot) + list(tor)
        w = max(abs(a - b) for a, b in zip(full, ents[key][2]))
        worst = max(worst, w)
        if w > 1e-8:
            print('FAIL: hess_polrep: $VIB entry %s is %.1e from the complete gradient there' % (key, w))
            bad = 1
    if not bad:
        print('ok   hess_polrep: one-pass route; the $VIB entries at %d displaced fragment points are the complete '
              'gradients there (%.1e)' % (len(GRAD_POINTS), worst))
    return bad


# Two fragments beside the QM water, one polarisable: the QM-polarised induced dipoles in the
# fragment-fragment polarisation gradient, the fitted repulsion of both with the QM density and
# between them ($FRGRPL). Then both polarisable, some 9 bohr apart, so that their dipoles polarise
# each other as well as being polarised by the molecule, on RHF and on the UHF doublet.
PAIR = [(Potential(A_PTS, A_MONO, A_DIP, pol=POL, rep=REP), (0.9, 0.7, 4.8), 'AA'),
        (Potential(A_PTS, A_MONO, A_DIP, A_QUAD, rep=REP), (-3.5, 1.0, -3.0), 'BB')]
PAIR_POL = [PAIR[0], (Potential(A_PTS, A_MONO, A_DIP, A_QUAD, pol=POL, rep=REP), (-3.5, 1.0, -3.0), 'BB')]
PAIR_FIT = (' $FRGRPL\nPAIR AA BB\n A1 A2 0.4 0.9\n A3 A1 0.7 0.6\nSTOP\nPAIR AA AA\n A1 A1 0.6 0.8\nSTOP\n'
            'PAIR BB BB\n A2 A3 0.3 0.7\nSTOP\n $END\n')
PAIR_COMPONENTS = [('atom', 0, 2), ('atom', 1, 1), ('atom', 2, 0)] + \
    [(k, f, c) for f in range(2) for k in ('move', 'turn') for c in range(3)]
PAIR_FEW = [('atom', 0, 2), ('atom', 1, 1), ('atom', 2, 0), ('move', 0, 1), ('turn', 0, 2), ('move', 1, 0),
            ('move', 1, 2), ('turn', 1, 0), ('turn', 1, 1)]
PAIR_CASES = {'pair': (PAIR, 'RHF', PAIR_COMPONENTS), 'pair_pol2': (PAIR_POL, 'RHF', PAIR_COMPONENTS),
              'pair_pol2_uhf': (PAIR_POL, 'UHF', PAIR_FEW)}


def pair_deck(case, moved, runtyp):
    pair, scf, _ = PAIR_CASES[case]
    water = [list(w) for w in WATER]
    cards = []
    for f, (pot, shift, name) in enumerate(pair):
        pts = [(n, add(x, shift)) for n, x, _, _ in pot.pts[:3]]
        if moved and moved[0] != 'atom' and moved[1] == f:
            kind, _, c, sign = moved
            if kind == 'move':
                dv = [0.0, 0.0, 0.0]
                dv[c] = sign * H
                pts = [(n, add(x, tuple(dv))) for n, x in pts]
            else:
                r, com = axis_turn(c, sign * H), pot.com(shift)
                pts = [(n, add(com, matvec(r, sub(x, com)))) for n, x in pts]
        cards.append('FRAGNAME=%s\n' % name + '\n'.join(
            ' %s %s' % (n, ' '.join('%.13f' % (v / BOHR) for v in x)) for n, x in pts))
    if moved and moved[0] == 'atom':
        _, a, c, sign = moved
        x = list(water[a][2])
        x[c] += sign * H
        water[a][2] = tuple(x)
    qm = '\n'.join('%s %.1f %s' % (n, z, ' '.join('%.13f' % (v / BOHR) for v in x)) for n, z, x in water)
    charge = ' ICHARG=1 MULT=2' if scf != 'RHF' else ''
    return (' $CONTRL SCFTYP=%s RUNTYP=%s%s $END\n $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 $END\n'
            ' $SCF CONV=1.0E-10 $END\n $DATA\nWATER AND TWO FRAGMENTS\nC1\n%s\n $END\n'
            ' $EFRAG\nCOORD=CART POSITION=OPTIMIZE\n%s\n $END\n%s\n%s\n%s') % (
                scf, runtyp, charge, qm, '\n'.join(cards), pair[0][0].group('AA'), pair[1][0].group('BB'), PAIR_FIT)


def pair_check(d, case):
    _, scf, comps = PAIR_CASES[case]
    text = open(os.path.join(d, case + '.out')).read()
    block = text.split('GRADIENT OF THE ENERGY')[-1]
    atoms = [tuple(map(float, m.groups())) for m in
             re.finditer(r'^\s+\d+\s+[A-Z]+\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s*$', block, re.M)][:3]
    num = r'\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)'
    tot = [tuple(map(float, m.groups())) for m in re.finditer('TOTALS' + num, text)]
    tor = [tuple(map(float, m.groups())) for m in re.finditer('TORQUE' + num, text)]
    if len(atoms) != 3 or len(tot) != 2 or len(tor) != 2 or 'EFP-EFP EXCHANGE REPULSION ENERGY' not in text:
        print('FAIL: %s: no gradient, table of two fragments or fragment-fragment repulsion' % case)
        return 1
    bad, worst, where = 0, 0.0, ''
    for kind, i, c in comps:
        name = '%s__%s%d%d' % (case, kind, i, c)
        try:
            fd = (energy(os.path.join(d, name + 'p.out'), scf) - energy(os.path.join(d, name + 'm.out'), scf)) / (2 * H)
        except (OSError, ValueError) as e:
            print('FAIL: %s: %s' % (name, e))
            return 1
        got = atoms[i][c] if kind == 'atom' else (tot if kind == 'move' else tor)[i][c]
        if abs(got - fd) > TOL:
            print('FAIL: %s: analytic %.9f, central difference %.9f' % (name, got, fd))
            bad = 1
        if abs(got - fd) > worst:
            worst, where = abs(got - fd), name
    if not bad:
        print('ok   %s: %d components within %.1e of the differences (largest %.1e at %s)' % (
            case, len(comps), TOL, worst, where))
    return bad


# POSITION=FIXED: the QM gradient takes the same fragment terms, and no force or torque is made.
def fixed_check(d):
    try:
        atoms = gradient(os.path.join(d, 'polrep.out'))[0]
        text = open(os.path.join(d, 'polrep_fixed.out')).read()
    except (OSError, ValueError) as e:
        print('FAIL: polrep_fixed: %s' % e)
        return 1
    block = text.split('GRADIENT OF THE ENERGY')[-1]
    fixed = [tuple(map(float, m.groups())) for m in
             re.finditer(r'^\s+\d+\s+[A-Z]+\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s*$', block, re.M)][:3]
    worst = max(abs(a - b) for r, q in zip(atoms, fixed) for a, b in zip(r, q)) if len(fixed) == 3 else 1.0
    extra = [w for w in ('FRAGMENT GRADIENT INFORMATION', 'READY TO DO 1E- PART OF GRAD WRT FRAGMENT') if w in text]
    if worst > 1e-9 or extra:
        print('FAIL: polrep_fixed: QM gradient %.1e from POSITION=OPTIMIZE%s' % (worst, ''.join(', prints ' + w for w in extra)))
        return 1
    print('ok   polrep_fixed: the QM gradient of POSITION=OPTIMIZE (%.1e), no fragment table' % worst)
    return 0


# Two STO-3G waters (angstrom) 4 A below the three FRAGTYP=MP2 fragments of efp_cluster.py's mp2
# deck (MP2-level charges, different HF-level ones, a POLARIZ2 tensor, C6/C8 dispersion), as a
# plain run and as FMO2 with RESDIM=0 (E(2) is the pair's energy, so the same gradient). Each
# check: (name, kind, index, axis); kind t: fragment index moved along axis by +-MP2_H angstrom,
# r: turned by +-MP2_H rad about axis through its centre of mass, q: QM atom index moved.
MP2_WATERS = ['O 8 0.0 0.0 -4.0', 'H 1 0.757 0.586 -4.0', 'H 1 -0.757 0.586 -4.0',
              'O 8 0.3 -2.9 -4.2', 'H 1 0.3 -1.95 -4.3', 'H 1 0.3 -3.15 -3.3']
MP2_H = 0.002
MP2_CHECKS = [('mp2__t12', 't', 1, 2), ('mp2__t20', 't', 2, 0), ('mp2__r11', 'r', 1, 1), ('mp2__q02', 'q', 0, 2)]


def mp2_qm_deck(kind, runtyp, move=None):
    import efp_cluster
    text = efp_cluster.mp2_deck().replace(' $CONTRL COORD=FRAGONLY RUNTYP=ENERGY $END\n', '')
    L = text.split('\n')
    waters = list(MP2_WATERS)
    if move is not None:
        mk, idx, a, h = move
        if mk == 'q':
            p = waters[idx].split()
            p[2 + a] = '%.10f' % (float(p[2 + a]) + h)
            waters[idx] = ' '.join(p)
        else:
            rows = []
            frag = -1
            for i, line in enumerate(L):
                if line.startswith('FRAGNAME='):
                    frag += 1
                elif line.strip() == '$END' and frag >= 0:
                    break
                elif frag == idx and len(line.split()) == 4:
                    rows.append(i)
            pts = [[float(v) for v in L[i].split()[1:]] for i in rows]
            if mk == 't':
                for p in pts:
                    p[a] += h
            else:
                mass = [15.99, 1.0, 1.0]  # the MM potential's COORDINATES
                c = [sum(m * p[j] for m, p in zip(mass, pts)) / sum(mass) for j in range(3)]
                pts = [add(c, matvec(rodrigues([h if j == a else 0.0 for j in range(3)]), sub(p, c)))
                       for p in pts]
            for i, p in zip(rows, pts):
                L[i] = ' %s %.10f %.10f %.10f' % (L[i].split()[0], *p)
    top = [' $CONTRL RUNTYP=%s $END' % runtyp, ' $SCF CONV=1.0E-10 $END', ' $BASIS GBASIS=STO NGAUSS=3 $END']
    if kind == 'plain':
        top += [' $DATA', 'two waters beside FRAGTYP=MP2 fragments', 'C1'] + waters + [' $END']
    else:
        top += [' $FMO NFRAG=2 RESDIM=0 INDAT(1)=1,1,1,2,2,2 $END', ' $FMOXYZ'] + waters + [
            ' $END', ' $DATA', 'two waters beside FRAGTYP=MP2 fragments', 'C1', 'H 1', 'O 8', ' $END']
    return '\n'.join(top + L)


def mp2_check(d):
    def energy(name):
        v = None
        for line in open(os.path.join(d, name + '.out')):
            if 'FINAL RHF ENERGY IS' in line:
                v = float(line.split()[4])
        return v

    def table(name):
        text = open(os.path.join(d, name + '.out')).read().split('\n')
        k = max(i for i, line in enumerate(text) if 'FRAGMENT GRADIENT INFORMATION' in line)
        rows = [[float(v) for v in line.split()[1:4]] for line in text[k:]
                if line.strip().startswith(('TOTALS', 'TORQUE'))]
        g = max(i for i, line in enumerate(text) if re.match(r' +ATOM +E.X +E.Y +E.Z', line))
        atoms = [[float(v) for v in text[g + 1 + q].split()[2:5]] for q in range(len(MP2_WATERS))]
        return rows, atoms

    bad = 0
    try:
        rows, atoms = table('mp2_plain')
        frows, fatoms = table('mp2_fmo')
    except (ValueError, IndexError, OSError) as e:
        print('FAIL: mp2: no gradient tables (%s)' % e)
        return 1
    # The FMO run's own G(2) print has other columns; its fragment table must be the plain one.
    worst = max(abs(x - y) for r, s in zip(rows, frows) for x, y in zip(r, s))
    if len(frows) != len(rows) or worst > 1e-8:
        print('FAIL: mp2_fmo: fragment table %.1e from the plain run' % worst)
        bad = 1
    for name, kind, idx, a in MP2_CHECKS:
        ep, em = energy(name + 'p'), energy(name + 'm')
        if ep is None or em is None:
            print('FAIL: %s: an energy is missing' % name)
            bad = 1
            continue
        step = 2 * MP2_H if kind == 'r' else 2 * MP2_H * BOHR
        fd = (ep - em) / step
        g = atoms[idx][a] if kind == 'q' else rows[2 * idx + (1 if kind == 'r' else 0)][a]
        if abs(fd - g) > 1e-6:
            print('FAIL: %s: analytic %.9f, central difference %.9f' % (name, g, fd))
            bad = 1
    if not bad:
        print('ok   mp2: FRAGTYP=MP2 fragments beside two waters, plain and FMO2, against differences')
    return bad


def decks():
    names = ['opt_polrep', 'hess_polrep', 'polrep_fixed']
    open('mp2_plain.inp', 'w').write(mp2_qm_deck('plain', 'GRADIENT'))
    open('mp2_fmo.inp', 'w').write(mp2_qm_deck('fmo', 'GRADIENT'))
    names += ['mp2_plain', 'mp2_fmo']
    for name, kind, idx, a in MP2_CHECKS:
        for sign, tag in ((1, 'p'), (-1, 'm')):
            open(name + tag + '.inp', 'w').write(mp2_qm_deck('plain', 'ENERGY', (kind, idx, a, sign * MP2_H)))
            names.append(name + tag)
    for case, (_, _, comps) in PAIR_CASES.items():
        open(case + '.inp', 'w').write(pair_deck(case, None, 'GRADIENT'))
        names.append(case)
        for kind, i, c in comps:
            for sign, tag in ((1, 'p'), (-1, 'm')):
                name = '%s__%s%d%d%s' % (case, kind, i, c, tag)
                open(name + '.inp', 'w').write(pair_deck(case, (kind, i, c, sign), 'ENERGY'))
                names.append(name)
    pot, scf = CASES['polrep']
    water, points = displaced(pot, 'move', 0, 0, 0.0)
    open('polrep_fixed.inp', 'w').write(deck(pot, scf, water, points, 'GRADIENT').replace('POSITION=OPTIMIZE',
                                                                                        'POSITION=FIXED'))
    open('opt_polrep.inp', 'w').write(OPT_DECK % OPT_START)
    open('hess_polrep.inp', 'w').write(hess_deck('HESSIAN', {}, FORCE % (2, VIBSIZ)))
    for name, (_, disp) in GRAD_POINTS.items():
        open('hess_' + name + '.inp', 'w').write(hess_deck('GRADIENT', disp))
        names.append('hess_' + name)
    for case, (pot, scf) in CASES.items():
        water, points = displaced(pot, 'move', 0, 0, 0.0)
        open(case + '.inp', 'w').write(deck(pot, scf, water, points, 'GRADIENT'))
        names.append(case)
        for kind, index, comp in components(case):
            for sign, tag in ((1, 'p'), (-1, 'm')):
                name = '%s__%s%d%d%s' % (case, kind, index, comp, tag)
                water, points = displaced(pot, kind, index, comp, sign)
                open(name + '.inp', 'w').write(deck(pot, scf, water, points, 'ENERGY'))
                names.append(name)
    print(' '.join(names))


def energy(path, scf):
    found = re.findall(r'FINAL %s ENERGY IS\s+(-?\d+\.\d+)' % scf, open(path).read())
    if not found:
        raise ValueError('no energy in ' + path)
    return float(found[-1])


def gradient(path):
    text = open(path).read()
    block = text.split('GRADIENT OF THE ENERGY')[-1]
    atoms = [tuple(map(float, m.groups())) for m in
             re.finditer(r'^\s+\d+\s+[A-Z]+\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s*$', block, re.M)][:3]
    tot = re.search(r'TOTALS\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)', text)
    tor = re.search(r'TORQUE\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)', text)
    if len(atoms) != 3 or not tot or not tor:
        raise ValueError('no gradient or fragment table in ' + path)
    return atoms, tuple(map(float, tot.groups())), tuple(map(float, tor.groups())), text


def check(d):
    fail = hess_check(d) | fixed_check(d)
    for case in PAIR_CASES:
        fail |= pair_check(d, case)
    for case, (pot, scf) in CASES.items():
        bad = 0
        try:
            atoms, tot, tor, text = gradient(os.path.join(d, case + '.out'))
        except (OSError, ValueError) as e:
            print('FAIL: %s: %s' % (case, e))
            fail = 1
            continue
        # The terms under test are there at all: an induced dipole printed, a repulsive term in
        # the model summary.
        if pot.pol and not re.search(r'X\(IND\)\s+-?0\.\d*[1-9]', text):
            print('FAIL: %s: no induced dipole in the SCF' % case)
            bad = 1
        worst, where = 0.0, ''
        for kind, index, comp in components(case):
            name = '%s__%s%d%d' % (case, kind, index, comp)
            try:
                ep = energy(os.path.join(d, name + 'p.out'), scf)
                em = energy(os.path.join(d, name + 'm.out'), scf)
            except (OSError, ValueError) as e:
                print('FAIL: %s: %s' % (name, e))
                fail = 1
                continue
            fd = (ep - em) / (2 * H)
            got = atoms[index][comp] if kind == 'atom' else tot[comp] if kind == 'move' else tor[comp]
            if abs(got - fd) > TOL:
                print('FAIL: %s: analytic %.9f, central difference %.9f' % (name, got, fd))
                bad = 1
            if abs(got - fd) > worst:
                worst, where = abs(got - fd), name
        drift = max(abs(sum(a[c] for a in atoms) + tot[c]) for c in range(3))
        if drift > 1e-8:
            print('FAIL: %s: QM atoms and fragment add to %.2e, not zero' % (case, drift))
            bad = 1
        if text.count('FRAGMENT GRADIENT INFORMATION') != 1:
            print('FAIL: %s: the fragment table is not printed once' % case)
            bad = 1
        fail |= bad
        if not bad:
            print('ok   %s: %d components within %.1e of the differences (largest %.1e at %s), sum %.1e' % (
                case, len(components(case)), TOL, worst, where, drift))
    return fail


def punched_gradient(path):
    """The atoms' rows of the last punched $GRAD (the fragments' force and torque rows follow)."""
    text = open(path).read()
    block = text.split(' $GRAD')[-1].split('$END')[0]
    rows = [l for l in block.split('\n') if not l.startswith('FRAG')]
    return [float(v) for l in rows for v in re.findall(r'-?\d\.\d+E[-+]\d+', l)]


def procs_check(d, a, b):
    """The punched QM gradient of run b within 1e-10 of that of run a."""
    try:
        ga, gb = punched_gradient(os.path.join(d, a + '.dat')), punched_gradient(os.path.join(d, b + '.dat'))
    except OSError as e:
        print('FAIL: %s: %s' % (b, e))
        return 1
    if len(ga) != 9 or len(gb) != 9:
        print('FAIL: %s: no punched gradient of three atoms' % b)
        return 1
    worst = max(abs(x - y) for x, y in zip(ga, gb))
    if worst > 1e-10:
        print('FAIL: %s: punched gradient %.1e from %s' % (b, worst, a))
        return 1
    print('ok   %s: punched gradient within %.1e of %s' % (b, worst, a))
    return 0


if __name__ == '__main__':
    if sys.argv[1] == 'decks':
        decks()
    elif sys.argv[1] == 'located':
        print(' '.join(located_decks(sys.argv[2])))
    elif sys.argv[1] == 'procs':
        sys.exit(procs_check(sys.argv[2], sys.argv[3], sys.argv[4]))
    elif sys.argv[1] == 'mp2_check':
        sys.exit(mp2_check(sys.argv[2]))
    elif sys.argv[1] == 'located_check':
        sys.exit(located_check(sys.argv[2]))
    else:
        sys.exit(check(sys.argv[2]))
