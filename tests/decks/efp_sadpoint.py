# efp_sadpoint.py: saddle searches of two built-in H2ORHF waters alone (COORD=FRAGONLY).
#   python3 efp_sadpoint.py start RUNTYP [STATPT]  a deck at the start: the planar cyclic pair
#                                     (inversion images, O-O 2.8 A) with the two waters turned
#                                     about the O-O axis by +0.8 and -0.8 rad
#   python3 efp_sadpoint.py located OUT  the RUNTYP=HESSIAN deck at the point OUT located
#   python3 efp_sadpoint.py check DIR    the checks of efp_sadpoint.sh
import math
import os
import re
import sys

TURN = 0.8
OO = 2.8
WATER = [('ZO1', (0.0, 0.0, 0.0)), ('ZH2', (-0.757, 0.0, 0.563)), ('ZH3', (0.757, 0.0, 0.563))]
NUM = r'(-?\d+\.\d+)'


def turn_x(p, t):
    c, s = math.cos(t), math.sin(t)
    return (p[0], c * p[1] - s * p[2], s * p[1] + c * p[2])


def deck(runtyp, cards, contrl='', statpt=''):
    text = ' $CONTRL COORD=FRAGONLY RUNTYP=%s %s $END\n' % (runtyp, contrl)
    if statpt:
        text += ' $STATPT %s $END\n' % statpt
    return text + ' $EFRAG\nCOORD=CART\n%s\n $END\n' % '\n'.join(cards)


def start_cards():
    a = [(n, turn_x(p, TURN)) for n, p in WATER]
    b = [(n, turn_x((OO - p[0], -p[1], -p[2]), -TURN)) for n, p in WATER]
    return [c for f in (a, b) for c in ['FRAGNAME=H2ORHF'] + [' %s %.6f %.6f %.6f' % (n, *p) for n, p in f]]


def located_cards(out):
    """The fragment points printed where the search converged (bohr)."""
    block = out.split('LOCATED *****')[-1].split('COORDINATES OF FRAGMENT MULTIPOLE CENTERS (BOHR)')[1]
    cards = []
    for line in block.split('\n')[3:]:
        t = line.split()
        if not t:
            break
        cards.append(t[0] if t[0].startswith('FRAGNAME=') else ' %s %s %s %s' % tuple(t))
    return cards


def punched_hessian(path, n):
    rows = open(path).read().split(' $HESS')[1].split(' $END')[0].split('\n')[2:]
    h = [[0.0] * n for _ in range(n)]
    for line in rows:
        if len(line.rstrip()) < 20:
            continue
        i, j = int(line[:2]), int(line[2:5])
        for k in range((len(line.rstrip()) - 5) // 15):
            h[i - 1][5 * (j - 1) + k] = float(line[5 + 15 * k:20 + 15 * k])
    return h


def eigenvalues(a):
    """Cyclic Jacobi sweeps on a symmetric matrix."""
    n = len(a)
    a = [r[:] for r in a]
    for _ in range(100):
        if sum(a[i][j] ** 2 for i in range(n) for j in range(n) if i != j) < 1e-24:
            break
        for p in range(n):
            for q in range(p + 1, n):
                if abs(a[p][q]) < 1e-16:
                    continue
                th = (a[q][q] - a[p][p]) / (2 * a[p][q])
                t = (1 if th >= 0 else -1) / (abs(th) + math.sqrt(th * th + 1))
                c = 1 / math.sqrt(t * t + 1)
                s = t * c
                for k in range(n):
                    a[k][p], a[k][q] = c * a[k][p] - s * a[k][q], s * a[k][p] + c * a[k][q]
                for k in range(n):
                    a[p][k], a[q][k] = c * a[p][k] - s * a[q][k], s * a[p][k] + c * a[q][k]
    return sorted(a[i][i] for i in range(n))


def points(out):
    return [float(v) for v in re.findall(r'NSERCH=\s*\d+\s+ENERGY=\s+' + NUM, out)]


def gmaxes(out):
    return [float(v) for v in re.findall(r'MAXIMUM GRADIENT =\s+' + NUM, out)]


def check(d):
    bad = []
    out = {n: open(os.path.join(d, n + '.out')).read()
           for n in ('calc', 'read', 'final', 'opt_grad', 'opt_calc', 'qcalc', 'qread', 'qread4')}
    for n in ('calc', 'read'):
        if out[n].count('SADDLE POINT LOCATED') != 1:
            bad.append('%s: the search located no saddle point' % n)
        # A saddle search prints the fragment table of its first gradient only.
        if out[n].count('FRAGMENT GRADIENT INFORMATION') != 1:
            bad.append('%s: the fragment table is not printed once' % n)
    # The located point is a first-order saddle: the Hessian of a separate run there has one
    # negative eigenvalue (found -2.2e-3), six near zero for the rigid motions of the pair (found
    # |e| <= 5e-6) and five positive (found >= 1.1e-4).
    ev = eigenvalues(punched_hessian(os.path.join(d, 'final.dat'), 12))
    if not (ev[0] < -1e-3 and ev[1] > -2e-5 and max(abs(e) for e in ev[1:7]) < 2e-5 and ev[7] > 5e-5):
        bad.append('the Hessian at the located point has eigenvalues %s' % ' '.join('%.2e' % e for e in ev))
    # HESS=READ of the start's punched Hessian takes the steps of HESS=CALC (found 1e-10 over the
    # first ten points; the punch keeps nine digits of the Hessian), starting from the $GRAD
    # group's fragment forces and torques.
    pc, pr = points(out['calc']), points(out['read'])
    if len(pc) < 10 or len(pr) < 10 or max(abs(a - b) for a, b in zip(pc[:10], pr[:10])) > 1e-8:
        bad.append('HESS=READ against HESS=CALC: %s / %s' % (pr[:10], pc[:10]))
    # The water beside the fragment: the four points' energies and gradient blocks.
    def blocks(t):
        rows = re.findall(r'^ NSERCH=\s*\d+\s+ENERGY=.*$|^\s+\d+\s+[A-Z]+\s+\d+\.\d(?:\s+-?\d+\.\d{7}){3}\s*$|'
                          r'^\s+1(?:\s+-?\d+\.\d{7}){6}\s*$', t, re.M)
        return [float(v) for r in rows for v in re.findall(r'-?\d+\.\d+', r)]

    qc = blocks(out['qcalc'])
    # Four points: the energy, 3 atoms (charge and 3 components) and the fragment's 6 values. The
    # 4-process run broadcasts the fragments' rows it read.
    for n in ('qread', 'qread4'):
        qr = blocks(out[n])
        if len(qc) != 4 * (1 + 12 + 6) or qc != qr:
            bad.append('water beside the fragment: %s and HESS=CALC points differ (%d, %d values)' % (n, len(qc), len(qr)))
    for n in ('read', 'opt_grad', 'qread', 'qread4'):
        if out[n].count('THE GRADIENT AT THE INITIAL GEOMETRY IS KNOWN') != 1:
            bad.append('%s: the $GRAD group with the fragments\' rows is not taken as the first gradient' % n)
    if 'THE GRADIENT AT THE INITIAL GEOMETRY IS KNOWN' in out['opt_calc']:
        bad.append('opt_calc: a gradient known without a $GRAD group')
    # A minimum search given the same $GRAD takes the points of the one that computes its first
    # gradient (found: the printed digits equal); the fragments' gradient is not small there.
    po, pn = points(out['opt_grad']), points(out['opt_calc'])
    go, gn = gmaxes(out['opt_grad']), gmaxes(out['opt_calc'])
    if len(pn) != 5 or po != pn or go != gn or go[0] < 1e-3 or 'EQUILIBRIUM GEOMETRY LOCATED' in out['opt_grad']:
        bad.append('opt_grad against opt_calc: points %s / %s, largest components %s / %s' % (po, pn, go, gn))
    if abs(go[0] - gmaxes(out['calc'])[0]) > 1e-7:
        bad.append('opt_grad: first point largest component %s, the saddle search\'s %s' % (go[:1], gmaxes(out['calc'])[:1]))
    # The guess Hessian of the fragments, punched at the first point.
    h = punched_hessian(os.path.join(d, 'opt_grad.dat'), 12)
    want = [[(0.01 if i % 6 < 3 else 0.03) if i == j else 0.0 for j in range(12)] for i in range(12)]
    if max(abs(a - b) for r, w in zip(h, want) for a, b in zip(r, w)) > 1e-12:
        bad.append('opt_grad: the Hessian punched at the first point is not the 12x12 fragment guess')
    for b in bad:
        print('FAIL: ' + b)
    if not bad:
        print('ok   saddle of two fragments: %d points, E=%.10f, Hessian eigenvalues %.2e, %.2e ... %.2e' % (
            len(pc), pc[-1], ev[0], ev[1], ev[-1]))
    return 1 if bad else 0


if __name__ == '__main__':
    if sys.argv[1] == 'start':
        sys.stdout.write(deck(sys.argv[2], start_cards(), statpt=' '.join(sys.argv[3:])))
    elif sys.argv[1] == 'located':
        sys.stdout.write(deck('HESSIAN', located_cards(open(sys.argv[2]).read()), contrl='UNITS=BOHR'))
    else:
        sys.exit(check(sys.argv[2]))
