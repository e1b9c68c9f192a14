#!/usr/bin/env bash
# det_records.sh ROOT BUILD [NPROC]: what the determinant full CI leaves in its files, read back
# from the scratch directory of two runs.
#   det_water_root3: the punched $OCCNO of root 3 are psi4's natural occupations of that root
#     (tests/decks/det_psi4.py det_water, REF OCC 3, 1e-6) and sum to the 10 electrons; dictionary
#     record 21 holds the same occupations and records 16, 19, 68 and 320 are written.
#   det_water_dm2: the densities averaged over roots 1 and 3 on WORK15 (two-particle elements as
#     labelled buffers, then the one-particle density over the core and active orbitals) rebuild the
#     averaged energy with the active integrals of MOINTS and the constants of dictionary record 2
#     (nuclear repulsion and frozen-core energy) to 1e-10; their pair trace sum_k G(ij,kk) is
#     (N-1) gamma(ij) and the trace of gamma is N = 8.
#   ormas_water_dm2: the same checks for the ORMAS CI of that deck over three spaces (MOs 2-3 with
#     2-4 electrons, 4-6 with 2-6, 7-9 with 0-2).
# Unformatted records are framed by their 8-byte length; integral buffers hold the count, one label
# word i*2^24 + j*2^16 + k*2^8 + l per element, then the values. The dictionary file keeps its
# directory (next free record, then the first physical record of logical records 1..950) at its
# start, in physical records of 4090 words.
set -uo pipefail
root=$1 build=$2 nproc=${3:-1}
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch detrec
export KORVID_SCRATCH=$work/scr
rc=0
for deck in det_water_root3 det_water_dm2 ormas_water_dm2; do
  "$root/korvid-run" "$decks/$deck.inp" "$nproc" >"$deck.out" 2>&1 || { echo "$deck: the run failed"; tail -20 "$deck.out"; rc=1; }
done
[ $rc = 0 ] || exit 1
PYTHONPATH="$root/tests/decks/lib" python3 - "$work" <<'PY' || rc=1
import math, struct, sys
from scratch_files import records, daf, buffers
work = sys.argv[1]
scr = work + '/scr/'
bad = []

def check(what, got, want, tol):
    ok = abs(got - want) <= tol
    print('%s %s: %.12f, expected %.12f within %.0e' % ('ok  ' if ok else 'FAIL', what, got, want, tol))
    if not ok:
        bad.append(what)

# det_water_root3: $OCCNO and record 21.
psi4 = [2.0, 1.9960570017, 1.9871707103, 1.9772920358, 1.1656837509, 0.8328801846, 0.0260872191,
        0.0127030399, 0.0021260578]
lines = open(work + '/det_water_root3.dat').read().split('\n')
at = [i for i, l in enumerate(lines) if l.startswith(' $OCCNO')]
occ = []
if len(at) != 1:
    bad.append('one $OCCNO group')
else:
    i = at[0] + 1
    while not lines[i].startswith(' $END'):
        occ += [float(x) for x in lines[i].split()]
        i += 1
if len(occ) != len(psi4):
    bad.append('nine occupations')
else:
    for k, (a, b) in enumerate(zip(occ, psi4)):
        check('occupation %d' % (k + 1), a, b, 1e-6)
    check('occupations sum', sum(occ), 10.0, 1e-9)
rdaf = scr + 'det_water_root3.F10'
r21 = daf(rdaf, 21, 13)
if r21 is None:
    bad.append('record 21')
else:
    for k in range(13):
        check('record 21 entry %d' % (k + 1), r21[k], occ[k] if k < len(occ) else 0.0, 1e-10)
for rec, n in ((16, 91), (19, 169), (68, 45), (320, 36)):
    if daf(rdaf, rec, n) is None:
        bad.append('record %d' % rec)

# det_water_dm2 and ormas_water_dm2: the averaged densities against the integrals.
def densities(name):
    e2 = daf(scr + name + '.F10', 2, 115)
    enuc, ecore, roots = e2[0], e2[5], [e2[14], e2[15], e2[16], e2[17]]
    mo = records(scr + name + '.F09')
    nact = 8
    tri = lambda i, j: i * (i - 1) // 2 + j if i >= j else j * (j - 1) // 2 + i
    h = struct.unpack('<%dd' % (nact * (nact + 1) // 2), mo[0][:8 * nact * (nact + 1) // 2])
    g = {}
    for i, j, k, l, v in buffers(mo[1:]):
        g[(tri(i, j), tri(k, l))] = g[(tri(k, l), tri(i, j))] = v
    w15 = records(scr + name + '.F15')
    dm2 = buffers(w15[:-1])
    full = struct.unpack('<45d', w15[-1][:45 * 8])
    ncore = 1
    gam = [[full[tri(ncore + i, ncore + j) - 1] for j in range(1, nact + 1)] for i in range(1, nact + 1)]
    G = {}
    for i, j, k, l, v in dm2:
        for a, b, c, d in ((i, j, k, l), (j, i, k, l), (i, j, l, k), (j, i, l, k), (k, l, i, j), (l, k, i, j),
                           (k, l, j, i), (l, k, j, i)):
            G[(a, b, c, d)] = v
    e1 = sum(gam[i - 1][j - 1] * h[tri(i, j) - 1] for i in range(1, nact + 1) for j in range(1, nact + 1))
    etwo = 0.5 * sum(v * g.get((tri(a, b), tri(c, d)), 0.0) for (a, b, c, d), v in G.items())
    check(name + ': averaged energy rebuilt', enuc + ecore + e1 + etwo, 0.5 * (roots[0] + roots[2]), 1e-10)
    check(name + ': core density', full[0], 2.0, 0.0)
    check(name + ': trace of gamma', sum(gam[i][i] for i in range(nact)), 8.0, 1e-10)
    worst = 0.0
    for i in range(1, nact + 1):
        for j in range(1, nact + 1):
            pair = sum(G.get((i, j, k, k), 0.0) for k in range(1, nact + 1))
            worst = max(worst, abs(pair - 7.0 * gam[i - 1][j - 1]))
    check(name + ': pair trace, largest |sum_k G(ij,kk) - 7 gamma(ij)|', worst, 0.0, 1e-10)

for name in ('det_water_dm2', 'ormas_water_dm2'):
    densities(name)
if bad:
    sys.exit('failed: ' + ', '.join(bad))
PY
exit $rc
