# Writes variants of an effective-fragment deck whose potential group is written where it is
# placed (efp_charges.inp, efp_multipole.inp):
#   frame   the group written in another frame of its own (turned about a skew axis and shifted),
#           placed by the same three $EFRAG points;
#   int     the three $EFRAG points given as COORD=INT cards (distance in angstrom, angle and
#           dihedral in degrees, to the QM atoms and the points before), from the same positions;
#   rigid   the QM atoms and the $EFRAG points turned and shifted together;
#   h2orhf  the deck's molecule beside a built-in H2ORHF water (NOPOL NOEXREP), and with rigid
#           the same turned and shifted.
# usage: efp_variants.py DECK KIND [rigid] > NEW_DECK
import math
import sys

BOHR = 1.8897259877218677


def rotation(axis, angle):
    n = math.sqrt(sum(a * a for a in axis))
    x, y, z = (a / n for a in axis)
    c, s = math.cos(angle), math.sin(angle)
    return [[c + x * x * (1 - c), x * y * (1 - c) - z * s, x * z * (1 - c) + y * s],
            [y * x * (1 - c) + z * s, c + y * y * (1 - c), y * z * (1 - c) - x * s],
            [z * x * (1 - c) - y * s, z * y * (1 - c) + x * s, c + z * z * (1 - c)]]


def move(r, p, t):
    return [sum(r[a][b] * p[b] for b in range(3)) + t[a] for a in range(3)]


def fmt(v):
    return '%.15f' % v


def sub(a, b):
    return [x - y for x, y in zip(a, b)]


def unit(v):
    n = math.sqrt(sum(x * x for x in v))
    return [x / n for x in v]


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def internal(p, r1, r2, r3):
    """Distance to r1, angle p-r1-r2, dihedral p-r1-r2-r3 as the internal-coordinate cards mean them."""
    bl = math.sqrt(dot(sub(p, r1), sub(p, r1)))
    alpha = math.degrees(math.acos(dot(unit(sub(p, r1)), unit(sub(r2, r1)))))
    # The reader builds P = r1 + BL (sin a cos b (g x f) - cos a f + sin a sin b g) with
    # e = unit(r2 - r3), f = unit(r1 - r2), g = e x f / |e x f|.
    e, f = unit(sub(r2, r3)), unit(sub(r1, r2))
    g = unit(cross(e, f))
    gf = cross(g, f)
    d = unit(sub(p, r1))
    beta = math.degrees(math.atan2(dot(d, g), dot(d, gf)))
    return bl / BOHR, alpha, beta


def main():
    lines = open(sys.argv[1]).read().split('\n')
    kind = sys.argv[2]
    rigid = len(sys.argv) > 3 and sys.argv[3] == 'rigid'
    r = rotation([0.3, -0.8, 0.5], 0.9)
    t = [1.7, -2.4, 3.1]
    d0 = lines.index(' $DATA')
    e0 = lines.index(' $EFRAG')
    atoms = []
    out = []
    i = 0
    while i < len(lines):
        line = lines[i]
        f = line.split()
        # Atom cards of $DATA.
        if d0 + 2 < i < e0 and len(f) == 5 and f[0].isalpha():
            p = [float(x) for x in f[2:]]
            if rigid:
                p = move(r, p, t)
            atoms.append(p)
            out.append('%s %s %s %s %s' % (f[0], f[1], fmt(p[0]), fmt(p[1]), fmt(p[2])))
            i += 1
            continue
        if i == e0:
            # The $EFRAG group and, for frame, the potential group.
            j = lines.index(' $END', e0)
            efrag = lines[e0:j + 1]
            if kind == 'h2orhf':
                # An H2ORHF water placed by its own frame values shifted 5.5 bohr along z.
                own = {'O1': [0.0, 0.0, -0.119151], 'H2': [-1.431042, 0.0, 0.94551], 'H3': [1.431042, 0.0, 0.94551]}
                rot_w = rotation([0.2, 1.0, -0.4], 0.7)
                pts = [(n, move(rot_w, own[n], [0.4, -0.3, 5.5])) for n in ('O1', 'H2', 'H3')]
                efrag = [' $EFRAG', 'COORD=CART NOPOL NOEXREP', 'FRAGNAME=H2ORHF'] + \
                        [' %s %s %s %s' % (n, fmt(p[0]), fmt(p[1]), fmt(p[2])) for n, p in pts] + [' $END']
            head = efrag[:3]
            pts = []
            for card in efrag[3:6]:
                g = card.split()
                pts.append((g[0], [float(x) for x in g[1:4]]))
            if rigid:
                pts = [(n, move(r, p, t)) for n, p in pts]
            if kind == 'int':
                head[1] = head[1].replace('COORD=CART', 'COORD=INT')
                nat = len(atoms)
                known = list(atoms)
                cards = []
                # Each point from the first atom, the second atom and the third (or the points
                # already built for the later points).
                refs = [(1, 2, 3), (nat + 1, 1, 2), (nat + 1, nat + 2, 1)]
                for (n, p), (a, b, c) in zip(pts, refs):
                    bl, al, be = internal(p, known[a - 1], known[b - 1], known[c - 1])
                    cards.append(' %s %d %.14f %d %.14f %d %.14f' % (n, a, bl, b, al, c, be))
                    known.append(p)
            else:
                cards = [' %s %s %s %s' % (n, fmt(p[0]), fmt(p[1]), fmt(p[2])) for n, p in pts]
            out.extend(head + cards + [' $END'])
            i = j + 1
            continue
        out.append(line)
        i += 1
    text = '\n'.join(out)
    if kind == 'frame':
        # The potential group in a frame of its own: every COORDINATES point and every tensor moved.
        rf = rotation([-0.6, 0.2, 0.9], 2.3)
        tf = [-4.0, 2.5, 0.7]
        joined = []
        for line in text.split('\n'):
            if joined and joined[-1].rstrip().endswith('>'):
                joined[-1] = joined[-1].rstrip()[:-1] + ' ' + line
            else:
                joined.append(line)
        quad_idx = [(0, 0), (1, 1), (2, 2), (0, 1), (0, 2), (1, 2)]
        oct_idx = [(0, 0, 0), (1, 1, 1), (2, 2, 2), (0, 0, 1), (0, 0, 2), (0, 1, 1), (1, 1, 2), (0, 2, 2), (1, 2, 2), (0, 1, 2)]

        def turn(values, idx):
            full = {}
            for v, k in zip(values, idx):
                for perm in set(__import__('itertools').permutations(k)):
                    full[perm] = v
            out = []
            for k in idx:
                total = 0.0
                for src, v in full.items():
                    f = 1.0
                    for a, b in zip(k, src):
                        f *= rf[a][b]
                    total += f * v
                out.append(total)
            return out

        def cards(name, values):
            # Four values a card, continued with '>': every card within 80 columns.
            text = ' ' + name
            rows = [values[i:i + 4] for i in range(0, len(values), 4)]
            return '\n'.join((' ' + name if i == 0 else '   ') + ' ' + ' '.join('%.14f' % v for v in row) +
                             (' >' if i < len(rows) - 1 else '') for i, row in enumerate(rows))

        res, sect = [], None
        for line in joined:
            f = line.split()
            w = f[0].upper()[:8] if f else ''
            if w in ('COORDINA', 'MONOPOLE', 'DIPOLES', 'QUADRUPO', 'OCTUPOLE'):
                sect = w
                res.append(line)
                continue
            if w == 'STOP':
                sect = None
            if sect == 'COORDINA' and w != 'STOP':
                p = move(rf, [float(x) for x in f[1:4]], tf)
                res.append(' %s %.13f %.13f %.13f %s %s' % (f[0], p[0], p[1], p[2], f[4], f[5]))
                continue
            if sect == 'DIPOLES' and w != 'STOP':
                res.append(cards(f[0], move(rf, [float(x) for x in f[1:4]], [0, 0, 0])))
                continue
            if sect == 'QUADRUPO' and w != 'STOP':
                res.append(cards(f[0], turn([float(x) for x in f[1:7]], quad_idx)))
                continue
            if sect == 'OCTUPOLE' and w != 'STOP':
                res.append(cards(f[0], turn([float(x) for x in f[1:11]], oct_idx)))
                continue
            res.append(line)
        text = '\n'.join(res)
    print(text)


main()
