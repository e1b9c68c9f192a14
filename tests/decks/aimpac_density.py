# aimpac_density.py PUNCH OUTPUT [TOL]: the electron density at the points of the property step
# ($ELDENS WHERE=POINTS), rebuilt from the AIMPAC file in the punch alone (the primitives' centres,
# types and exponents, each orbital's occupation and coefficients over the primitives), against
# the density that the output prints last. Prints "ok N POINTS" or the first points that differ.
import math, sys

punch, output = sys.argv[1], sys.argv[2]
tol = float(sys.argv[3]) if len(sys.argv) > 3 else 2e-6

lines = open(punch).read().splitlines()
top = max(i for i, l in enumerate(lines) if 'TOP OF THE INPUT FILE FOR AIMPAC' in l)
head = lines[top + 2].split()
nmo, nprim, nat = int(head[1]), int(head[4]), int(head[6])
xyz = []
for l in lines[top + 3:top + 3 + nat]:
    at = l.index(')') + 1
    xyz.append([float(l[at + 1 + 12 * k:at + 13 + 12 * k]) for k in range(3)])
k = top + 3 + nat
def fields(prefix, width, start, conv, count):
    global k
    out = []
    while len(out) < count:
        l = lines[k]; k += 1
        assert l.startswith(prefix), (prefix, l)
        body = l[start:]
        out += [conv(body[j:j + width]) for j in range(0, len(body.rstrip()), width)]
    return out
centre = fields('CENTRE ASSIGNMENTS', 3, 20, int, nprim)
ptype = fields('TYPE ASSIGNMENTS', 3, 20, int, nprim)
expo = fields('EXPONENTS', 14, 10, float, nprim)
orbs = []
for m in range(nmo):
    l = lines[k]; k += 1
    assert l.startswith('MO'), l
    occ = float(l[l.index('OCC NO =') + 8:l.index('ORB. ENERGY')])
    c = []
    while len(c) < nprim:
        body = lines[k]; k += 1
        c += [float(body[j:j + 16]) for j in range(0, len(body.rstrip()), 16)]
    orbs.append((occ, c))
assert lines[k].startswith('END DATA'), lines[k]

# Cartesian powers of the AIMPAC types (the file's f order: xxx yyy zzz xxy xxz yyz xyy xzz yzz xyz).
powers = [None, (0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1), (2, 0, 0), (0, 2, 0), (0, 0, 2), (1, 1, 0), (1, 0, 1),
          (0, 1, 1), (3, 0, 0), (0, 3, 0), (0, 0, 3), (2, 1, 0), (2, 0, 1), (0, 2, 1), (1, 2, 0), (1, 0, 2), (0, 1, 2),
          (1, 1, 1)]
def density(p):
    g = []
    for i in range(nprim):
        a = xyz[centre[i] - 1]
        d = [p[j] - a[j] for j in range(3)]
        lx, ly, lz = powers[ptype[i]]
        g.append(d[0] ** lx * d[1] ** ly * d[2] ** lz * math.exp(-expo[i] * (d[0] ** 2 + d[1] ** 2 + d[2] ** 2)))
    return sum(occ * sum(ci * gi for ci, gi in zip(c, g)) ** 2 for occ, c in orbs)

out = open(output).read().splitlines()
# the last property step's density: an MP2 run prints the SCF one first
i = max(j for j, l in enumerate(out) if l.strip() == 'ELECTRON DENSITY')
rows = []
for l in out[i + 4:]:
    f = l.split()
    if len(f) != 5 or not f[0].isdigit(): break
    rows.append(([float(x) for x in f[1:4]], float(f[4])))
bad = [(p, want, density(p)) for p, want in rows if abs(density(p) - want) > tol * max(1.0, abs(want))]
for p, want, got in bad[:5]:
    print('point %s: the output prints %.6f, the AIMPAC file gives %.8f' % (p, want, got))
print('electrons in the file %.8f' % sum(o for o, c in orbs))
if not rows: print('no density points in the output')
if bad or not rows: sys.exit(1)
print('ok %d POINTS' % len(rows))
