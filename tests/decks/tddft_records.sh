#!/usr/bin/env bash
# tddft_records.sh ROOT BUILD: the records a TDDFT run leaves for the excited-state gradient. After
# tddft_water_tdhf (IROOT=1, 19 functions, 5 occupied orbitals, 70 pairs) the dictionary file holds
# record 472 (X+Y of the root of interest) and 473 (X-Y), each (NAO - NOCC) NOCC = 70 words, scaled
# so that (X+Y)'(X-Y) = 1/2, and records 474 and 475, the AO matrices C Z C' of the two (Z the
# orbital matrix with the pair values in its occupied-row, virtual-column block), 361 words each;
# the lowest singlet is dominated by the HOMO -> LUMO pair (5 -> 6, pair 5). The file's directory
# sits in its first physical record: the next free record, the 950 first-record entries (-1: never
# written), the 950 lengths in words.
set -uo pipefail
root=$1 build=$2
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch tdrec
export KORVID_SCRATCH=$work/scr
deck=tddft_water_tdhf
"$root/korvid-run" "$decks/$deck.inp" 1 >"$deck.out" 2>&1 || { echo "$deck: the run failed"; tail -20 "$deck.out"; exit 1; }
python3 - "scr/$deck.F10" <<'PY'
import struct, sys
path = sys.argv[1]
data = open(path, 'rb').read()
head = struct.unpack('<1901i', data[:4 * 1901])
first, length = head[1:951], head[951:1901]
def record(n):
    r, l = first[n - 1], length[n - 1]
    if r < 0:
        sys.exit('record %d was never written' % n)
    off = (r - 1) * 4090 * 8
    return list(struct.unpack('<%dd' % l, data[off:off + 8 * l]))
nao, nocc, nmo = 19, 5, 19
xpy, xmy = record(472), record(473)
if len(xpy) != (nao - nocc) * nocc or len(xmy) != len(xpy):
    sys.exit('records 472, 473 hold %d and %d words, not %d' % (len(xpy), len(xmy), (nao - nocc) * nocc))
prod = sum(a * b for a, b in zip(xpy, xmy))
if abs(prod - 0.5) > 1e-12:
    sys.exit('(X+Y)\'(X-Y) = %.15f, not 1/2' % prod)
big = max(range(len(xpy)), key=lambda p: abs(xpy[p]))
if big != 4:
    sys.exit('the largest X+Y coefficient is pair %d, not pair 5 (5 -> 6)' % (big + 1))
c = record(15)
for rec, vec in ((474, xpy), (475, xmy)):
    m = record(rec)
    if len(m) != nao * nao:
        sys.exit('record %d holds %d words, not %d' % (rec, len(m), nao * nao))
    worst = 0.0
    for mu in range(nao):
        for nu in range(nao):
            s = 0.0
            for p, z in enumerate(vec):
                i, a = p % nocc, nocc + p // nocc
                s += c[i * nao + mu] * z * c[a * nao + nu]
            worst = max(worst, abs(s - m[nu * nao + mu]))
    if worst > 1e-12:
        sys.exit('record %d differs from C Z C\' by %.3e' % (rec, worst))
print('records 472-475: (X+Y)\'(X-Y) = %.15f, dominant pair %d, AO forms agree' % (prod, big + 1))
PY
