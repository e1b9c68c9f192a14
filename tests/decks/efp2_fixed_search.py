# Decks and checks of efp2_fixed_search.sh: minimum searches of a QM ammonia (RHF/6-31G(d)) beside
# two waters held in place ($EFRAG POSITION=FIXED), whose potential RUNTYP=MAKEFP writes
# (examples/water_makefp.inp). Beside fixed fragments the molecule's translations and rotations
# are real coordinates: the fragments pull on it as a whole, and a search that never moves it so
# stalls with a net force on it.
#   python3 efp2_fixed_search.py decks EFP     writes the search decks from the group in file EFP,
#                                              prints their names
#   python3 efp2_fixed_search.py located DIR   writes the energy decks about the geometry that
#                                              DIR/search.out located, prints their names
#   python3 efp2_fixed_search.py check DIR     compares the outputs
# The searches: 'search' from the ammonia of the issue (bohr), 'search_moved' from it moved by
# MOVE bohr and turned by TURN rad about z through its centroid, 'search_h2orhf' the first beside
# built-in H2ORHF waters at the same places. References: each search locates its minimum, its last
# largest gradient component below OPTTOL; the two starts end at one energy (within 1e-7: a
# located point with every component below OPTTOL lies that close to the minimum along the soft
# rigid modes) and one geometry (within 2e-3 bohr); at the located geometry of 'search' the
# energies of the molecule moved rigidly (+-h bohr along x, y, z, turned +-h rad about x, y, z
# through its centroid) lie above the located energy, and their central differences, its net
# force and torque, are below 4 OPTTOL (what the four atoms' residual components may add to).
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from efp2_frames import axis_turn, matvec, potential  # noqa: E402
from efp2_qm_hessian import NH3, NF, cards, placed  # noqa: E402

ANGS = 0.52917724924  # angstrom per bohr, as korvid prints
OPTTOL = 1.0e-5
MOVE = (0.25, -0.20, 0.30)
TURN = 0.2
H = 1.0e-2


def centroid(xyz):
    return tuple(sum(x[k] for x in xyz) / len(xyz) for k in range(3))


def rigid(xyz, shift=(0.0, 0.0, 0.0), axis=None, angle=0.0):
    c = centroid(xyz)
    r = axis_turn(axis, angle) if axis is not None else [[1.0 if a == b else 0.0 for b in range(3)] for a in range(3)]
    return [tuple(o + v + s for o, v, s in zip(c, matvec(r, tuple(x[k] - c[k] for k in range(3))), shift)) for x in xyz]


def deck(group, atoms, xyz, runtyp, name='WATER'):
    data = '\n'.join('%s %.1f %s' % (n, z, ' '.join('%.12f' % v for v in x)) for (n, z, _), x in zip(NH3, xyz))
    frags = [placed(atoms, f) for f in range(NF)]
    statpt = ' $STATPT NSTEP=100 OPTTOL=%.1E $END\n' % OPTTOL if runtyp == 'OPTIMIZE' else ''
    return (' $CONTRL SCFTYP=RHF RUNTYP=%s UNITS=BOHR $END\n $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 $END\n'
            ' $SCF CONV=1.0E-10 $END\n%s $DATA\nNH3 BESIDE TWO FIXED WATERS\nC1\n%s\n $END\n'
            ' $EFRAG\nCOORD=CART POSITION=FIXED\n%s $END\n%s') % (
                runtyp, statpt, data, cards(frags, name), group if name == 'WATER' else '')


START = [x for _, _, x in NH3]


def decks(efp):
    group, atoms = potential(efp)
    moved = rigid(rigid(START, axis=2, angle=TURN), shift=MOVE)
    open('search.inp', 'w').write(deck(group, atoms, START, 'OPTIMIZE'))
    open('search_moved.inp', 'w').write(deck(group, atoms, moved, 'OPTIMIZE'))
    open('search_h2orhf.inp', 'w').write(deck(group, atoms, START, 'OPTIMIZE', 'H2ORHF'))
    print('search search_moved search_h2orhf')


def located(out):
    """The atoms' coordinates (bohr) printed after EQUILIBRIUM GEOMETRY LOCATED, or None."""
    if 'EQUILIBRIUM GEOMETRY LOCATED' not in out:
        return None
    tail = out.split('EQUILIBRIUM GEOMETRY LOCATED')[-1]
    rows = re.findall(r'^ [A-Z]+\s+\d+\.\d\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s*$', tail, re.M)
    if len(rows) < len(NH3):
        return None
    return [tuple(float(v) / ANGS for v in r) for r in rows[:len(NH3)]]


MOVES = [('t', k) for k in range(3)] + [('r', k) for k in range(3)]


def located_decks(d):
    xyz = located(open(os.path.join(d, 'search.out')).read())
    if xyz is None:
        print('FAIL: search located no geometry', file=sys.stderr)
        sys.exit(1)
    group, atoms = potential(os.path.join(d, 'water_makefp.efp'))
    names = ['at']
    open('at.inp', 'w').write(deck(group, atoms, xyz, 'ENERGY'))
    for kind, k in MOVES:
        for sign, tag in ((1, 'p'), (-1, 'm')):
            if kind == 't':
                s = [0.0, 0.0, 0.0]
                s[k] = sign * H
                x = rigid(xyz, shift=s)
            else:
                x = rigid(xyz, axis=k, angle=sign * H)
            name = 'at__%s%d%s' % (kind, k, tag)
            open(name + '.inp', 'w').write(deck(group, atoms, x, 'ENERGY'))
            names.append(name)
    print(' '.join(names))


def final_energy(out):
    found = re.findall(r'TOTAL ENERGY      =\s+(-?\d+\.\d+)', out)
    return float(found[-1]) if found else None


def energy(path):
    found = re.findall(r'TOTAL ENERGY =\s+(-?\d+\.\d+)', open(path).read())
    return float(found[-1]) if found else None


def check(d):
    fail = 0
    ends = {}
    for name in ('search', 'search_moved', 'search_h2orhf'):
        out = open(os.path.join(d, name + '.out')).read()
        xyz, e = located(out), final_energy(out)
        gmax = re.findall(r'MAXIMUM GRADIENT =\s+(\d+\.\d+)', out)
        if xyz is None or e is None or not gmax or float(gmax[-1]) >= OPTTOL:
            print('FAIL: %s: no located minimum (last largest gradient %s)' % (name, gmax[-1] if gmax else None))
            fail = 1
            continue
        ends[name] = (xyz, e)
        print('ok   %s: located at %.10f, largest gradient %s' % (name, e, gmax[-1]))
    if 'search' in ends and 'search_moved' in ends:
        (x1, e1), (x2, e2) = ends['search'], ends['search_moved']
        dx = max(abs(a - b) for p, q in zip(x1, x2) for a, b in zip(p, q))
        if abs(e1 - e2) > 1e-7 or dx > 2e-3:
            print('FAIL: the two starts end %.2e hartree and %.2e bohr apart' % (abs(e1 - e2), dx))
            fail = 1
        else:
            print('ok   the two starts end %.1e hartree and %.1e bohr apart' % (abs(e1 - e2), dx))
    e0 = energy(os.path.join(d, 'at.out'))
    if e0 is None or 'search' not in ends:
        print('FAIL: at: no energy')
        return 1
    bad, worst = 0, 0.0
    for kind, k in MOVES:
        ep, em = (energy(os.path.join(d, 'at__%s%d%s.out' % (kind, k, t))) for t in 'pm')
        if ep is None or em is None:
            print('FAIL: at__%s%d: no energy' % (kind, k))
            bad = 1
            continue
        slope = (ep - em) / (2 * H)
        worst = max(worst, abs(slope))
        if abs(slope) > 4 * OPTTOL or min(ep, em) < e0:
            print('FAIL: the located molecule %s %s: energies %.10f %.10f about %.10f, slope %.2e' % (
                'moved along' if kind == 't' else 'turned about', 'xyz'[k], ep, em, e0, slope))
            bad = 1
    if not bad:
        print('ok   every rigid move of the located molecule raises its energy, net force and torque %.1e at most'
              % worst)
    return fail | bad


if __name__ == '__main__':
    {'decks': lambda: decks(sys.argv[2]), 'located': lambda: located_decks(sys.argv[2]),
     'check': lambda: sys.exit(check(sys.argv[2]))}[sys.argv[1]]()
