#!/usr/bin/env bash
# lpol_records.sh ROOT BUILD CHECKER: the finite-field polarisabilities of the localized orbitals
# (lpol_water_polnum) against the run without them (lpol_water_plain).
#   - The printed tensors of the five LMOs add up, diagonal element by diagonal element, to the
#     analytic coupled-perturbed polarisability within the error of one-sided differences over a
#     field of 1e-4 a.u. (5e-4 seen for zz, from the first hyperpolarisability; 1e-3 allowed).
#     Reference: psi4 1.3.2 (6-31G* library digits, puream false, scf_type pk), the orbital Hessian
#     built with numpy from its MO integrals: xx 2.7783931734, yy 6.6784819447, zz 4.807586455.
#   - Record 251 holds those tensors (atomic units, 9 words an LMO).
#   - The field runs leave the field-free wave function: dictionary records 71 (localized
#     orbitals), 15 (orbitals), 16 (density) and 95-97 (dipole integrals) equal those of the run
#     without the analysis (1e-9).
# The dictionary file keeps its directory (next free record, then the first physical record of
# logical records 1..950) at its start, in physical records of 4090 words.
set -uo pipefail
root=$1 build=$2 checker=$3
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch lpol
rc=0
for deck in lpol_water_polnum lpol_water_plain; do
  KORVID_SCRATCH=$work/$deck "$root/korvid-run" "$decks/$deck.inp" 1 >"$deck.out" 2>&1
  status=$?
  "$checker" "$decks/$deck.expect" "$deck.out" "$deck.dat" "$status" || { tail -30 "$deck.out"; rc=1; }
done
[ $rc = 0 ] || exit 1
PYTHONPATH="$root/tests/decks/lib" python3 - "$work" <<'PY' || rc=1
import re, struct, sys
from scratch_files import daf
work = sys.argv[1]
bad = []

def check(what, ok, detail):
    print('%s %s: %s' % ('ok  ' if ok else 'FAIL', what, detail))
    if not ok:
        bad.append(what)

out = open(work + '/lpol_water_polnum.out').read().split('\n')
start = [i for i, l in enumerate(out) if 'LOCALIZED ALPHA POLARIZABILITIES' in l][0]
rows = [l for l in out[start:] if re.match(r'\s+U[XYZ]\s+-?\d', l)]
check('tensor rows', len(rows) == 15, '%d rows' % len(rows))
printed = [[float(x) for x in l.split()[1:]] for l in rows]
total = [sum(printed[3 * k + i][i] for k in range(5)) for i in range(3)]
for i, (name, want) in enumerate(zip(('xx', 'yy', 'zz'), (2.7783931734, 6.6784819447, 4.807586455))):
    check('sum of the LMO ' + name, abs(total[i] - want) <= 1e-3, '%.9f against %.9f' % (total[i], want))

fnum = work + '/lpol_water_polnum/lpol_water_polnum.F10'
fplain = work + '/lpol_water_plain/lpol_water_plain.F10'
r251 = daf(fnum, 251, 45)
check('record 251 written', r251 is not None, 'present' if r251 else 'missing')
if r251:
    # Row i of LMO k's printed tensor is the response to the field along i: words 9k + 3i + j.
    dev = max(abs(r251[9 * k + 3 * i + j] - printed[3 * k + i][j]) for k in range(5) for i in range(3) for j in range(3))
    check('record 251 holds the printed tensors', dev <= 1e-8, 'largest difference %.1e' % dev)
m = re.search(r'NUMBER OF CARTESIAN GAUSSIAN BASIS FUNCTIONS =\s+(\d+)', open(work + '/lpol_water_plain.out').read())
nbf = int(m.group(1))
l2 = nbf * (nbf + 1) // 2
for rec, n in ((71, nbf * nbf), (15, nbf * nbf), (16, l2), (95, l2), (96, l2), (97, l2)):
    a, b = daf(fnum, rec, n), daf(fplain, rec, n)
    if a is None or b is None:
        check('record %d' % rec, False, 'missing')
        continue
    dev = max(abs(x - y) for x, y in zip(a, b))
    check('record %d as without the fields' % rec, dev <= 1e-9, 'largest difference %.1e' % dev)
sys.exit(1 if bad else 0)
PY
exit $rc
