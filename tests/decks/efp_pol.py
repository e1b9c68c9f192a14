# Polarisable fragment points inside the SCF of a QM molecule (bohr, 6-31G as korvid's digits).
#   efp_pol.py deck NAME > NAME.inp    one of the decks of the table DECKS below;
#   efp_pol.py check DIR               the checks on DIR/NAME.out of every deck.
#
# Far-field limit: one fragment of three bare polarisable points (no multipoles, three different
# tensors, one of them not symmetric), 11-12 bohr from the molecule. Points of one fragment do not
# polarise each other, so E(with) - E(without) = -1/2 sum F.alpha.F, F the bare molecule's field at
# the points, plus the mutual response of molecule and points (the points' dipoles polarise the
# molecule, whose induced dipole acts back), estimated below from a point model of the molecule's
# polarisability; within 1e-9. The fields are psi4 1.3.2's (scf_type pk, puream false,
# e_convergence 1e-12, d_convergence 1e-10, the same bohr geometries and basis digits, run here
# with memory 2 GB, 2 threads): the nuclei's field plus the trace of the density with psi4's
# multipole-potential integrals (mints.ao_efp_multipole_potential, the C-derivatives of
# <mu|1/|r-C||nu>), which agree with its oeprop GRID_FIELD to the seven digits that file prints.
# psi4 energies of the bare molecules: water RHF -75.980170766092, water cation ROHF
# -75.580684650567, UHF -75.582884777975; neutral water's RHF dipole polarisability (psi4 properties
# dipole_polarizabilities): xx 1.32503539, yy 7.67431277, zz 4.87591085.
import math
import os
import sys

WATER = """O 8.0 0.0 0.0 -0.1294
S 6
 1 5484.67166 0.00183107443
 2 825.234946 0.0139501722
 3 188.046958 0.0684450781
 4 52.9645000 0.232714336
 5 16.8975704 0.470192898
 6 5.79963534 0.358520853
L 3
 1 15.5396162 -0.110777550 0.0708742682
 2 3.59993359 -0.148026263 0.339752839
 3 1.01376175 1.13076702 0.727158577
L 1
 1 0.270005823 1.0 1.0

H 1.0 0.0 -1.4941 1.0274
S 3
 1 18.7311370 0.0334946043
 2 2.82539437 0.234726953
 3 0.640121692 0.813757326
S 1
 1 0.161277759 1.0

H 1.0 0.0 1.4941 1.0274
S 3
 1 18.7311370 0.0334946043
 2 2.82539437 0.234726953
 3 0.640121692 0.813757326
S 1
 1 0.161277759 1.0
"""

POINTS = [('A1', (0.5, 11.0, 2.0), (5.0, 4.0, 6.0, 0.5, 0.3, 0.2, 0.5, 0.3, 0.2)),
          ('A2', (2.0, 11.5, 2.5), (3.0, 3.5, 2.5, -0.4, 0.1, 0.6, -0.4, 0.1, 0.6)),
          ('A3', (-1.0, 11.8, 1.0), (4.0, 4.5, 3.5, 0.2, -0.3, 0.1, 0.7, -0.1, 0.4))]
# The open shells: the water cation (2B1, no degenerate pair), whose points lie 14 bohr further
# out, where its charge's field is as weak as the neutral water's at the first distance.
CATION_POINTS = [(n, (p[0], p[1] + 14.0, p[2]), t) for n, p, t in POINTS]
# psi4's field of the bare molecule at the points.
FIELDS = {
    'water': [(5.634075024319e-05, 7.541031009061e-04, -6.122943373361e-04),
              (1.713439965786e-04, 6.179635111736e-04, -4.714525402583e-04),
              (-6.792796571990e-05, 4.305518518611e-04, -6.058319371000e-04)],
    'rohf': [(3.266819393789e-05, 1.616929025990e-03, 4.985164740120e-05),
             (1.216569330813e-04, 1.536186515520e-03, 7.692856016023e-05),
             (-5.934047885720e-05, 1.516479747615e-03, -1.436184081870e-05)],
    'uhf': [(3.266442324612e-05, 1.616840013331e-03, 4.996011041657e-05),
            (1.216431699680e-04, 1.536101128301e-03, 7.702701570234e-05),
            (-5.933449700335e-05, 1.516413413448e-03, -1.425798238287e-05)],
}
POLARIZABILITY = (1.32503539, 7.67431277, 4.87591085)


def centre(mol):
    mass = {'O': 15.99491, 'H': 1.007825}
    atoms = [(mass[f[0]], [float(x) for x in f[2:]]) for f in (l.split() for l in mol.split('\n'))
             if len(f) == 5 and f[0].isalpha()]
    m = sum(a[0] for a in atoms)
    return [sum(a[0] * a[1][k] for a in atoms) / m for k in range(3)]


def points_group(pts, name='PPTS'):
    lines = [' $' + name, 'BARE POLARIZABLE POINTS', 'COORDINATES']
    lines += [' %s %.10f %.10f %.10f 1.0 0.0' % (n, *p) for n, p, _ in pts] + ['STOP', 'POLARIZABLE POINTS']
    for n, _, t in pts:
        lines += [n, ' ' + ' '.join('%.6g' % x for x in t)]
    return lines + ['STOP', ' $END']


def efrag(pts, name='PPTS'):
    return [' $EFRAG', 'COORD=CART', 'FRAGNAME=' + name] + [' %s %.10f %.10f %.10f' % (n, *p) for n, p, _ in pts[:3]] + [
        ' $END']


def rotation(axis, angle):
    n = math.sqrt(sum(a * a for a in axis))
    x, y, z = (a / n for a in axis)
    c, s = math.cos(angle), math.sin(angle)
    return [[c + x * x * (1 - c), x * y * (1 - c) - z * s, x * z * (1 - c) + y * s],
            [y * x * (1 - c) + z * s, c + y * y * (1 - c), y * z * (1 - c) - x * s],
            [z * x * (1 - c) - y * s, z * y * (1 - c) + x * s, c + z * z * (1 - c)]]


def turn(p, r=rotation((0.3, -0.8, 0.5), 0.9), t=(1.7, -2.4, 3.1)):
    return tuple(sum(r[a][b] * p[b] for b in range(3)) + t[a] for a in range(3))


def data(mol, rigid=False):
    out = []
    for line in mol.split('\n'):
        f = line.split()
        if len(f) == 5 and f[0].isalpha():
            p = tuple(float(x) for x in f[2:])
            if rigid:
                p = turn(p)
            line = '%s %s %.15f %.15f %.15f' % (f[0], f[1], *p)
        out.append(line)
    return out


# An H2ORHF water 5.5 bohr along z (electrostatics, polarisation and fitted repulsion), placed by
# its own frame values turned about a skew axis.
OWN = {'O1': (0.0, 0.0, -0.119151), 'H2': (-1.431042, 0.0, 0.94551), 'H3': (1.431042, 0.0, 0.94551)}


# Three waters (the one above and two more around the molecule, which polarise each other): on
# four processes each process sweeps all their dipoles itself, in one process's order.
MORE = [((0.7, -0.2, 0.9), 1.1, (5.2, 1.0, -1.5)), ((-0.3, 0.6, 1.0), 2.3, (-1.2, -5.6, 0.8))]


def h2orhf(rigid, three=False):
    places = [((0.2, 1.0, -0.4), 0.7, (0.4, -0.3, 5.5))] + (MORE if three else [])
    out = [' $EFRAG', 'COORD=CART']
    for axis, angle, at in places:
        r = rotation(axis, angle)
        out.append('FRAGNAME=H2ORHF')
        for n in ('O1', 'H2', 'H3'):
            p = tuple(sum(r[a][b] * OWN[n][b] for b in range(3)) + at[a] for a in range(3))
            if rigid:
                p = turn(p)
            out.append(' %s %.15f %.15f %.15f' % (n, *p))
    return out + [' $END']


def deck(name):
    scf = {'rhf': 'RHF', 'rohf': 'ROHF', 'uhf': 'UHF', 'gvb': 'GVB'}
    kind = name.split('_')[0]
    # The open-shell decks beside the H2ORHF water take the closed-shell water: its UHF energy is
    # the RHF one.
    radical = kind in ('rohf', 'uhf') and '_w' not in name
    mol = WATER
    mult = ' ICHARG=1 MULT=2' if radical else ' ICHARG=0'
    scfline = ' $SCF NCONV=10' + (' NCO=5' if kind == 'gvb' else '')
    if '_dir' in name or '_fd' in name:
        scfline += ' DIRSCF=.TRUE. FDIFF=' + ('.TRUE.' if '_fd' in name else '.FALSE.')
    out = [' $CONTRL SCFTYP=%s RUNTYP=ENERGY UNITS=BOHR%s $END' % (scf.get(kind, 'RHF'), mult),
           scfline + ' $END', ' $DATA', 'POLARISABLE FRAGMENT POINTS BESIDE A QM MOLECULE', 'C1']
    rigid = name.endswith('_rot')
    out += data(mol, rigid) + [' $END']
    if '_far' in name:
        pts = CATION_POINTS if radical else POINTS
        out += efrag(pts) + points_group(pts)
    elif '_w3' in name:
        out += h2orhf(rigid, True)
    elif '_w' in name:
        out += h2orhf(rigid)
    elif name.endswith('_near'):
        # A point 2.2 bohr beyond a hydrogen: a dipole above 0.3 a.u., kept and reported.
        pts = [('N1', (0.0, 3.2, 2.4), (9.0, 9.0, 9.0, 0, 0, 0, 0, 0, 0))] + POINTS[1:]
        out += efrag(pts) + points_group(pts)
    elif name.endswith('_nuc'):
        # A point 0.02 bohr from the oxygen nucleus.
        pts = [('N1', (0.02, 0.0, -0.1294), (5.0, 5.0, 5.0, 0, 0, 0, 0, 0, 0))] + POINTS[1:]
        out += efrag(pts) + points_group(pts)
    text = '\n'.join(out) + '\n'
    if name.endswith('_g'):
        # A g shell on the oxygen: the field integrals refuse it.
        text = text.replace(' 1 0.270005823 1.0 1.0\n', ' 1 0.270005823 1.0 1.0\nG 1\n 1 1.1 1.0\n', 1)
    return text


DECKS = ['rhf_alone', 'rhf_far', 'rhf_far_dir', 'rhf_far_fd', 'rohf_alone', 'rohf_far', 'rohf_far_fd', 'uhf_alone',
         'uhf_far', 'uhf_far_fd', 'rhf_w', 'rhf_w_dir', 'rhf_w_fd', 'rhf_w_np4', 'rhf_w3', 'rhf_w3_np4', 'rhf_w_rot', 'uhf_w', 'uhf_w_fd',
         'gvb_far', 'gvb_w', 'rhf_near', 'rhf_nuc', 'rhf_far_g']


def energy(path):
    for line in open(path):
        if ' FINAL ' in line and ' ENERGY IS' in line:
            return float(line.split()[-4])
    return None


def tensor(t):
    return [[t[0], t[3], t[4]], [t[6], t[1], t[5]], [t[7], t[8], t[2]]]


def mv(a, v):
    return [sum(a[i][j] * v[j] for j in range(3)) for i in range(3)]


def dipole_tensor(r):
    rr = math.sqrt(sum(x * x for x in r))
    return [[(3 * r[i] * r[j] - (rr * rr if i == j else 0)) / rr ** 5 for j in range(3)] for i in range(3)]


def response(kind):
    """-1/2 sum F.alpha.F, and the same with the molecule's polarisability at its centre coupled
    to the points (solved by iteration), whose difference is the mutual response."""
    fields = FIELDS[kind]
    a = [tensor(t) for _, _, t in POINTS]
    pts = POINTS if kind == 'water' else CATION_POINTS
    bare = -0.5 * sum(sum(f[i] * mv(ai, f)[i] for i in range(3)) for f, ai in zip(fields, a))
    amol = [[POLARIZABILITY[i] if i == j else 0.0 for j in range(3)] for i in range(3)]
    c = centre(WATER)
    ts = [dipole_tensor([p[k] - c[k] for k in range(3)]) for _, p, _ in pts]
    mu = [mv(ai, f) for ai, f in zip(a, fields)]
    for _ in range(100):
        g = [sum(mv(t, m)[k] for t, m in zip(ts, mu)) for k in range(3)]
        d = mv(amol, g)
        mu = [mv(ai, [f[k] + mv(t, d)[k] for k in range(3)]) for ai, f, t in zip(a, fields, ts)]
    coupled = -0.5 * sum(sum(m[i] * f[i] for i in range(3)) for m, f in zip(mu, fields))
    return bare, coupled - bare


def check(where):
    ok = True
    e = {n: energy(os.path.join(where, n + '.out')) for n in DECKS if not n.endswith(('_near', '_nuc', '_g'))}
    for n, v in e.items():
        if v is None:
            print('FAIL: no final energy in %s.out' % n)
            ok = False
    if not ok:
        return False

    def agree(a, b, tol, what):
        nonlocal ok
        d = e[a] - e[b]
        print('%-40s %s - %s = % .3e (tolerance %.0e)' % (what, a, b, d, tol))
        if abs(d) > tol:
            print('FAIL: ' + what)
            ok = False

    for kind, scf in (('water', 'rhf'), ('rohf', 'rohf'), ('uhf', 'uhf')):
        bare, mutual = response(kind)
        got = e[scf + '_far'] - e[scf + '_alone']
        d = got - (bare + mutual)
        print('%s far field: E(with) - E(without) = % .10e, -1/2 F.alpha.F = % .10e, mutual response % .2e, '
              'left % .2e' % (scf.upper(), got, bare, mutual, d))
        if abs(d) > 1e-9:
            print('FAIL: %s far-field limit' % scf.upper())
            ok = False
    agree('rhf_far_dir', 'rhf_far', 1e-9, 'direct SCF, far points')
    agree('rhf_far_fd', 'rhf_far', 1e-9, 'direct SCF with FDIFF, far points')
    agree('rohf_far_fd', 'rohf_far', 1e-9, 'ROHF direct with FDIFF, far points')
    agree('uhf_far_fd', 'uhf_far', 1e-9, 'UHF direct with FDIFF, far points')
    agree('rhf_w_dir', 'rhf_w', 1e-9, 'direct SCF, H2ORHF water')
    agree('rhf_w_fd', 'rhf_w', 1e-9, 'direct SCF with FDIFF, H2ORHF water')
    agree('rhf_w_np4', 'rhf_w', 1e-9, 'four processes, H2ORHF water')
    agree('rhf_w3_np4', 'rhf_w3', 1e-9, 'four processes, three H2ORHF waters')
    if abs(e['rhf_w3'] - e['rhf_w']) < 1e-3:
        print('FAIL: the two more waters barely change the energy')
        ok = False
    agree('rhf_w_rot', 'rhf_w', 1e-8, 'whole system turned, H2ORHF water')
    agree('uhf_w', 'rhf_w', 1e-9, 'UHF of the closed shell, H2ORHF water')
    agree('gvb_far', 'rhf_far', 1e-9, 'GVB without pairs (the RHF closed shell), far points')
    agree('gvb_w', 'rhf_w', 1e-9, 'GVB without pairs, H2ORHF water')
    agree('uhf_w_fd', 'uhf_w', 1e-9, 'UHF direct with FDIFF, H2ORHF water')
    # The H2ORHF water's terms are there at all: its energy is far from the molecule's alone.
    if abs(e['rhf_w'] - e['rhf_alone']) < 1e-3:
        print('FAIL: the H2ORHF water changes the energy by less than 1e-3')
        ok = False
    return ok


def main():
    if sys.argv[1] == 'deck':
        sys.stdout.write(deck(sys.argv[2]))
    elif sys.argv[1] == 'list':
        print(' '.join(DECKS))
    else:
        sys.exit(0 if check(sys.argv[2]) else 1)


main()
