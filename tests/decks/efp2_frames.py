"""The water potential that examples/water_makefp.inp writes, and its copies placed as fragments:
shared by the decks of a QM molecule beside MAKEFP waters (efp2_qm_gradient, efp2_qm_pair_terms,
efp2_qm_hessian, efp2_fixed_search), and their gradients held to central differences."""
import math
import os


def matvec(r, x):
    return tuple(sum(r[i][k] * x[k] for k in range(3)) for i in range(3))


def matmul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)] for i in range(3)]


def axis_turn(axis, angle):
    c, s = math.cos(angle), math.sin(angle)
    i, j = (axis + 1) % 3, (axis + 2) % 3
    r = [[1.0 if a == b else 0.0 for b in range(3)] for a in range(3)]
    r[i][i], r[i][j], r[j][i], r[j][j] = c, -s, s, c
    return r


def potential(efp):
    """The $WATER group of a MAKEFP file (to its CANONVEC's $END) and its atoms: (name, bohr, mass)."""
    text = open(efp).read()
    group = text[text.index(' $WATER'):]
    group = group[:group.index('$END', group.index('CANONVEC')) + 4] + '\n'
    coords = group.split('COORDINATES (BOHR)')[1].split(' STOP')[0].split('\n')[1:-1]
    atoms = []
    for line in coords:
        w = line.split()
        if float(w[4]) > 0:
            atoms.append((w[0], tuple(float(v) for v in w[1:4]), float(w[4])))
    return group, atoms


def placed(atoms, place):
    """The potential's atoms turned by place's turns (axis, angle in rad, in order) about its first
    atom, which then sits at place's point; with their centre of mass."""
    turns, at = place
    r = [[1.0 if a == b else 0.0 for b in range(3)] for a in range(3)]
    for axis, angle in turns:
        r = matmul(axis_turn(axis, angle), r)
    o = atoms[0][1]
    pts = [(n, tuple(a + b for a, b in zip(matvec(r, tuple(x[k] - o[k] for k in range(3))), at))) for n, x, _ in atoms]
    m = sum(w for _, _, w in atoms)
    com = tuple(sum(w * p[1][k] for (_, _, w), p in zip(atoms, pts)) / m for k in range(3))
    return pts, com


def difference(e, h):
    """The central difference of energies at +h, -h (and +2h, -2h)."""
    if len(e) == 2:
        return (e[0] - e[1]) / (2 * h)
    return (8 * (e[0] - e[1]) - (e[2] - e[3])) / (12 * h)


def against_differences(d, case, comps, tables, run_name, read, steps_of, h, tol):
    """Each component (kind, i, k) of the analytic tables (atoms, fragment TOTALS, TORQUE) against
    the central difference (two or four points, step h) of the energies read from its displaced
    runs d/run_name(kind, i, k) + step suffix + .out, and the drift: the atoms' and
    fragments' forces summed, zero when everything moves together. Returns (bad, worst, drift)."""
    bad, worst = 0, 0.0
    atoms, tot, tor = tables
    for kind, i, k in comps:
        name = run_name(kind, i, k)
        e = [read(os.path.join(d, name + t + '.out')) for _, t in steps_of(kind)]
        if None in e:
            print('FAIL: %s: no energy' % name)
            bad = 1
            continue
        fd = difference(e, h)
        got = {'atom': atoms, 'move': tot, 'turn': tor}[kind][i][k]
        worst = max(worst, abs(got - fd))
        if abs(got - fd) > tol:
            print('FAIL: %s %s%d%d: analytic %.9f, central difference %.9f' % (case, kind, i, k, got, fd))
            bad = 1
    drift = max(abs(sum(a[k] for a in atoms) + sum(t[k] for t in tot)) for k in range(3))
    if drift > 1e-8:
        print('FAIL: %s: atoms and fragments add to %.2e, not zero' % (case, drift))
        bad = 1
    return bad, worst, drift
