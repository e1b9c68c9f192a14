# efp_search_kinds.py: minimum searches of an RHF/STO-3G water beside the built-in H2ORHF water
# (tests/decks/fmo_efp_search.py plain1, POSITION=OPTIMIZE) that start from a read Hessian or step
# in internal coordinates, against the Cartesian HESS=GUESS search (OPTTOL=1.0E-5):
#   rdab    HESS=RDAB with the $HESS of the water alone
#   rdall   HESS=RDALL with the $HESS of the water and a QM water on the fragment's massive points
#   zmat    the water's two stretches and bend ($ZMAT IZMAT), OPTTOL=3.0E-6
#   dlc     delocalised coordinates of the water, OPTTOL=3.0E-6
#   zmat_efopt  zmat with the fragment sub-iterations (POSITION=EFOPT)
# (An internal search tests the water's projected gradient and the fragment's forces: the water's
# turn about the fragment shows only through the fragment's lever arm, so at OPTTOL=1.0E-5 the
# energy's slopes there reach 1.6e-5.)
#   python3 efp_search_kinds.py start            the decks ref, hwater, hdimer (stdout: their names)
#   python3 efp_search_kinds.py reads DIR        the five searches (rdab, rdall from the punches)
#   python3 efp_search_kinds.py located DIR      energies about the minima of the five
#   python3 efp_search_kinds.py check DIR
import math
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fmo_efp_search as fes  # noqa: E402

H = 1.0e-3
LOCATED_TOL = 2.0e-5
SEARCHES = ('rdab', 'rdall', 'zmat', 'dlc', 'zmat_efopt')
# Internal coordinates of the water (its two stretches and its bend, or delocalised ones) with
# the fragment's six rigid moves: the relative motions of the two all the same.
INTERNAL = {'zmat': ' $ZMAT IZMAT(1)=1,1,2, 1,1,3, 2,2,1,3 $END\n', 'dlc': ' $ZMAT DLC=.TRUE. AUTO=.TRUE. $END\n'}


def strip_efrag(text):
    return re.sub(r' \$EFRAG\n.*? \$END\n', '', text, flags=re.S)


def hessian_deck(atoms):
    text = fes.deck('plain1', 'HESSIAN', 1, atoms, [])
    return strip_efrag(text).replace(' $STATPT OPTTOL=1.0E-5 NSTEP=1 $END\n', '')


def start(d):
    atoms, frag = fes.start()
    open(os.path.join(d, 'ref.inp'), 'w').write(fes.deck('plain1', 'OPTIMIZE', 60, atoms, frag))
    open(os.path.join(d, 'hwater.inp'), 'w').write(hessian_deck(atoms))
    # The fragment's points with mass (ZO1, ZH2, ZH3) as atoms, in the order of the $EFRAG cards.
    qm = ['%s %d %s' % (n[1], 8 if n[1] == 'O' else 1, ' '.join(x)) for n, *x in (f.split() for f in frag)]
    open(os.path.join(d, 'hdimer.inp'), 'w').write(hessian_deck(atoms + qm))
    print('ref hwater hdimer')


def hess_group(path):
    dat = open(path).read()
    m = re.search(r'^ \$HESS\n.*?^ \$END\n', dat, re.M | re.S)
    return m.group(0) if m else None


def read_matrix(group, n):
    """The n-square matrix of a $HESS group (rows of (I2,I3,5E15.8) cards)."""
    rows = [[] for _ in range(n)]
    cards = group.splitlines()[2:-1]
    per = (n + 4) // 5
    for k, card in enumerate(cards):
        i = k // per
        body = card[5:]
        rows[i] += [float(body[15 * q:15 * q + 15]) for q in range(len(body) // 15)]
    return [r[:n] for r in rows]


def reads(d):
    atoms, frag = fes.start()
    base = fes.deck('plain1', 'OPTIMIZE', 60, atoms, frag)
    for name, hess, src in (('rdab', 'RDAB NPRTHS=1', 'hwater'), ('rdall', 'RDALL', 'hdimer')):
        g = hess_group(os.path.join(d, src + '.dat'))
        if g is None:
            print('FAIL: %s punched no $HESS' % src)
            return 1
        text = base.replace('NSTEP=60', 'NSTEP=60 HESS=' + hess) + g
        open(os.path.join(d, name + '.inp'), 'w').write(text)
    for name, zmat in INTERNAL.items():
        text = base.replace('UNITS=BOHR', 'UNITS=BOHR NZVAR=3').replace(' $SCF', zmat + ' $SCF', 1)
        text = text.replace('OPTTOL=1.0E-5', 'OPTTOL=3.0E-6')
        open(os.path.join(d, name + '.inp'), 'w').write(text)
        if name == 'zmat':
            open(os.path.join(d, 'zmat_efopt.inp'), 'w').write(text.replace('POSITION=OPTIMIZE', 'POSITION=EFOPT'))
    print(' '.join(SEARCHES))
    return 0


def cards(frag):
    return [(n, tuple(float(v) for v in x)) for n, *x in (f.split() for f in frag)]


def located(d):
    names = []
    for s in SEARCHES:
        out = os.path.join(d, s + '.out')
        if 'EQUILIBRIUM GEOMETRY LOCATED' not in open(out).read():
            continue
        atoms, frag = fes.final(out)
        pts = cards(frag)
        mass = sum(fes.MASS)
        com = [sum(m * x[c] for m, (_, x) in zip(fes.MASS, pts)) / mass for c in range(3)]
        for sign, tag in ((1, 'p'), (-1, 'm')):
            for i in range(len(atoms)):
                for c in range(3):
                    a = atoms[i].split()
                    a[2 + c] = '%.10f' % (float(a[2 + c]) + sign * H)
                    moved = atoms[:i] + [' '.join(a)] + atoms[i + 1:]
                    name = '%s__atom%d%d%s' % (s, i, c, tag)
                    open(os.path.join(d, name + '.inp'), 'w').write(fes.deck('plain1', 'ENERGY', 1, moved, frag))
                    names.append(name)
            for kind in ('move', 'turn'):
                for c in range(3):
                    if kind == 'move':
                        new = [(n, tuple(x[q] + (sign * H if q == c else 0) for q in range(3))) for n, x in pts]
                    else:
                        axis = [1.0 if q == c else 0.0 for q in range(3)]
                        r = fes.rot(axis, sign * H)
                        new = [(n, tuple(com[q] + sum(r[q][k] * (x[k] - com[k]) for k in range(3)) for q in range(3)))
                               for n, x in pts]
                    fr = [' %s %.13f %.13f %.13f' % (n, *x) for n, x in new]
                    name = '%s__%s%d%s' % (s, kind, c, tag)
                    open(os.path.join(d, name + '.inp'), 'w').write(fes.deck('plain1', 'ENERGY', 1, atoms, fr))
                    names.append(name)
    print(' '.join(names))


def final_energy(out):
    # The SCF energy of the point that ended the search.
    text = open(out).read()
    if 'EQUILIBRIUM GEOMETRY LOCATED' not in text:
        return None
    e = re.findall(r'FINAL RHF ENERGY IS\s+(-?\d+\.\d+)', text.split('EQUILIBRIUM GEOMETRY LOCATED')[0])
    return float(e[-1]) if e else None


def scf_energy(out):
    e = re.findall(r'FINAL RHF ENERGY IS\s+(-?\d+\.\d+)', open(out).read())
    return float(e[-1]) if e else None


def contracted(a, atoms3, pts):
    """T' A T of an all-point Hessian: atoms unchanged, each massive point moved by its fragment's
    translation and by theta x d for its turn about the centre of mass."""
    n = len(a)
    nout = atoms3 + 6
    mass = sum(fes.MASS)
    com = [sum(m * x[c] for m, (_, x) in zip(fes.MASS, pts)) / mass for c in range(3)]
    t = [[0.0] * nout for _ in range(n)]
    for i in range(atoms3):
        t[i][i] = 1.0
    for p, (_, x) in enumerate(pts):
        dv = [x[c] - com[c] for c in range(3)]
        for c in range(3):
            row = atoms3 + 3 * p + c
            t[row][atoms3 + c] = 1.0
            for k in range(3):
                e = [1.0 if q == k else 0.0 for q in range(3)]
                cross = [e[1] * dv[2] - e[2] * dv[1], e[2] * dv[0] - e[0] * dv[2], e[0] * dv[1] - e[1] * dv[0]]
                t[row][atoms3 + 3 + k] = cross[c]
    at = [[sum(a[i][l] * t[l][j] for l in range(n)) for j in range(nout)] for i in range(n)]
    return [[sum(t[l][i] * at[l][j] for l in range(n)) for j in range(nout)] for i in range(nout)]


def check(d):
    bad = 0
    eref = final_energy(os.path.join(d, 'ref.out'))
    if eref is None:
        print('FAIL: ref: the HESS=GUESS search located no minimum')
        return 1
    ref_atoms, ref_frag = fes.final(os.path.join(d, 'ref.out'))

    def oxygens(atoms, frag):
        qo = [float(v) for v in atoms[0].split()[2:]]
        fo = cards(frag)[0][1]
        return qo, fo

    rqo, rfo = oxygens(ref_atoms, ref_frag)
    rdist = math.dist(rqo, rfo)
    for s in SEARCHES:
        e = final_energy(os.path.join(d, s + '.out'))
        if e is None:
            print('FAIL: %s: no EQUILIBRIUM GEOMETRY LOCATED' % s)
            bad = 1
            continue
        atoms, frag = fes.final(os.path.join(d, s + '.out'))
        qo, fo = oxygens(atoms, frag)
        dd = abs(math.dist(qo, fo) - rdist)
        if abs(e - eref) > 2e-8 or dd > 2e-3:
            print('FAIL: %s: minimum %.10f, O-O %.6f bohr; HESS=GUESS %.10f, %.6f' % (s, e, math.dist(qo, fo), eref,
                                                                                      rdist))
            bad = 1
        worst, where = 0.0, ''
        names = sorted({f[:-5] for f in os.listdir(d) if f.startswith(s + '__') and f.endswith('p.out')})
        if len(names) != 15:
            print('FAIL: %s: %d differences about the minimum, not 15' % (s, len(names)))
            bad = 1
            continue
        for name in names:
            ep, em = scf_energy(os.path.join(d, name + 'p.out')), scf_energy(os.path.join(d, name + 'm.out'))
            if ep is None or em is None:
                print('FAIL: %s: no energy' % name)
                bad = 1
                break
            fd = (ep - em) / (2 * H)
            if abs(fd) > worst:
                worst, where = abs(fd), name
        if worst >= LOCATED_TOL:
            print('FAIL: %s: central difference %.2e at %s of the located geometry' % (s, worst, where))
            bad = 1
        elif not bad:
            print('ok   %s: minimum %.10f (HESS=GUESS %.1e apart, O-O %.1e bohr), central differences there '
                  'below %.0e (largest %.1e at %s)' % (s, e, abs(e - eref), dd, LOCATED_TOL, worst, where))
    if 'AB INITIO PART IS FROZEN' not in open(os.path.join(d, 'zmat_efopt.out')).read():
        print('FAIL: zmat_efopt: no fragment sub-iterations')
        bad = 1
    # Internal searches: the fragment's guess rows, and at the end the Hessian of the water alone
    # back in Cartesians (its nine rows).
    for s in INTERNAL:
        out = open(os.path.join(d, s + '.out')).read()
        dat = open(os.path.join(d, s + '.dat')).read()
        last = re.findall(r'^ \$HESS\n.*?^ \$END\n', dat, re.M | re.S)
        rows = len(last[-1].splitlines()) - 3 if last else 0
        why = []
        if 'DIAGONAL GUESS HESSIAN FOR FRAGMENTS=  0.1000' not in out:
            why.append('no 0.1 guess for the fragment')
        if 'NOTE: CARTESIAN GRADIENTS ARE ALWAYS TAKEN TO TEST CONVERGENCE' not in out:
            why.append('not an internal-coordinate search')
        if rows != 18:
            why.append('the last $HESS has %d cards, not the 18 of nine rows' % rows)
        if why:
            print('FAIL: %s: %s' % (s, '; '.join(why)))
            bad = 1
        else:
            print('ok   %s: internal coordinates with the fragment guessed at 0.1, a 9-row $HESS punched' % s)
    # RDAB: the first point's Hessian is the water's block with the guess diagonal of the
    # fragment's translations (0.01) and turns (0.03), nothing between.
    inp = hess_group(os.path.join(d, 'hwater.dat'))
    dat = open(os.path.join(d, 'rdab.dat')).read()
    first = re.search(r'^ \$HESS\n.*?^ \$END\n', dat.split('DATA FROM NSERCH=   0')[-1], re.M | re.S)
    if inp is None or first is None:
        print('FAIL: rdab: no Hessian punched at the first point')
        bad = 1
    else:
        a, h = read_matrix(inp, 9), read_matrix(first.group(0), 15)
        want = [[a[i][j] if i < 9 and j < 9 else (0.0 if i != j else (0.01 if (i - 9) % 6 < 3 else 0.03))
                 for j in range(15)] for i in range(15)]
        dev = max(abs(h[i][j] - want[i][j]) for i in range(15) for j in range(15))
        if dev > 1e-8:
            print('FAIL: rdab: the first Hessian is %.1e off the water\'s block and the fragment guess' % dev)
            bad = 1
        else:
            print('ok   rdab: the first Hessian is the water\'s 9x9 block and 0.01/0.03 on the fragment')
    # RDALL: the contracted Hessian punched on reading against T' A T made here.
    inp = hess_group(os.path.join(d, 'hdimer.dat'))
    text = open(os.path.join(d, 'rdall.dat')).read()
    got = re.search(r'^ \$HESS\n.*?^ \$END\n', text, re.M | re.S)
    if inp is None or got is None:
        print('FAIL: rdall: no contracted Hessian punched')
        return 1
    a = read_matrix(inp, 18)
    _, frag = fes.start()
    want = contracted(a, 9, cards(frag))
    h = read_matrix(got.group(0), 15)
    dev = max(abs(h[i][j] - want[i][j]) for i in range(15) for j in range(15))
    big = max(abs(want[i][j]) for i in range(9, 15) for j in range(15))
    if dev > 1e-7 or big < 1e-2:
        print('FAIL: rdall: the punched rigid Hessian is %.1e off T\'AT (fragment rows up to %.1e)' % (dev, big))
        bad = 1
    else:
        print('ok   rdall: the punched rigid Hessian equals T\'AT of the 18x18 group (%.1e)' % dev)
    return bad


if __name__ == '__main__':
    cmd = sys.argv[1]
    if cmd == 'start':
        start('.')
    elif cmd == 'reads':
        sys.exit(reads(sys.argv[2]))
    elif cmd == 'located':
        located(sys.argv[2])
    else:
        sys.exit(check(sys.argv[2]))
