#!/usr/bin/env bash
# efp_gvb_gradient.sh ROOT BUILD: the gradient of a one-pair GVB water (6-31G, bohr, no symmetry:
# one hydrogen stretched and both a little out of the plane) beside a built-in H2ORHF water 8 bohr
# away (NOPOL NOEXREP), against central differences of the energy. The gradient run starts from
# the Huckel guess and settles on the stretched O-H bond as the pair (occupation 0.04); the
# displaced runs read its punched orbitals, so that every difference is taken on that one
# solution. Checks: the nine QM-atom components and the fragment's TOTALS (the whole fragment
# moved) against Richardson's combination of steps of 1e-3 and 2e-3 bohr (2e-7); the QM atoms and
# the fragment add to zero (1e-8); the pair is correlated (second occupation above 0.01).
# References: korvid's own energies at the displaced geometries.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch efpgvbgrad
fail=0
cat >mk.py <<'PY'
import sys
# mk.py NAME RUNTYP [KIND INDEX AXIS STEP]: KIND atom (QM atom INDEX) or move (the fragment).
name, runtyp = sys.argv[1], sys.argv[2]
geo = [['O', 8.0, 0.0, 0.0, -0.1294278], ['H', 1.0, 0.1, 1.6941867, 1.1270524], ['H', 1.0, -0.05, -1.4941867, 1.0270524]]
# The fragment's points in its own frame, placed 8 bohr along a skew direction.
frag = [['O1', 0.0, 0.0, -0.119151], ['H2', -1.431042, 0.0, 0.94551], ['H3', 1.431042, 0.0, 0.94551]]
d = (0.48, -0.6, 0.64)
n = sum(x * x for x in d) ** 0.5
o1 = (0.0, 0.0, -0.119151)
for p in frag:
    for k in range(3):
        p[1 + k] += 8.0 * d[k] / n - o1[k]
if len(sys.argv) > 3:
    kind, index, axis, step = sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), float(sys.argv[6])
    if kind == 'atom':
        geo[index][2 + axis] += step
    else:
        for p in frag:
            p[1 + axis] += step
guess = ''
vec = ''
if len(sys.argv) > 3:
    t = open('grad.dat').read()
    a = t.index(' $VEC')
    vec = t[a:t.index(' $END', a)] + ' $END\n'
    guess = ' $GUESS GUESS=MOREAD NORB=13 $END\n'
open(name + '.inp', 'w').write(
    ' $CONTRL SCFTYP=GVB RUNTYP=%s UNITS=BOHR MAXIT=200 $END\n $BASIS GBASIS=N31 NGAUSS=6 $END\n'
    ' $SCF CONV=1E-11 NCO=4 NPAIR=1 NPUNCH=2 $END\n%s $DATA\nWATER\nC1\n' % (runtyp, guess)
    + ''.join('%s %.1f %.10f %.10f %.10f\n' % tuple(a) for a in geo) + ' $END\n'
    ' $EFRAG\nCOORD=CART NOPOL NOEXREP\nFRAGNAME=H2ORHF\n'
    + ''.join(' %s %.10f %.10f %.10f\n' % tuple(p) for p in frag) + ' $END\n' + vec)
PY
run() { deck_run "$1" 1 "NaN\|NOT VERY SYMMETRIC" "ERROR|NOT AVAILABLE|UNCONVERGED|NOT VERY" "did not run to convergence"; }
python3 mk.py grad GRADIENT || exit 2
run grad
[ $fail = 0 ] || exit 1
names=""
for c in atom:0:0 atom:0:1 atom:0:2 atom:1:0 atom:1:1 atom:1:2 atom:2:0 atom:2:1 atom:2:2 move:0:0 move:0:1 move:0:2; do
  IFS=: read -r kind index axis <<<"$c"
  for m in 1 2; do
    for s in p m; do
      step=$([ $s = p ] && echo "$m.0e-3" || echo "-$m.0e-3")
      name=fd_${kind}${index}${axis}${s}$m
      python3 mk.py "$name" ENERGY "$kind" "$index" "$axis" "$step" || exit 2
      names="$names $name"
    done
  done
done
runs $names
[ $fail = 0 ] || exit 1
python3 - <<'PY'
import re, sys
def energy(name):
    e = re.findall(r'FINAL GVB ENERGY IS\s+(-?\d+\.\d+)', open(name + '.out').read())
    return float(e[-1]) if e else None
out = open('grad.out').read()
block = out[out.rindex('GRADIENT OF THE ENERGY'):]
atoms = [[float(x) for x in m.groups()] for m in
         re.finditer(r'^\s+\d+\s+\S+\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s*$', block, re.M)][:3]
tot = re.search(r'TOTALS\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)', out)
pair = re.search(r'^\s+1\s+5\s+6\s+\S+\s+\S+\s+\S+\s+(\S+)', out, re.M)
bad = []
if len(atoms) != 3 or not tot or not pair:
    print('FAIL: grad: gradient %s, fragment totals %s, pair %s' % (atoms, tot, pair))
    sys.exit(1)
tot = [float(x) for x in tot.groups()]
if float(pair.group(1)) < 0.01:
    bad.append('the pair is not correlated: second occupation %s' % pair.group(1))
worst = 0.0
for kind, index, axis in [('atom', i, k) for i in range(3) for k in range(3)] + [('move', 0, k) for k in range(3)]:
    e = {(s, m): energy('fd_%s%d%d%s%d' % (kind, index, axis, s, m)) for s in 'pm' for m in (1, 2)}
    if None in e.values():
        bad.append('%s %d %d: a displaced run has no energy' % (kind, index, axis))
        continue
    d1 = (e['p', 1] - e['m', 1]) / 2e-3
    d2 = (e['p', 2] - e['m', 2]) / 4e-3
    fd = (4 * d1 - d2) / 3
    got = atoms[index][axis] if kind == 'atom' else tot[axis]
    worst = max(worst, abs(got - fd))
    if abs(got - fd) > 2e-7:
        bad.append('%s %d component %d: analytic %.9f, central differences %.9f' % (kind, index, axis, got, fd))
drift = max(abs(sum(a[k] for a in atoms) + tot[k]) for k in range(3))
if drift > 1e-8:
    bad.append('the QM atoms and the fragment add to %.2e' % drift)
for b in bad:
    print('FAIL:', b)
if bad:
    sys.exit(1)
print('GVB pair beside a fragment: 12 components within %.1e of the differences, sum %.1e' % (worst, drift))
PY
