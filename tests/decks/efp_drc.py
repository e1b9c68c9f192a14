# efp_drc.py: RUNTYP=DRC of an RHF/STO-3G water beside the built-in H2ORHF water
# (tests/decks/fmo_efp_search.py's start); the fragment is held where it is.
#   python3 efp_drc.py deck POSITION  the deck, the fragment given with POSITION
#   python3 efp_drc.py hess           the semi-numerical Hessian of the same start (atoms and fragment),
#                                     whose normal-mode analysis the check recomputes
#   python3 efp_drc.py vib DIR        from DIR/hess.dat: DRC starts in every mode (VIBLVL) given the
#                                     punched $HESS (vib_full.inp) and its atoms' block (vib_atoms.inp)
#   python3 efp_drc.py check DIR      the checks of efp_drc.sh
import math
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
NUM = r'(-?\d+\.\d+)'
MASS = {8.0: 15.99491, 1.0: 1.007825}
AMU = 1822.888486      # electron masses
FS = 0.02418884326     # femtoseconds in an atomic unit of time
NSTEP = 30


def deck(position):
    text = subprocess.run([sys.executable, os.path.join(HERE, 'fmo_efp_search.py'), 'plain1', 'GRADIENT'],
                          check=True, capture_output=True, text=True).stdout
    text = re.sub(r' \$STATPT.*\n', '', text).replace('RUNTYP=GRADIENT', 'RUNTYP=DRC')
    text = text.replace('POSITION=OPTIMIZE', 'POSITION=' + position)
    drc = (' $DRC NSTEP=%d DELTAT=0.1 EKIN=5.0 NPRTSM=5\n'
           '   VEL(1)=0.0 0.0 0.0  0.0 -0.3 0.2  0.0 0.3 0.2 $END\n' % NSTEP)
    lines = text.split('\n')
    return '\n'.join(lines[:1] + [drc.rstrip('\n')] + lines[1:])


def hess_deck():
    text = deck('OPTIMIZE')
    text = re.sub(r' \$DRC.*\n.*\n', '', text).replace('RUNTYP=DRC', 'RUNTYP=HESSIAN')
    return text.replace(' $SCF', ' $FORCE METHOD=SEMINUM $END\n $SCF', 1)


def read_hess(text):
    """The first $HESS group of a punch: (its energy card, the rows)."""
    lines = text[text.index(' $HESS'):].split('\n')
    body = lines[2:lines.index(' $END')]
    per = 0
    while per < len(body) and int(body[per][:2]) == 1:
        per += 1
    n = len(body) // per
    rows = []
    for i in range(n):
        vals = []
        for card in body[per * i:per * (i + 1)]:
            vals += [float(card[5 + k:20 + k]) for k in range(0, len(card[5:].rstrip()), 15)]
        rows.append(vals[:n])
    return lines[1], rows


def punch_hess(title, rows):
    n = len(rows)
    out = [' $HESS', title]
    for i, r in enumerate(rows):
        for c in range(0, n, 5):
            out.append('%2d%3d' % ((i + 1) % 100, c // 5 + 1) + ''.join('%15.8E' % v for v in r[c:c + 5]))
    return '\n'.join(out + [' $END']) + '\n'


def vib_decks(d):
    title, rows = read_hess(open(os.path.join(d, 'hess.dat')).read())
    start = deck('OPTIMIZE').replace('NSTEP=%d' % NSTEP, 'NSTEP=3')
    start = re.sub(r'VEL\(1\)=.*\$END', 'VIBLVL=.TRUE. $END', start)
    open(os.path.join(d, 'vib_full.inp'), 'w').write(start + punch_hess(title, rows))
    open(os.path.join(d, 'vib_atoms.inp'), 'w').write(start + punch_hess(title, [r[:9] for r in rows[:9]]))


def eigenvalues(a):
    """Cyclic Jacobi: the eigenvalues of a small symmetric matrix, ascending."""
    n = len(a)
    a = [r[:] for r in a]
    for _ in range(100):
        if sum(a[i][j] ** 2 for i in range(n) for j in range(n) if i != j) < 1e-26:
            break
        for p in range(n):
            for q in range(p + 1, n):
                if a[p][q] == 0:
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


def sym_sqrt(t, power):
    """t^power of a symmetric positive 3x3 matrix, through its eigenvectors (Jacobi)."""
    a = [r[:] for r in t]
    v = [[1.0 if i == j else 0.0 for j in range(3)] for i in range(3)]
    for _ in range(60):
        for p in range(3):
            for q in range(p + 1, 3):
                if abs(a[p][q]) < 1e-30:
                    continue
                th = (a[q][q] - a[p][p]) / (2 * a[p][q])
                tt = (1 if th >= 0 else -1) / (abs(th) + math.sqrt(th * th + 1))
                c = 1 / math.sqrt(tt * tt + 1)
                sn = tt * c
                for k in range(3):
                    a[k][p], a[k][q] = c * a[k][p] - sn * a[k][q], sn * a[k][p] + c * a[k][q]
                for k in range(3):
                    a[p][k], a[q][k] = c * a[p][k] - sn * a[q][k], sn * a[p][k] + c * a[q][k]
                for k in range(3):
                    v[k][p], v[k][q] = c * v[k][p] - sn * v[k][q], sn * v[k][p] + c * v[k][q]
    return [[sum(v[i][n] * v[j][n] * a[n][n] ** power for n in range(3)) for j in range(3)] for i in range(3)]


def fragment_points(text):
    """The $EFRAG points of the deck (bohr) with the water's masses."""
    pts = re.findall(r'^ Z(\w)\d\s+' + r'\s+'.join([NUM] * 3) + r'\s*$', text, re.M)
    return [({'O': MASS[8.0], 'H': MASS[1.0]}[e], tuple(float(v) for v in x)) for e, *x in pts]


def check_modes(d, rows):
    """The normal-mode analysis of the Hessian with the fragment's rows: the frequencies of the
    15 x 15 matrix weighted by 1/sqrt(m) for the atoms, 1/sqrt(M) for the fragment's translations
    and I^-1/2 for its turns (no projection, as PROJCT is off), and the moments of inertia of the
    atoms with the fragment's points for the thermochemistry."""
    bad = []
    out = open(os.path.join(d, 'hess.out')).read()
    deck_text = open(os.path.join(d, 'hess.inp')).read()
    pts = fragment_points(deck_text)
    atoms = [(MASS[float(z)], tuple(float(v) for v in x)) for z, *x in re.findall(
        r'^[OH] (\d) ' + ' '.join([NUM] * 3) + r'\s*$', deck_text, re.M)]
    m = sum(p[0] for p in pts)
    com = [sum(p[0] * p[1][k] for p in pts) / m for k in range(3)]
    inertia = [[0.0] * 3 for _ in range(3)]
    for w, x in pts:
        r = [x[k] - com[k] for k in range(3)]
        r2 = sum(v * v for v in r)
        for a in range(3):
            for b in range(3):
                inertia[a][b] += w * ((r2 if a == b else 0.0) - r[a] * r[b])
    inv = sym_sqrt(inertia, -0.5)
    dmat = [[0.0] * 15 for _ in range(15)]
    for i in range(9):
        dmat[i][i] = 1 / math.sqrt(atoms[i // 3][0])
    for a in range(3):
        dmat[9 + a][9 + a] = 1 / math.sqrt(m)
        for b in range(3):
            dmat[12 + a][12 + b] = inv[a][b]
    hs = [[0.5 * (rows[i][j] + rows[j][i]) for j in range(15)] for i in range(15)]
    dh = [[sum(dmat[i][k] * hs[k][j] for k in range(15)) for j in range(15)] for i in range(15)]
    hm = [[sum(dh[i][k] * dmat[j][k] for k in range(15)) for j in range(15)] for i in range(15)]
    want = [math.sqrt(abs(e) * 26424610.0) for e in eigenvalues(hm)]
    got = [float(v) for v in re.findall(r'FREQUENCY:\s+(.*)$', out, re.M) for v in re.findall(r'\d+\.\d+', v)]
    if len(got) != 15 or max(abs(a - b) for a, b in zip(got, want)) > 0.05:
        bad.append('hess: frequencies %s, the weighted Hessian gives %s' % (got, ['%.2f' % w for w in want]))
    allp = atoms + pts
    mt = sum(p[0] for p in allp)
    c = [sum(p[0] * p[1][k] for p in allp) / mt for k in range(3)]
    tt = [[0.0] * 3 for _ in range(3)]
    for w, x in allp:
        r = [x[k] - c[k] for k in range(3)]
        r2 = sum(v * v for v in r)
        for a in range(3):
            for b in range(3):
                tt[a][b] += w * ((r2 if a == b else 0.0) - r[a] * r[b])
    mom = eigenvalues(tt)
    got = re.search(r'THE MOMENTS OF INERTIA ARE \(IN AMU\*BOHR\*\*2\)\n\s+' + r'\s+'.join([NUM] * 3), out)
    if not got or max(abs(float(g) - w) for g, w in zip(got.groups(), mom)) > 2e-5:
        bad.append('hess: moments of inertia %s, atoms and fragment points give %s' % (
            got.groups() if got else None, ['%.5f' % v for v in mom]))
    return bad


def check_vib(d):
    bad = []
    _, rows = read_hess(open(os.path.join(d, 'hess.dat')).read())
    if len(rows) != 15:
        bad.append('hess: the punched $HESS has %d rows, not the atoms\' 9 and the fragment\'s 6' % len(rows))
        return bad
    bad += check_modes(d, rows)
    full = open(os.path.join(d, 'vib_full.out')).read()
    # The group with the fragment's rows is refused with its reason, not read as the atoms' block.
    if ('BESIDE EFFECTIVE FRAGMENTS THIS RUN READS THE ATOMS\' BLOCK ONLY' not in full
            or 'TERMINATED -ABNORMALLY-' not in full or 'FREQUENCY (CM**-1)' in full):
        bad.append('vib_full: a $HESS with the fragment\'s rows was not refused with its reason')
    # The atoms' block gives the modes of the atoms beside the held fragment: the frequencies of
    # the mass-weighted block, the six lowest dropped (1 cm-1 = 5140.487 sqrt(Eh/bohr^2/amu)).
    atoms = open(os.path.join(d, 'vib_atoms.out')).read()
    m = [MASS[8.0], MASS[1.0], MASS[1.0]]
    e = eigenvalues([[rows[max(i, j)][min(i, j)] / math.sqrt(m[i // 3] * m[j // 3]) for j in range(9)]
                     for i in range(9)])
    want = [math.sqrt(abs(x)) * 5140.487 for x in e[6:]]
    got = re.search(r'AT STARTING GEOMETRY\n.*\n\s+' + r'\s+'.join([NUM] * 3), atoms)
    if not got or 'TERMINATED -ABNORMALLY-' in atoms or max(
            abs(float(g) - w) for g, w in zip(got.groups(), want)) > 0.15:
        bad.append('vib_atoms: frequencies %s, the atoms\' block gives %s' % (
            got.groups() if got else None, ['%.1f' % w for w in want]))
    return bad


def totals(text):
    """Potential + kinetic energy after each step: the SCF energy there and the velocities of the
    restart group (12 decimals) with the atoms' masses."""
    pe = [float(v) for v in re.findall(r'FINAL RHF ENERGY IS\s+' + NUM, text)]
    out = []
    for k, block in enumerate(text.split('----- RESTART INFORMATION FOR NEXT DRC RUN:')[1:]):
        charges = [float(c) for c in re.findall(r'^ \S+\s+(\d+\.\d)(?:\s+-?\d+\.\d{10}){3}\s*$',
                                                block.split('$DRC')[0], re.M)]
        vel = [float(v) for v in re.findall(r'-?\d+\.\d{12}', block.split('VEL(1)=')[1].split('$END')[0])]
        ke = sum(0.5 * MASS[z] * AMU * (vel[3 * i + a] * FS) ** 2 for i, z in enumerate(charges) for a in range(3))
        out.append(pe[k + 1] + ke)
    return pe, out


def check(d):
    bad = check_vib(d)
    held = open(os.path.join(d, 'drc.out')).read()
    fixed = open(os.path.join(d, 'fixed.out')).read()
    pe, tot = totals(held)
    if len(tot) != NSTEP or 'ENERGY CONSERVATION VIOLATED' in held:
        bad.append('drc: %d steps of %d' % (len(tot), NSTEP))
    # The work of the forces is the potential energy lost: from the second step on (the first
    # step's start-up is rescaled away) potential plus kinetic energy stays within 2e-6 (found
    # 3.5e-7) while the potential energy moves by more than 1e-3 (found 4.3e-3). The forces of the
    # fragment on the atoms count: without its nuclear terms the sum drifts by 1e-5 a step.
    drift = max(abs(t - tot[1]) for t in tot[1:]) if len(tot) > 1 else 1.0
    if drift > 2e-6 or max(pe) - min(pe) < 1e-3:
        bad.append('drc: potential plus kinetic energy drifts by %.2e (potential energy range %.2e)' % (
            drift, max(pe) - min(pe)))
    # The fragment takes no part in the motion whether or not it could move: POSITION=FIXED runs
    # the same trajectory to the printed digit.
    if re.findall(r'FINAL RHF ENERGY IS\s+' + NUM, held) != re.findall(r'FINAL RHF ENERGY IS\s+' + NUM, fixed):
        bad.append('POSITION=FIXED and OPTIMIZE run different trajectories')
    for b in bad:
        print('FAIL: ' + b)
    if not bad:
        print('ok   DRC beside a fragment: %d steps, E(pot) range %.2e, drift %.1e' % (len(tot), max(pe) - min(pe), drift))
    return 1 if bad else 0


if __name__ == '__main__':
    if sys.argv[1] == 'deck':
        sys.stdout.write(deck(sys.argv[2]))
    elif sys.argv[1] == 'hess':
        sys.stdout.write(hess_deck())
    elif sys.argv[1] == 'vib':
        vib_decks(sys.argv[2])
    else:
        sys.exit(check(sys.argv[2]))
