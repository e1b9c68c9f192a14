# fmo_efp_forces.py: decks of FMO2-RHF/STO-3G (bohr) of three waters, two of them a hydrogen-bonded
# pair and the third 30 bohr away (its two pairs electrostatic dimers, so its monomer keeps its
# weight in the two-body sum), beside two effective fragments of charges, dipoles and two
# polarisable points (one tensor not symmetric), the second a rigid image of the first.
#   grad RUNTYP            the deck at the reference geometry
#   move K KIND AXIS H     fragment K (0, 1) moved rigidly: KIND t translates by H bohr along AXIS
#                          (0 x, 1 y, 2 z), r turns by H rad about AXIS through its centre of mass
#   pair RUNTYP [atom ATOM AXIS H | move K KIND AXIS H]
#                          the hydrogen-bonded pair alone as the FMO waters (two fragments) beside
#                          two built-in H2ORHF waters (multipoles to octupoles, screening,
#                          polarisable points, repulsive potential) in the same places: FMO atom
#                          ATOM (0-5) moved by H bohr along AXIS, or fragment K moved as above
#   batch                  each line of the standard input "FILE ARGS...": the deck of ARGS into FILE
import sys, math
# Two multipole fragments (charges and dipoles) beside two FMO waters; fragment k moved rigidly:
# translation along axis a by h, or rotation by h about axis a through its centre of mass.
FR = [  # three positioning points of each fragment (bohr) with masses
    [('O1', (6.0, 0.2, 1.0), 15.99491), ('H2', (7.3, 1.1, 1.7), 1.007825), ('H3', (4.8, 1.3, 1.8), 1.007825)],
]
def _image():
    # The second fragment: the first one turned about a skew axis and moved.
    a = [0.3, -0.8, 0.5]
    n = math.sqrt(sum(x * x for x in a))
    r = rot([x / n for x in a], 1.1)
    return [(nm, tuple(sum(r[i][j] * p[j] for j in range(3)) + (-7.0, 6.5, -2.0)[i] for i in range(3)), m)
            for nm, p, m in FR[0]]

def rot(axis, t):
    c, s = math.cos(t), math.sin(t)
    x, y, z = axis
    return [[c + x*x*(1-c), x*y*(1-c) - z*s, x*z*(1-c) + y*s],
            [y*x*(1-c) + z*s, c + y*y*(1-c), y*z*(1-c) - x*s],
            [z*x*(1-c) - y*s, z*y*(1-c) + x*s, c + z*z*(1-c)]]
FR.append(None)
def place(k, kind, a, h):
    pts = FR[k]
    if kind == 't':
        return [(n, tuple(p[i] + (h if i == a else 0.0) for i in range(3))) for n, p, m in pts]
    M = sum(m for _, _, m in pts)
    c = [sum(m * p[i] for _, p, m in pts) / M for i in range(3)]
    ax = [1.0 if i == a else 0.0 for i in range(3)]
    r = rot(ax, h)
    out = []
    for n, p, m in pts:
        d = [p[i] - c[i] for i in range(3)]
        out.append((n, tuple(c[i] + sum(r[i][j] * d[j] for j in range(3)) for i in range(3))))
    return out
# H2ORHF's own frame (bohr): its fragments are placed with exactly these distances, so that the
# centre of mass the torques are taken about is the one of the points moved.
H2ORHF = [('O1', (0.0, 0.0, -0.119151), 15.99491), ('H2', (-1.431042, 0.0, 0.94551), 1.007825),
          ('H3', (1.431042, 0.0, 0.94551), 1.007825)]
def pair_deck(runtyp, atom=-1, a=0, h=0.0, k=-1, kind='t'):
    global FR
    keep = FR
    r = rot([0.6, 0.0, 0.8], 2.0)
    FR = [[(n, tuple(sum(r[i][j] * p[j] for j in range(3)) + (6.0, 0.2, 1.0)[i] for i in range(3)), m)
           for n, p, m in H2ORHF]]
    FR.append(_image())
    text = deck(runtyp, k, kind, a, h)
    FR = keep
    L = text[:text.index(' $QDW')].replace(' NOEXREP', '').replace('FRAGNAME=QDW', 'FRAGNAME=H2ORHF').split('\n')
    L[L.index(' $FMO NFRAG=3 INDAT(1)=1,1,1,2,2,2,3,3,3 $END')] = ' $FMO NFRAG=2 INDAT(1)=1,1,1,2,2,2 $END'
    at = L.index(' $FMOXYZ') + 1
    del L[at + 6:at + 9]
    if atom >= 0:
        p = L[at + atom].split()
        p[2 + a] = '%.6f' % (float(p[2 + a]) + h)
        L[at + atom] = ' '.join(p)
    return '\n'.join(L)
# The third water of the three-body decks, near the pair (it replaces the far one, which stays
# as a fourth in the four-water deck).
NEAR = ['O 8 5.2 -2.6 -0.4', 'H 1 3.85 -3.85 -0.2', 'H 1 5.9 -2.7 -2.1']
def three_body_deck(kind, runtyp, k=-1, fkind='t', a=0, h=0.0):
    L = deck(runtyp, k, fkind, a, h).split('\n')
    at = L.index(' $FMOXYZ') + 1
    far = L[at + 6:at + 9]
    L[at + 6:at + 9] = NEAR
    i = L.index(' $FMO NFRAG=3 INDAT(1)=1,1,1,2,2,2,3,3,3 $END')
    if kind == 'trimer':
        L[i] = ' $FMO NFRAG=3 NBODY=3 RESDIM=0 RITRIM(1)=0,0,0,0 INDAT(1)=1,1,1,2,2,2,3,3,3 $END'
    elif kind == 'trimer_plain':
        atoms = L[at:at + 9]
        end = L.index(' $END', at + 9)
        L[i:end + 7] = [' $DATA', 'the three waters', 'C1'] + atoms + [' $END']
    else:  # four: the far water as a fourth fragment; its trimers are left out by distance
        L[i] = ' $FMO NFRAG=4 NBODY=3 RESDIM=0 INDAT(1)=1,1,1,2,2,2,3,3,3,4,4,4 $END'
        L[at + 9:at + 9] = far
    return '\n'.join(L)
def deck(runtyp, k=-1, kind='t', a=0, h=0.0):
    L = [' $CONTRL RUNTYP=%s UNITS=BOHR $END' % runtyp, ' $SCF CONV=1.0E-10 $END', ' $BASIS GBASIS=STO NGAUSS=3 $END',
         ' $FMO NFRAG=3 INDAT(1)=1,1,1,2,2,2,3,3,3 $END', ' $FMOXYZ',
         'O 8 0.0 0.0 0.0', 'H 1 1.430 1.107 0.0', 'H 1 -1.430 1.107 0.0',
         'O 8 0.0 -5.45 0.3', 'H 1 0.0 -3.62 0.15', 'H 1 0.0 -5.95 2.05',
         'O 8 3.0 2.0 30.0', 'H 1 4.43 3.107 30.0', 'H 1 1.57 3.107 30.0', ' $END',
         ' $DATA', 'f', 'C1', 'H 1', 'O 8', ' $END', ' $EFRAG', 'COORD=CART NOEXREP']
    for q in range(len(FR)):
        L.append('FRAGNAME=QDW')
        pts = place(q, kind, a, h) if q == k else [(n, p) for n, p, m in FR[q]]
        L += [' %s %.12f %.12f %.12f' % (n, *p) for n, p in pts]
    L.append(' $END')
    p0 = FR[0]
    L += [' $QDW', 'WATER AS CHARGES AND DIPOLES', 'COORDINATES']
    L += [' %s %.6f %.6f %.6f %.6f %.1f' % (n, *p, m, 8.0 if n == 'O1' else 1.0) for n, p, m in p0]
    L += ['STOP', 'MONOPOLES', ' O1 -0.834 0.0', ' H2  0.417 0.0', ' H3  0.417 0.0', 'STOP',
          'DIPOLES', ' O1 0.10 -0.20 0.30', ' H2 -0.05 0.04 0.02', ' H3 0.03 0.06 -0.04', 'STOP',
          'POLARIZABLE POINTS', ' O1 %.6f %.6f %.6f' % p0[0][1], ' 5.0 4.0 6.0 0.5 -0.3 0.2 0.1 0.4 -0.2',
          ' H2 %.6f %.6f %.6f' % p0[1][1], ' 1.5 2.0 1.0 0.0 0.2 0.0 0.1 0.0 0.0', 'STOP', ' $END']
    return '\n'.join(L) + '\n'
FR[1] = _image()
def build(argv):  # argv as on the command line, without the program
    w = argv[0]
    if w == 'pair':
        x = argv[2:]
        if not x:
            return pair_deck(argv[1])
        if x[0] == 'atom':
            return pair_deck(argv[1], int(x[1]), int(x[2]), float(x[3]))
        return pair_deck(argv[1], -1, int(x[3]), float(x[4]), int(x[1]), x[2])
    if w in ('trimer', 'trimer_plain', 'four'):
        x = argv[2:]
        if not x:
            return three_body_deck(w, argv[1])
        # move K KIND AXIS H
        return three_body_deck(w, argv[1], int(x[1]), x[2], int(x[3]), float(x[4]))
    if w == 'grad':
        return deck(argv[1])
    # move K KIND AXIS H
    return deck('ENERGY', int(argv[1]), argv[2], int(argv[3]), float(argv[4]))
if __name__ == '__main__':
    if sys.argv[1] == 'batch':
        # batch: each line of the standard input "FILE ARGS...", the deck of ARGS written to FILE
        # (one interpreter start for all the decks).
        for line in sys.stdin:
            if line.strip():
                f, *argv = line.split()
                with open(f, 'w') as out:
                    out.write(build(argv))
    else:
        sys.stdout.write(build(sys.argv[1:]))
