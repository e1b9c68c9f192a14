#!/usr/bin/env bash
# guga_records.sh ROOT BUILD [NPROC]: the natural orbitals and properties that GUGA CI runs leave,
# read back from their punch, output and dictionary files.
#   guga_water_cisd: the punched $OCC are the eigenvalues of psi4's CISD one-particle density
#     (REF CISD OCC, 1e-6; the core first, then decreasing) and sum to the 10 electrons; the
#     property step after the CI prints the dipole of the CI density, psi4's 0.996129024 a.u.
#     (REF DIP Z 2.5319074125 debye over psi4's 2.541746451895 debye/a.u.) in korvid's debye
#     (2.541766), 2.531927 D, to 2e-5 D; its Mulliken atomic populations sum to 10. Dictionary
#     record 16 is the density of its natural orbitals (record 19) and punched occupations, and
#     record 308 holds the SCF density, that of guga_water_onecsf's record 16.
#   guga_water_sa: the occupations of the density averaged over roots 1 and 2 with equal weights
#     are those of psi4's averaged density (REF AVG OCC, 1e-6), after the title "STATE AVERAGED".
#   guga_water_root2: IROOT=2 alone gives psi4's root-2 occupations (REF ROOT2 OCC, 1e-6); with
#     NFLGDM(1)=0,2 only root 2 is punched.
#   guga_water_root2_iblock: IBLOCK=5 zeroes the density's coupling of MOs 1-5 with the rest before
#     the diagonalisation, so the punched natural orbitals of root 2 differ from those of
#     guga_water_root2, while dictionary record 16 (the density of the property step) and the
#     printed dipole stay those of the full density.
#   guga_water_onecsf: the RHF determinant as the only CSF: occupations 2.0 and the CI dipole line
#     equal to the SCF one.
# psi4 references: the REF lines of the cisd_dm and avg_dm runs of guga_psi4.py (psi4 1.3.2 detci,
# opdm true, its settings there; occupations the eigenvalues of get_opdm per irrep, the 9 of the
# core and active orbitals for the CAS; the dipole oeprop's of that density).
set -uo pipefail
root=$1 build=$2 nproc=${3:-1}
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch gugrec
export KORVID_SCRATCH=$work/scr
rc=0
for deck in guga_water_cisd guga_water_sa guga_water_root2 guga_water_root2_iblock guga_water_onecsf; do
  "$root/korvid-run" "$decks/$deck.inp" "$nproc" >"$deck.out" 2>&1 || { echo "$deck: the run failed"; tail -20 "$deck.out"; rc=1; }
done
[ $rc = 0 ] || exit 1
PYTHONPATH="$root/tests/decks/lib" python3 - "$work" <<'PY' || rc=1
import struct, sys
from scratch_files import daf
work = sys.argv[1]
scr = work + '/scr/'
bad = []

def check(what, got, want, tol):
    ok = abs(got - want) <= tol
    print('%s %s: %.10f, expected %.10f within %.0e' % ('ok  ' if ok else 'FAIL', what, got, want, tol))
    if not ok:
        bad.append(what)

def punched(deck):
    # {title: occupations} of every natural-orbital group of the punch.
    lines = open(work + '/' + deck + '.dat').read().split('\n')
    out = {}
    for i, l in enumerate(lines):
        if 'NO-S' in l and i + 1 < len(lines) and lines[i + 1].startswith(' $OCC'):
            occ, k = [], i + 2
            while not lines[k].startswith(' $END'):
                occ += [float(x) for x in lines[k].split()]
                k += 1
            out[l.split(' GENERATED')[0]] = occ
    return out

def compare(what, occ, ref):
    if len(occ) != len(ref):
        bad.append('%s: %d occupations, expected %d' % (what, len(occ), len(ref)))
        return
    worst = max(abs(a - b) for a, b in zip(occ, ref))
    check(what + ', largest occupation difference', worst, 0.0, 1e-6)
    check(what + ', occupation sum', sum(occ), 10.0, 1e-8)

def dipoles(deck):
    # The (DX, DY, DZ) lines of the output, in order.
    lines = open(work + '/' + deck + '.out').read().split('\n')
    return [tuple(float(x) for x in lines[i + 1].split()[:3]) for i, l in enumerate(lines) if '/D/  (DEBYE)' in l]

def mulliken(deck):
    # The Mulliken atomic populations of the last table.
    lines = open(work + '/' + deck + '.out').read().split('\n')
    at = [i for i, l in enumerate(lines) if 'TOTAL MULLIKEN AND LOWDIN ATOMIC POPULATIONS' in l][-1]
    pops, k = [], at + 2
    while lines[k].strip():
        pops.append(float(lines[k].split()[2]))
        k += 1
    return pops

cisd = [2.0, 1.9898019732, 1.9835745503, 1.9760998233, 1.9730843038, 0.0236367099, 0.0223901877,
        0.0154263793, 0.0105744123, 0.0026729522, 0.0019584809, 0.0004493914, 0.0003308357]
avg = [2.0, 1.9956263611, 1.9855720381, 1.9781854908, 1.5018842090, 0.4988659623, 0.0235822164,
       0.0143276527, 0.0019560697]
root2 = [2.0, 1.9960570018, 1.9871707106, 1.9772920326, 1.1656837471, 0.8328801886, 0.0260872217,
         0.0127030397, 0.0021260579]

p = punched('guga_water_cisd')
if list(p) != ['GUGA-CI NO-S FOR STATE   1']:
    bad.append('guga_water_cisd punches %s' % list(p))
else:
    compare('CISD', p['GUGA-CI NO-S FOR STATE   1'], cisd)
d = dipoles('guga_water_cisd')
if len(d) != 2:
    bad.append('guga_water_cisd: two dipoles (SCF, CI)')
else:
    check('CISD dipole z (debye)', d[1][2], 0.996129024 * 2.541766, 2e-5)
    check('CISD dipole x, y', abs(d[1][0]) + abs(d[1][1]), 0.0, 1e-6)
check('CISD Mulliken populations', sum(mulliken('guga_water_cisd')), 10.0, 3e-6)
# Record 16 is the density of the natural orbitals of record 19 with the punched occupations, and
# record 308 keeps the SCF density, which the RHF determinant alone gives again.
rcisd = scr + 'guga_water_cisd.F10'
r16, r19, r308 = daf(rcisd, 16, 91), daf(rcisd, 19, 169), daf(rcisd, 308, 91)
one16 = daf(scr + 'guga_water_onecsf.F10', 16, 91)
if None in (r16, r19, r308, one16) or len(p) != 1:
    bad.append('records 16, 19 and 308')
else:
    occ = list(p.values())[0]
    worst = 0.0
    for m in range(13):
        for n in range(m + 1):
            d = sum(occ[k] * r19[m + 13 * k] * r19[n + 13 * k] for k in range(13))
            worst = max(worst, abs(d - r16[m * (m + 1) // 2 + n]))
    check('record 16 against the natural orbitals of record 19', worst, 0.0, 1e-8)
    check('record 308 against the one-CSF density', max(abs(a - b) for a, b in zip(r308, one16)), 0.0, 1e-9)
    if max(abs(a - b) for a, b in zip(r308, r16)) < 1e-3:
        bad.append('record 308 is the SCF density, not the CI one')

p = punched('guga_water_sa')
if list(p) != ['STATE AVERAGED GUGA-CI NO-S']:
    bad.append('guga_water_sa punches %s' % list(p))
else:
    compare('state average', p['STATE AVERAGED GUGA-CI NO-S'], avg)

p = punched('guga_water_root2')
if list(p) != ['GUGA-CI NO-S FOR STATE   2']:
    bad.append('guga_water_root2 punches %s' % list(p))
else:
    compare('root 2', p['GUGA-CI NO-S FOR STATE   2'], root2)

q = punched('guga_water_root2_iblock').get('GUGA-CI NO-S FOR STATE   2')
if q is None or len(q) != len(root2):
    bad.append('guga_water_root2_iblock: root 2 punched')
else:
    moved = max(abs(a - b) for a, b in zip(q, root2))
    print('%s IBLOCK moves the occupations by %.3e' % ('ok  ' if moved > 1e-3 else 'FAIL', moved))
    if moved <= 1e-3:
        bad.append('IBLOCK changes the natural orbitals')
    check('IBLOCK keeps the occupation sum', sum(q), 10.0, 1e-8)
r16 = daf(scr + 'guga_water_root2.F10', 16, 91)
b16 = daf(scr + 'guga_water_root2_iblock.F10', 16, 91)
if r16 is None or b16 is None:
    bad.append('record 16')
else:
    if max(abs(x) for x in r16) < 0.1:
        bad.append('record 16 holds a density')
    check('record 16 with IBLOCK against without', max(abs(a - b) for a, b in zip(r16, b16)), 0.0, 1e-12)
    dr, db = dipoles('guga_water_root2'), dipoles('guga_water_root2_iblock')
    if len(dr) != 2 or dr != db:
        bad.append('the dipoles with and without IBLOCK: %s %s' % (dr, db))

p = punched('guga_water_onecsf')
occ = p.get('GUGA-CI NO-S FOR STATE   1', [])
if len(occ) != 5 or any(x != 2.0 for x in occ):
    bad.append('one CSF: five occupations 2.0, got %s' % occ)
d = dipoles('guga_water_onecsf')
if len(d) != 2 or d[0] != d[1]:
    bad.append('one CSF: the CI dipole line is the SCF one: %s' % d)
if bad:
    sys.exit('failed: ' + ', '.join(bad))
PY
exit $rc
