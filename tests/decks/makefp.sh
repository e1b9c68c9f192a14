#!/usr/bin/env bash
# makefp.sh ROOT BUILD: RUNTYP=MAKEFP, the fragment potential written to JOBNAME.efp.
#  - water and ammonia RHF/6-31G: the monopoles (electronic plus nuclear) sum to the charge (1e-8);
#    sum(q r + mu) over the expansion points is psi4's SCF dipole (1e-6 a.u.), and the raw second
#    moments re-sum likewise (water, 1e-6 a.u.); the sum of the
#    POLARIZABLE POINTS tensors is psi4's static polarisability (0.01 a.u. per diagonal component;
#    the core orbital, left out of the localized set, holds the ~0.001 that is missing);
#  - 4 processes write the group of 1 process (1e-8, the date line aside), the localisation's
#    integrals read out of the CPHF's transformation on both (on 4 out of the summed files);
#  - read-back: the written group pasted unchanged into $EFRAG places its points where the group
#    has them, with its charges and its counts of points and orbitals; two such waters alone
#    give a finite energy table;
#  - ROHF (OH radical): no DYNAMIC POLARIZABLE POINTS, CANONVEC or SCREEN sections, but the
#    PROJECTION WAVEFUNCTION with its Fock matrix;
#  - EXREP=.F. forces CHTR off (option print CHTR = F, no CANONVEC); EXETYP=CHECK writes zero
#    tensors, zero Fock elements and one centroid for every orbital;
#  - the screening fit: SCREEN2 and SCREEN sections, the screened RMS error below the unscreened,
#    the fitted exponents placed by the read-back, 4 processes the same sections (to the fit's
#    own tolerance, 1e-4 relative);
#  - $DAMP IFTTYP=4,-1 writes one section; $DAMPGS shares exponents and sets starting values;
#    NRUN=2 fits a second grid (VDWSCL 0.8) on 1 and 4 processes alike;
#  - the method check stops UHF and DFT with its message;
#  - $PRTEFP: NOPRT announces the atom's points and removes the polarisable point of its bond
#    orbital (a gap in the numbering, every orbital kept in DYNAMIC POLARIZABLE POINTS); MIDPRT
#    keeps the bond; NUMFFD makes a connection collect the charges of its atoms; 21 connections
#    and an empty one stop with their messages;
#  - atoms named alike in $DATA (O, H, H): the written points are O, H2, H3 (the atom number
#    appended where a name repeats), with water's moments, and the group reads back with each
#    hydrogen's own charge; two $STONE points given one name stop before the potential is written;
#  - a Boys localisation that does not converge (two HF molecules) stops the run with its reason
#    after the multipoles.
# References: makefp_psi4.ref (what produced them is written there).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
ref=$root/tests/decks/makefp_psi4.ref
deck_scratch makefp
fail=0

mol() {  # mol NAME CONTRL MAKEFP DATA-LINES
  cat >"$1.inp" <<END
 \$CONTRL RUNTYP=MAKEFP UNITS=BOHR $2 \$END
 \$BASIS GBASIS=N31 NGAUSS=6 \$END
 \$SCF CONV=1E-10 \$END
 \$MAKEFP $3 \$END
 \$DATA
$1
C1
$4
 \$END
END
}
water='O1 8.0 0.0 0.0 -0.1294278
H2 1.0 0.0 1.4941867 1.0270524
H3 1.0 0.0 -1.4941867 1.0270524'
ammonia='N1 7.0 0.0 0.0 0.2210
H2 1.0 0.0 1.7720 -0.5120
H3 1.0 1.5346 -0.8860 -0.5120
H4 1.0 -1.5346 -0.8860 -0.5120'
oh='O1 8.0 0.0 0.0 0.0
H2 1.0 0.0 0.0 1.8324'
mol water "" "" "$water"
mol water_np4 "" "" "$water"
mol ammonia "" "SCREEN=.F." "$ammonia"
mol oh_rohf "SCFTYP=ROHF MULT=2" "" "$oh"
mol noexrep "" "SCREEN=.F. EXREP=.F. CHTR=.T." "$water"
mol check "EXETYP=CHECK" "SCREEN=.F." "$water"
mol uhf "SCFTYP=UHF MULT=2" "" "$oh"
mol dft "DFTTYP=B3LYP" "SCREEN=.F." "$water"
mol samename "" "SCREEN=.F." "$(echo "$water" | sed -e 's/^O1 /O /' -e 's/^H[23] /H /')"
mol stonesame "" "SCREEN=.F." "$water"
sed -i 's/^ \$DATA/ $STONE\n\nATOM 1 X\nATOM 2 X\n $END\n $DATA/' stonesame.inp
# Two HF molecules: the Boys sweeps do not converge (the fluorine lone pairs) and store no
# localized orbitals; the run stops with its reason before the polarisable points.
mol boysfail "LOCAL=BOYS" "SCREEN=.F." 'H1 1.0 0.0 0.0 0.0
H2 1.0 6.0 0.0 0.0
F3 9.0 0.0 1.733 0.0
F4 9.0 6.0 1.733 0.0'
mol onepass "" "POL=.F. DISP=.F. EXREP=.F." "$water"
sed -i 's/^ \$DATA/ $DAMP IFTTYP(1)=4,-1 $END\n $DATA/' onepass.inp
mol dampgs "" "POL=.F. DISP=.F. EXREP=.F." "$water"
# Two grids ($DAMP NRUN=2, VDWSCL 0.7 then 0.8), on 1 and 4 processes: each process makes the
# potential at its share of the second grid's points too.
for n in nrun2 nrun2_np4; do
  mol $n "" "POL=.F. DISP=.F. EXREP=.F." "$water"
  sed -i 's/^ \$DATA/ $DAMP NRUN=2 $END\n $DATA/' $n.inp
done
sed -i 's/^ \$DATA/ $DAMPGS\nO1\n1.0 2.5\nH3 H2\nBO31 BO21\n $END\n $DATA/' dampgs.inp
# $PRTEFP: H2 left out (its point announced, the O1-H2 bond orbital's polarisable point gone);
# with MIDPRT(1)=1 the O1-H2 bond keeps its points; O1 collecting the charges of H2 and H3; a
# 21st connection and a connection without atoms stop with their messages.
for c in "prtno:NOPRT(1)=2" "prtmid:NOPRT(1)=2 MIDPRT(1)=1" "prtffd:NUMFFD(1)=1,2,2,3" \
  "prtmany:NUMFFD(1)=$(for i in $(seq 21); do printf '1,1,2,\\n'; done | sed 's/,\\n$//')" "prtempty:NUMFFD(1)=1,0"; do
  mol "${c%%:*}" "" "SCREEN=.F." "$water"
  sed -i "s/^ \$DATA/ \$PRTEFP ${c#*:} \$END\n \$DATA/" "${c%%:*}.inp"
done

run() {
  local np=1
  case $1 in
    *_np4) np=4 ;;
    uhf | dft | prtmany | prtempty | stonesame | boysfail) "$root/korvid-run" "$1.inp" 1 >"$1.out" 2>&1; echo $? >"$1.status"; return 0 ;;
  esac
  deck_run "$1" "$np" "ERROR \*\*\*\|ERROR!\|NaN" "ERROR|NOT AVAILABLE|STOP" "did not end normally"
}
runs water water_np4 ammonia oh_rohf noexrep check uhf dft onepass dampgs nrun2 nrun2_np4 prtno prtmid prtffd \
  prtmany prtempty samename stonesame boysfail
# The localisation reads its integrals out of the CPHF's transformation, made once, on 1 process
# and on 4 (there out of each process's file, summed): the comparison of the two groups below
# checks the summed files against the one file.
for n in water water_np4; do
  trf=$(grep -c "PARTIAL TWO ELECTRON INTEGRAL TRANSFORMATION" $n.out)
  if [ "$trf" != 1 ] || ! grep -q "THE MO INTEGRALS OF THE LOCALIZATION SERVE THE CPHF." $n.out; then
    echo "FAIL: $n: $trf transformations, the CPHF not served by the localisation's"; fail=1
  fi
done

# The read-back deck: two waters placed by the written group, the first where the group has it
# ($EFRAG lengths are in angstrom).
python3 - water.efp >readback.inp <<'PY'
import sys
b = 1.8897259877218677
text = open(sys.argv[1]).read()
group = text[text.index(' $FRAGNAME'):]
xyz = {'O1': (0.0, 0.0, -0.1294278), 'H2': (0.0, 1.4941867, 1.0270524), 'H3': (0.0, -1.4941867, 1.0270524)}
print(' $CONTRL COORD=FRAGONLY RUNTYP=ENERGY $END\n $EFRAG\nCOORD=CART')
for shift in (0.0, 6.0):
    print('FRAGNAME=FRAGNAME')
    for n, (x, y, z) in xyz.items():
        print(' %s %.12f %.12f %.12f' % (n, x / b, y / b, (z + shift) / b))
print(' $END')
sys.stdout.write(group)
PY
deck_run readback 1 "ERROR \*\*\*\|ERROR!\|NaN" "ERROR|NOT AVAILABLE|STOP" "did not end normally"
# The same read-back of the potential written from the alike-named atoms, by its own point names.
python3 - samename.efp >readsame.inp <<'PY'
import sys
b = 1.8897259877218677
text = open(sys.argv[1]).read()
group = text[text.index(' $FRAGNAME'):]
xyz = {'O': (0.0, 0.0, -0.1294278), 'H2': (0.0, 1.4941867, 1.0270524), 'H3': (0.0, -1.4941867, 1.0270524)}
print(' $CONTRL COORD=FRAGONLY RUNTYP=ENERGY $END\n $EFRAG\nCOORD=CART')
for shift in (0.0, 6.0):
    print('FRAGNAME=FRAGNAME')
    for n, (x, y, z) in xyz.items():
        print(' %s %.12f %.12f %.12f' % (n, x / b, y / b, (z + shift) / b))
print(' $END')
sys.stdout.write(group)
PY
deck_run readsame 1 "ERROR \*\*\*\|ERROR!\|NaN" "ERROR|NOT AVAILABLE|STOP" "did not end normally"

python3 - "$ref" <<'PY' || fail=1
import math, re, sys
bad = []
refs = {}
for l in open(sys.argv[1]):
    w = l.split()
    if w and not l.startswith('#'):
        refs[(w[0], w[1])] = [float(x) for x in w[2:]]
DEBYE = 2.541746473

def near(what, a, b, tol):
    if not abs(a - b) <= tol:
        bad.append('%s: %.10g against %.10g (tolerance %g)' % (what, a, b, tol))

def sections(name):
    """The sections of the written group: header line -> the lines up to its STOP."""
    out, cur = {}, None
    for l in open(name + '.efp'):
        s = l.strip()
        head = re.sub(r'\s+\d+.*$', '', s)
        if s.startswith('SCREEN'):
            head = s.split()[0]
        if cur is None and head in ('COORDINATES (BOHR)', 'MONOPOLES', 'DIPOLES', 'QUADRUPOLES', 'OCTUPOLES',
                                    'POLARIZABLE POINTS', 'DYNAMIC POLARIZABLE POINTS', 'PROJECTION BASIS SET',
                                    'MULTIPLICITY', 'PROJECTION WAVEFUNCTION', 'CANONVEC', 'SCREEN', 'SCREEN2'):
            cur = head
            out[cur] = [s]
            continue
        if cur is not None:
            if s == 'STOP':
                cur = None
            else:
                out[cur].append(l.rstrip('\n'))
    return out

def numbers(lines):
    return [float(x) for l in lines for x in re.findall(r'-?\d+\.\d+(?:E[-+]\d+)?', l.replace('>', ''))]

def points(sec):
    """CTi cards with their nine tensor values."""
    pts, cur = [], None
    for l in sec[1:]:
        if l.startswith('CT'):
            m = re.match(r'CT(\d+)\s*(-?\d+\.\d+)\s*(-?\d+\.\d+)\s*(-?\d+\.\d+)', l)
            cur = [int(m.group(1)), [float(m.group(k)) for k in (2, 3, 4)], []]
            pts.append(cur)
        else:
            cur[2] += numbers([l])
    return pts

def moments(name):
    s = sections(name)
    xyz, q, mu = {}, {}, {}
    for l in s['COORDINATES (BOHR)'][1:]:
        w = l.split()
        xyz[w[0]] = [float(x) for x in w[1:4]]
    for l in s['MONOPOLES'][1:]:
        w = l.split()
        q[w[0]] = float(w[1]) + float(w[2])
    for l in s['DIPOLES'][1:]:
        w = l.split()
        mu[w[0]] = [float(x) for x in w[1:4]]
    return s, xyz, q, mu

for mol in ('water', 'ammonia'):
    s, xyz, q, mu = moments(mol)
    near(mol + ' sum of monopoles', sum(q.values()), 0.0, 1e-8)
    dip = [sum(q[k] * xyz[k][c] + mu[k][c] for k in xyz) for c in range(3)]
    for c in range(3):
        near(mol + ' dipole %s (a.u.)' % 'XYZ'[c], dip[c], refs[(mol, 'DIPOLE')][c] / DEBYE, 1e-6)
    if (mol, 'QUAD') in refs:  # the raw second moments re-sum as the dipole does
        quad = numbers(s['QUADRUPOLES'][1:])
        sm = {}
        names = list(xyz)
        for k, n in enumerate(names):
            sm[n] = quad[6 * k:6 * k + 6]
        for i, (a, b) in enumerate(((0, 0), (1, 1), (2, 2), (0, 1), (0, 2), (1, 2))):
            tot = sum(q[k] * xyz[k][a] * xyz[k][b] + mu[k][a] * xyz[k][b] + mu[k][b] * xyz[k][a] + sm[k][i] for k in xyz)
            near(mol + ' second moment %d%d (a.u.)' % (a, b), tot, refs[(mol, 'QUAD')][i] / (DEBYE * 0.52917721067), 1e-6)
    pts = points(s['POLARIZABLE POINTS'])
    for c in range(3):
        near(mol + ' polarisability %s' % ('XX', 'YY', 'ZZ')[c], sum(p[2][c] for p in pts), refs[(mol, 'POL')][c], 0.01)
    for p in pts:
        if len(p[2]) != 9:
            bad.append('%s CT%d: %d tensor values' % (mol, p[0], len(p[2])))
    dyn = points(s['DYNAMIC POLARIZABLE POINTS'])
    if len(dyn) != 12 * len(pts):
        bad.append('%s: %d dynamic points for %d orbitals' % (mol, len(dyn), len(pts)))
    # The first frequency is the closest to static: its tensors lie just below the static ones.
    for a, d in zip(pts, dyn[:len(pts)]):
        near(mol + ' CT%d first-frequency XX' % a[0], d[2][0], a[2][0], 0.01 * max(1.0, abs(a[2][0])))
    for k in ('PROJECTION BASIS SET', 'MULTIPLICITY', 'PROJECTION WAVEFUNCTION', 'CANONVEC'):
        if k not in s:
            bad.append('%s: no %s section' % (mol, k))

# 1 and 4 processes: the same group. The multipoles, the basis and the orbital energies line by
# line (1e-8); the localized orbitals' points to the localisation's own convergence (1e-5).
one, four = sections('water'), sections('water_np4')
for k in ('COORDINATES (BOHR)', 'MONOPOLES', 'DIPOLES', 'QUADRUPOLES', 'OCTUPOLES', 'PROJECTION BASIS SET',
          'MULTIPLICITY'):
    a, b = numbers(one[k]), numbers(four[k])
    if len(a) != len(b) or any(abs(x - y) > 1e-8 for x, y in zip(a, b)):
        bad.append('4 processes: section %s differs' % k)
a, b = one['CANONVEC'], four['CANONVEC']
a, b = numbers(a[a.index(' CANONFOK') + 1:]), numbers(b[b.index(' CANONFOK') + 1:])
if len(a) != len(b) or any(abs(x - y) > 1e-8 for x, y in zip(a, b)):
    bad.append('4 processes: orbital energies differ')
# The fitted exponents: both runs fit the same potential on the same grid, but the density's last
# bits follow the process count and the minimiser stops on Brent's tolerance (1e-4 relative),
# which is all that a flat direction (the bond midpoints' exponents) is settled to.
for k in ('SCREEN2', 'SCREEN'):
    a, b = numbers(one.get(k, [])), numbers(four.get(k, []))
    if not a or len(a) != len(b) or any(abs(x - y) > 1e-4 * max(1.0, abs(x)) for x, y in zip(a, b)):
        bad.append('4 processes: section %s differs' % k)
# The localisation may also settle on a symmetry image of the 1-process orbitals (C2 or a mirror
# of the water), so the points are compared through what such images keep: the centroid's |x|,
# |y| and z, the diagonal of the tensor and the sizes of its off-diagonal elements.
def image(pt):
    c, t = pt[1], pt[2]
    return [abs(c[0]), abs(c[1]), c[2]] + t[:3] + [abs(x) for x in t[3:]]
for k in ('POLARIZABLE POINTS', 'DYNAMIC POLARIZABLE POINTS'):
    pa, pb = points(one[k]), points(four[k])
    if len(pa) != len(pb):
        bad.append('4 processes: %d %s against %d' % (len(pb), k, len(pa)))
        continue
    n = len(points(one['POLARIZABLE POINTS']))  # the dynamic points come a frequency at a time
    for f in range(0, len(pa), n):
        for p in pa[f:f + n]:
            q = min(pb[f:f + n], key=lambda r: sum((x - y) ** 2 for x, y in zip(image(p), image(r))))
            if any(abs(x - y) > 1e-5 for x, y in zip(image(p), image(q))):
                bad.append('4 processes: %s CT%d (block %d) has no partner' % (k, p[0], f // n + 1))

# Read-back: the first fragment's points and charges as written.
out = open('readback.out').read()
s, xyz, q, mu = moments('water')
table = out[out.index('MULTIPOLE COORDINATES, ELECTRONIC AND NUCLEAR CHARGES'):]
rows = [l.split() for l in table.split('\n')[3:3 + len(xyz)]]
for r in rows:
    name = r[0]
    for c in range(3):
        near('read-back %s %s' % (name, 'XYZ'[c]), float(r[1 + c]), xyz[name][c], 1e-8)
    near('read-back %s charge' % name, float(r[4]) + float(r[5]), q[name], 1e-5)
nlmo = len(points(s['POLARIZABLE POINTS']))
for label, want in (('TOTAL NUMBER OF MULTIPOLE POINTS', 2 * len(xyz)), ('TOTAL NUMBER OF POLARIZABLE POINTS', 2 * nlmo),
                    ('TOTAL NUMBER OF EFP MOS', 2 * nlmo), ('TOTAL NO OF DYNAMIC POLARIZABLE PTS', 24 * nlmo)):
    m = re.search(re.escape(label) + r'\s*=\s*(\d+)', out)
    if not m or int(m.group(1)) != want:
        bad.append('read-back: %s %s, expected %d' % (label, m.group(1) if m else 'missing', want))
m = re.search(r'FINAL EFP ENERGY\s*=\s*(\S+)', out)
if not m or not math.isfinite(float(m.group(1))) or float(m.group(1)) == 0.0:
    bad.append('read-back: FINAL EFP ENERGY %s' % (m.group(1) if m else 'missing'))

# The screening fit (default $DAMP: single exponentials of the charges, then Gaussians): SCREEN2
# and SCREEN with one line per expansion point; the screened multipoles' RMS error on the grid is
# below the unscreened one in both passes; the read-back places the fitted exponents.
s = sections('water')
for k in ('SCREEN2', 'SCREEN'):
    if k not in s or len(s[k]) - 1 != len(xyz):
        bad.append('water: %s section with %d lines for %d points' % (k, len(s.get(k, [0])) - 1, len(xyz)))
rms = [float(l.split('=')[-1]) for l in open('water.out') if l.startswith(' RMS DEVIATION                 (')]
if len(rms) != 4 or not (rms[1] < 0.5 * rms[0] and rms[3] < rms[2]):
    bad.append('water: RMS errors unscreened/screened %s' % rms)
table = out[out.index('GAUSSIAN DAMPING    EXPONENTIAL DAMPING'):].split('\n')[1:1 + len(xyz)]
fitted = {l.split()[0]: (float(l.split()[2]), float(l.split()[4])) for l in table}
for k, col in (('SCREEN', 0), ('SCREEN2', 1)):
    for l in s.get(k, [])[1:]:
        w = l.split()
        near('read-back %s %s exponent' % (k, w[0]), fitted[w[0]][col], float(w[2]), 1e-5)

# IFTTYP=4,-1: one SCREEN4 section, the second pass switched off; no orbital sections.
s = sections('onepass')
if sorted(k for k in s if k.startswith('SCREEN')) != [] or 'SCREEN4' not in open('onepass.efp').read():
    bad.append('IFTTYP=4,-1: sections %s' % sorted(s))
if open('onepass.efp').read().count('(FROM VDWSCL=') != 1:
    bad.append('IFTTYP=4,-1: not one screening section')
for k in ('POLARIZABLE POINTS', 'PROJECTION WAVEFUNCTION'):
    if k in s:
        bad.append('POL, DISP, EXREP off: a %s section' % k)

# $DAMPGS: H3 shares H2's parameters and BO31 BO21's (three optimised parameters); O1 starts
# from the given exponent; shared points carry identical exponents in both sections.
d = open('dampgs.out').read()
if 'NUMBER OF OPTIMIZED PARAMETERS IS  3' not in d or ' O1         1.00000   2.50000' not in d:
    bad.append('$DAMPGS: parameter count or starting value not taken')
s = sections('dampgs')
for k in ('SCREEN2', 'SCREEN'):
    e = {l.split()[0]: l.split()[2] for l in s.get(k, [])[1:]}
    if len(e) != 5 or e['H2'] != e['H3'] or e['BO21'] != e['BO31']:
        bad.append('$DAMPGS: %s exponents %s' % (k, e))

# ROHF: no dynamic points, canonical orbitals or screening; the open-shell wave function is there.
s = sections('oh_rohf')
for k in ('DYNAMIC POLARIZABLE POINTS', 'CANONVEC', 'SCREEN', 'SCREEN2'):
    if k in s:
        bad.append('ROHF: a %s section' % k)
for k in ('POLARIZABLE POINTS', 'PROJECTION WAVEFUNCTION'):
    if k not in s:
        bad.append('ROHF: no %s section' % k)
if 'PROJECTION WAVEFUNCTION' in s:
    w = s['PROJECTION WAVEFUNCTION']
    fock = numbers(w[w.index(' FOCK MATRIX ELEMENTS') + 1:w.index(' LMO CENTROIDS')]) if ' FOCK MATRIX ELEMENTS' in w else []
    nl = int(w[0].split()[2])
    if len(fock) != nl * (nl + 1) // 2 or not any(abs(x) > 1e-3 for x in fock):
        bad.append('ROHF: Fock triangle of %d values for %d orbitals' % (len(fock), nl))
if 'MULTIPLICITY    2' not in open('oh_rohf.efp').read():
    bad.append('ROHF: no MULTIPLICITY 2 card')

# EXREP off: CHTR off too.
if 'CHTR  = F' not in open('noexrep.out').read():
    bad.append('EXREP=.F.: the option print does not show CHTR F')
s = sections('noexrep')
for k in ('PROJECTION BASIS SET', 'MULTIPLICITY', 'PROJECTION WAVEFUNCTION', 'CANONVEC'):
    if k in s:
        bad.append('EXREP=.F.: a %s section' % k)
if 'POLARIZABLE POINTS' not in s:
    bad.append('EXREP=.F.: no POLARIZABLE POINTS')

# EXETYP=CHECK: zero tensors and Fock elements, one centroid for all.
s = sections('check')
pts = points(s['POLARIZABLE POINTS']) + points(s['DYNAMIC POLARIZABLE POINTS'])
if not pts or any(abs(x) > 0 for p in pts for x in p[2]) or len({tuple(p[1]) for p in pts}) != 1:
    bad.append('CHECK: tensors or centroids not zero and common')
w = s['PROJECTION WAVEFUNCTION']
if any(abs(x) > 0 for x in numbers(w[w.index(' FOCK MATRIX ELEMENTS') + 1:w.index(' LMO CENTROIDS')])):
    bad.append('CHECK: Fock elements not zero')
canon = s['CANONVEC']
if any(abs(x) > 0 for x in numbers(canon[canon.index(' CANONFOK') + 1:])):
    bad.append('CHECK: orbital energies not zero')

# $PRTEFP: the announced point and the exclusion of the bond orbital on H2 (its centroid lies
# between O1 and H2, y > 0); all orbitals keep their dynamic points and their numbers.
def oh2_bond(p):
    return p[1][1] > 0.5
for name, gone in (('prtno', True), ('prtmid', False)):
    out = open(name + '.out').read()
    s = sections(name)
    pol, dyn = points(s['POLARIZABLE POINTS']), points(s['DYNAMIC POLARIZABLE POINTS'])
    nlmo = len(dyn) // 12
    if '$PRTEFP INPUT IS EFFECTIVE...' not in out:
        bad.append('%s: no $PRTEFP notice' % name)
    if not re.search(r' POINT H2 +WILL NOT BE PRINTED/PUNCHED OUT', out):
        bad.append('%s: H2 not announced as left out' % name)
    if bool(re.search(r' POINT BO21 +WILL NOT BE PRINTED/PUNCHED OUT', out)) != gone:
        bad.append('%s: BO21 announcement %s' % (name, not gone))
    if ('ACCORDING TO THE INFORMATION IN $PRTEFP' in out) != gone:
        bad.append('%s: orbital exclusion message %s' % (name, not gone))
    removed = sorted(set(range(1, nlmo + 1)) - {p[0] for p in pol})
    want = sorted(p[0] for p in dyn[:nlmo] if oh2_bond(p)) if gone else []
    if removed != want or (gone and len(want) != 1):
        bad.append('%s: polarisable points %s removed, expected %s' % (name, removed, want))
out = open('prtffd.out').read()
if not re.search(r' CONNECTION ATOM\s+1 COLLECTS THE CHARGES ON ATOMS:\n\s+2\s+3\n', out):
    bad.append('NUMFFD: the connection is not reported')
# The connection point is the last O1 bond to a collected atom whose midpoint is printed with a
# negative flag (BO31); it collects the charges of H2 and H3 and writes them onto its own.
m = re.search(r'EFP/FORCE FIELD CONNECTION POINT\s*\n\s*(\S+)\s*\n COLLECTED A MONOPOLE :\s*(\S+)', out)
qw = moments('water')[2]
if not m or m.group(1) != 'BO31':
    bad.append('NUMFFD: connection point %s' % (m.group(1) if m else 'missing'))
else:
    near('NUMFFD: monopole collected by BO31', float(m.group(2)), qw['H2'] + qw['H3'], 1e-6)
    near('NUMFFD: BO31 written monopole', moments('prtffd')[2]['BO31'], qw['BO31'] + qw['H2'] + qw['H3'], 1e-6)

# Alike-named atoms: unique point names, water's moments under them, and the read-back gives
# each point its own charge (a repeated name would have sent H3's moments to H2).
s, xyz, q, mu = moments('samename')
_, xw, qw, muw = moments('water')
rename = {'O': 'O1', 'H2': 'H2', 'H3': 'H3', 'BO21': 'BO21', 'BO31': 'BO31'}
if sorted(xyz) != sorted(rename):
    bad.append('alike names: points %s' % sorted(xyz))
else:
    for n, w in rename.items():
        near('alike names: %s charge' % n, q[n], qw[w], 1e-8)
        for c in range(3):
            near('alike names: %s dipole %s' % (n, 'XYZ'[c]), mu[n][c], muw[w][c], 1e-8)
out = open('readsame.out').read()
table = out[out.index('MULTIPOLE COORDINATES, ELECTRONIC AND NUCLEAR CHARGES'):]
rows = [l.split() for l in table.split('\n')[3:3 + len(xyz)]]
if sorted(r[0] for r in rows) != sorted(xyz):
    bad.append('alike names read back: points %s' % [r[0] for r in rows])
for r in rows:
    if r[0] in xyz:
        for c in range(3):
            near('alike names read back %s %s' % (r[0], 'XYZ'[c]), float(r[1 + c]), xyz[r[0]][c], 1e-8)
        near('alike names read back %s charge' % r[0], float(r[4]) + float(r[5]), q[r[0]], 1e-5)

# Two grids: SCREEN2 and SCREEN for VDWSCL 0.7, then for 0.8, each grid with the same points on 4
# processes as on 1, and the fitted exponents alike (the fit's tolerance, as above).
def screens(name):
    out, cur = [], None
    for l in open(name + '.efp'):
        if l.startswith('SCREEN'):
            cur = [l.split()[0], l[l.index('VDWSCL=') + 7:].split(')')[0].strip(), []]
            out.append(cur)
        elif cur is not None and l.startswith('STOP'):
            cur = None
        elif cur is not None:
            cur[2] += [float(x) for x in l.split()[1:]]
    return out
def grids(name):
    return re.findall(r'GRID CONTAINS\s+(\d+) POINTS', open(name + '.out').read())
one, four = screens('nrun2'), screens('nrun2_np4')
want = [['SCREEN2', '0.700'], ['SCREEN', '0.700'], ['SCREEN2', '0.800'], ['SCREEN', '0.800']]
for name, got in (('nrun2', one), ('nrun2_np4', four)):
    if [g[:2] for g in got] != want:
        bad.append('%s: sections %s' % (name, [g[:2] for g in got]))
if len(grids('nrun2')) != 2 or grids('nrun2') != grids('nrun2_np4'):
    bad.append('two grids: points %s on 1 process, %s on 4' % (grids('nrun2'), grids('nrun2_np4')))
for a, b in zip(one, four):
    if not a[2] or len(a[2]) != len(b[2]) or any(abs(x - y) > 1e-4 * max(1.0, abs(x)) for x, y in zip(a[2], b[2])):
        bad.append('two grids, 4 processes: %s (VDWSCL %s) differs' % (a[0], a[1]))

for l in bad:
    print('FAIL:', l)
sys.exit(1 if bad else 0)
PY

n=stonesame
[ "$(cat $n.status)" != 0 ] || { echo "FAIL: $n ended with status 0"; fail=1; }
grep -qF "EXPANSION POINTS     1 AND     2 ARE BOTH NAMED X" $n.out || { echo "FAIL: $n: no message for the repeated name"; fail=1; }
if grep -q "MONOPOLES" $n.efp 2>/dev/null; then echo "FAIL: $n wrote the potential"; fail=1; fi

for r in uhf:UHF dft:B3LYP; do
  n=${r%%:*} word=${r#*:}
  [ "$(cat $n.status)" != 0 ] || { echo "FAIL: $n ended with status 0"; fail=1; }
  grep -qF "RUNTYP=MAKEFP IS PROGRAMMED FOR SCFTYP=RHF OR ROHF," $n.out || { echo "FAIL: $n: no method message"; fail=1; }
  grep -qF "$word" $n.out || { echo "FAIL: $n: the message lacks $word"; fail=1; }
  if grep -q "FINAL .* ENERGY IS" $n.out; then echo "FAIL: $n computed an energy"; fail=1; fi
done
for r in "prtmany: ERROR: NMDFFD MORE THAN" "prtempty: ERROR: NUMFFD(           2 ) IS EMPTY CONNECTION ATOM" \
  "boysfail:RUNTYP=MAKEFP: THE LOCALIZATION STORED NO LOCALIZED ORBITALS, SO NO POLARIZABLE"; do
  n=${r%%:*} text=${r#*:}
  [ "$(cat $n.status)" != 0 ] || { echo "FAIL: $n ended with status 0"; fail=1; }
  grep -qF "$text" $n.out || { echo "FAIL: $n: no message '$text'"; fail=1; }
  if grep -q "POLARIZABLE POINTS" $n.efp 2>/dev/null; then echo "FAIL: $n went past the multipoles"; fail=1; fi
done
[ $fail = 0 ] || exit 1
