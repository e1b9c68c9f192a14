#!/usr/bin/env bash
# gvb_cation_restart.sh ROOT BUILD: the one-pair GVB of CH2OH+ (STO-3G) of gvb_cation_pair.inp,
# with the default second-order steps, from the O-H bond orbital and its antibonding partner. The
# cation's lowest virtuals lie below the weakly occupied pair orbital, which is where the final
# canonicalisation of the orbitals must keep each shell within its own block. Checks:
#  - the run converges with its Lagrangian symmetric (below 1e-6, no warning);
#  - the punched $VEC and CICOEF read back start at the run's final energy (1e-7: the punch has
#    eight digits) and converge to it (1e-8), the Lagrangian symmetric again.
# References: relations between the two runs (a punched set that is not the converged one starts
# elsewhere and, with a virtual in the pair, ends at another energy).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch gvbcation
fail=0
cp "$root/tests/decks/gvb_cation_pair.inp" first.inp
deck_run first 1 "NaN\|NOT VERY SYMMETRIC" "ERROR|NOT VERY|UNCONVERGED" "did not end normally"
[ $fail = 0 ] || exit 1
python3 - first.inp first.dat second.inp <<'PY'
import sys
inp, dat = open(sys.argv[1]).read(), open(sys.argv[2]).read()
ci = [l for l in dat.split('\n') if l.startswith(' $SCF') and 'CICOEF' in l]
a, b = dat.index(' $VEC'), dat.index(' $END', dat.index(' $VEC'))
assert len(ci) == 1 and dat[a:b].count('\n') > 9
coef = ci[0].split('=', 1)[1].replace('$END', '').split(',')
t = inp[:inp.index(' $VEC')] + dat[a:b] + ' $END\n'
t = t.replace('NORB=9', 'NORB=13').replace('NPUNCH=2', 'CICOEF(1)=%s,%s' % (coef[0].strip(), coef[1].strip()))
assert 'NORB=13' in t and 'CICOEF(1)=' in t
open(sys.argv[3], 'w').write(t)
PY
[ $? = 0 ] || { echo "FAIL: no punched orbitals and CICOEF in first.dat"; exit 1; }
deck_run second 1 "NaN\|NOT VERY SYMMETRIC" "ERROR|NOT VERY|UNCONVERGED" "did not end normally"
[ $fail = 0 ] || exit 1
python3 - first.out second.out <<'PY'
import re, sys
bad = []
def read(name):
    t = open(name).read()
    e = re.findall(r'FINAL GVB ENERGY IS\s+(-?\d+\.\d+)', t)
    asym = re.findall(r'THE MAXIMUM LAGRANGIAN ASYMMETRY IS\s+(\S+)', t)
    start = re.search(r'^\s+0\s+0\s+(-?\d+\.\d+)', t[t.index(' ITER EX'):], re.M)
    if len(e) != 1 or not asym or not start:
        bad.append('%s: energy %s, asymmetry %s, first iteration %s' % (name, e, asym, start))
        return None
    return float(e[0]), max(float(x) for x in asym), float(start.group(1))
r1, r2 = read(sys.argv[1]), read(sys.argv[2])
if r1 and r2:
    for name, r in (('first', r1), ('second', r2)):
        if r[1] > 1e-6:
            bad.append('%s: Lagrangian asymmetry %g' % (name, r[1]))
    if abs(r2[2] - r1[0]) > 1e-7:
        bad.append('the punched orbitals start at %.9f, the run ended at %.9f' % (r2[2], r1[0]))
    if abs(r2[0] - r1[0]) > 1e-8:
        bad.append('read back: %.10f, the run %.10f' % (r2[0], r1[0]))
for b in bad:
    print('FAIL:', b)
if bad:
    sys.exit(1)
print('one-pair cation: %.10f, read back from its punch %.10f (first iteration %.9f), asymmetries %g %g'
      % (r1[0], r2[0], r2[2], r1[1], r2[1]))
PY
