#!/usr/bin/env bash
# genci_records.sh ROOT BUILD [NPROC]: the general CI against the determinant full CI of the same
# space, read back from the scratch directories of paired runs, and the list file of one run read
# by another.
#   genci_water_dm2 / det_water_dm2: the densities averaged over roots 1 and 3 that each leaves on
#     WORK15 (two-particle elements as labelled buffers, then the one-particle density over the
#     core and active orbitals) agree element by element to 1e-8; the general CI's rebuild the
#     averaged energy with the active integrals of MOINTS and the constants of dictionary record 2
#     to 1e-10.
#   genci_water_root3 / det_water_root3: the punched natural occupations of root 3 and dictionary
#     record 21 agree to 1e-8.
#   genci_water_extrnl: GLIST=EXTRNL over the list file that genci_water_dm2 left (GCILIST set to
#     it) gives that run's two lowest roots to 1e-9; the same file cut inside its second record
#     stops with the short-list message.
# Unformatted records are framed by their 8-byte length; integral buffers hold the count, one label
# word i*2^24 + j*2^16 + k*2^8 + l per element, then the values. The dictionary file keeps its
# directory at its start, in physical records of 4090 words.
set -uo pipefail
root=$1 build=$2 nproc=${3:-1}
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch gcirec
export KORVID_SCRATCH=$work/scr
rc=0
for deck in genci_water_dm2 det_water_dm2 genci_water_root3 det_water_root3; do
  "$root/korvid-run" "$decks/$deck.inp" "$nproc" >"$deck.out" 2>&1 || { echo "$deck: the run failed"; tail -20 "$deck.out"; rc=1; }
done
[ $rc = 0 ] || exit 1
GCILIST=$work/scr/genci_water_dm2.gci "$root/korvid-run" "$decks/genci_water_extrnl.inp" "$nproc" >extrnl.out 2>&1 ||
  { echo "genci_water_extrnl: the run failed"; tail -20 extrnl.out; rc=1; }
# Record 1 (8 + 4 + 8 bytes) and part of record 2 of the sorted list.
head -c 100 "$work/scr/genci_water_dm2.gci" >short.gci
if GCILIST=$work/short.gci "$root/korvid-run" "$decks/genci_water_extrnl.inp" "$nproc" >short.out 2>&1; then
  echo "FAIL the cut list file did not stop the run"; rc=1
elif ! grep -q "NUMBER OF DETERMINANTS IN LIST IS LESS THAN NUMBER SPECIFIED." short.out ||
     ! grep -q "STOPPING RUN NOW !!!!" short.out; then
  echo "FAIL the cut list file stopped without the short-list message"; tail -20 short.out; rc=1
else
  echo "ok   the cut list file stops with the short-list message"
fi
PYTHONPATH="$root/tests/decks/lib" python3 - "$work" <<'PY' || rc=1
import re, struct, sys
from scratch_files import records, daf, buffers
work = sys.argv[1]
scr = work + '/scr/'
bad = []

def check(what, got, want, tol):
    ok = abs(got - want) <= tol
    print('%s %s: %.12f, expected %.12f within %.0e' % ('ok  ' if ok else 'FAIL', what, got, want, tol))
    if not ok:
        bad.append(what)

nact, ncore = 8, 1
tri = lambda i, j: i * (i - 1) // 2 + j if i >= j else j * (j - 1) // 2 + i

def work15(name):
    w15 = records(scr + name + '.F15')
    dm2 = {}
    for i, j, k, l, v in buffers(w15[:-1]):
        dm2[(i, j, k, l)] = v
    return dm2, struct.unpack('<45d', w15[-1][:45 * 8])

g2, g1 = work15('genci_water_dm2')
f2, f1 = work15('det_water_dm2')
check('two-particle elements written', len(g2), len(f2), 0)
check('largest two-particle difference from the full CI',
      max(abs(g2.get(k, 0.0) - f2.get(k, 0.0)) for k in set(g2) | set(f2)), 0.0, 1e-8)
check('largest one-particle difference from the full CI', max(abs(a - b) for a, b in zip(g1, f1)), 0.0, 1e-8)

# The averaged energy from the general CI's densities and the active integrals.
e2 = daf(scr + 'genci_water_dm2.F10', 2, 115)
enuc, ecore, roots = e2[0], e2[5], [e2[14], e2[15], e2[16], e2[17]]
mo = records(scr + 'genci_water_dm2.F09')
h = struct.unpack('<%dd' % (nact * (nact + 1) // 2), mo[0][:8 * nact * (nact + 1) // 2])
g = {}
for i, j, k, l, v in buffers(mo[1:]):
    g[(tri(i, j), tri(k, l))] = g[(tri(k, l), tri(i, j))] = v
gam = [[g1[tri(ncore + i, ncore + j) - 1] for j in range(1, nact + 1)] for i in range(1, nact + 1)]
G = {}
for (i, j, k, l), v in g2.items():
    for a, b, c, d in ((i, j, k, l), (j, i, k, l), (i, j, l, k), (j, i, l, k), (k, l, i, j), (l, k, i, j),
                       (k, l, j, i), (l, k, j, i)):
        G[(a, b, c, d)] = v
e1 = sum(gam[i - 1][j - 1] * h[tri(i, j) - 1] for i in range(1, nact + 1) for j in range(1, nact + 1))
etwo = 0.5 * sum(v * g.get((tri(a, b), tri(c, d)), 0.0) for (a, b, c, d), v in G.items())
check('averaged energy rebuilt', enuc + ecore + e1 + etwo, 0.5 * (roots[0] + roots[2]), 1e-10)

def occno(name):
    lines = open(work + '/' + name + '.dat').read().split('\n')
    at = [i for i, l in enumerate(lines) if l.startswith(' $OCCNO')]
    occ = []
    if len(at) == 1:
        i = at[0] + 1
        while not lines[i].startswith(' $END'):
            occ += [float(x) for x in lines[i].split()]
            i += 1
    return occ

go, fo = occno('genci_water_root3'), occno('det_water_root3')
if len(go) != 9 or len(fo) != 9:
    bad.append('nine punched occupations in each run')
else:
    for k in range(9):
        check('occupation %d' % (k + 1), go[k], fo[k], 1e-8)
r21g, r21f = daf(scr + 'genci_water_root3.F10', 21, 13), daf(scr + 'det_water_root3.F10', 21, 13)
if r21g is None or r21f is None:
    bad.append('record 21')
else:
    check('record 21, largest difference', max(abs(a - b) for a, b in zip(r21g, r21f)), 0.0, 1e-8)

def states(name):
    text = open(work + '/' + name).read()
    return [float(x) for x in re.findall(r'^ STATE +\d+  ENERGY= +(-?\d+\.\d+)', text, re.M)]

ext, dm2 = states('extrnl.out'), states('genci_water_dm2.out')
if len(ext) != 2 or len(dm2) != 4:
    bad.append('state lines of the EXTRNL run and of genci_water_dm2')
else:
    for k in range(2):
        check('EXTRNL root %d' % (k + 1), ext[k], dm2[k], 1e-9)
if bad:
    sys.exit('failed: ' + ', '.join(bad))
PY
exit $rc
