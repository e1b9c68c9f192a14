#!/usr/bin/env bash
# tdgrad_records.sh ROOT BUILD: what the TDHF gradient preparation leaves in the dictionary file,
# and the agreement of its paths.
# After tdgrad_water_tdhf (S1 of water, 19 functions, 5 occupied orbitals): record 308 is the SCF
# density 2 Cocc Cocc' (record 15); record 16 equals 308 + P + P' (P the relaxed difference density,
# record 476, 19 x 19) and holds the same electron count (tr (P + P') S = 0, S record 12); the
# energy-weighted difference matrix W (record 477) taken back to the MO basis, C' S W S C, is lower
# triangular (its user adds W + W'). After tdgrad_water_check (EXETYP=CHECK) records 16 and 308 are
# zero. Then the gradient of the same state through other paths must agree to 1e-8 Eh/bohr with the
# stored-integral C2v run: C1 input, direct integrals (DIRSCF), and four processes (BALTYP=NXTVAL).
# The directory of the dictionary file sits in its first physical record: the next free record, the
# 950 first-record entries (-1: never written), the 950 lengths in words.
set -uo pipefail
root=$1 build=$2
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch tdgrec
export KORVID_SCRATCH=$work/scr
run() {  # deck file, process count
  local inp=$1 np=$2 name
  name=$(basename "$inp" .inp)
  "$root/korvid-run" "$inp" "$np" >"$name.out" 2>&1 || { echo "$name: the run failed"; tail -20 "$name.out"; exit 1; }
}
run "$decks/tdgrad_water_tdhf.inp" 1
python3 - "scr/tdgrad_water_tdhf.F10" <<'PY' || exit 1
import struct, sys
data = open(sys.argv[1], 'rb').read()
head = struct.unpack('<1901i', data[:4 * 1901])
first, length = head[1:951], head[951:1901]
def record(n):
    r, l = first[n - 1], length[n - 1]
    if r < 0:
        sys.exit('record %d was never written' % n)
    off = (r - 1) * 4090 * 8
    return list(struct.unpack('<%dd' % l, data[off:off + 8 * l]))
n, na = 19, 5
tri = lambda i, j: max(i, j) * (max(i, j) + 1) // 2 + min(i, j)
c, d0, d16, p, w, s = record(15), record(308), record(16), record(476), record(477), record(12)
C = lambda mu, k: c[k * n + mu]
sq = lambda m, r, col: m[col * n + r]
bad = []
e = max(abs(d0[tri(i, j)] - 2 * sum(C(i, k) * C(j, k) for k in range(na))) for i in range(n) for j in range(i + 1))
if e > 1e-9: bad.append('record 308 differs from the SCF density by %.2e' % e)
e = max(abs(d16[tri(i, j)] - d0[tri(i, j)] - sq(p, i, j) - sq(p, j, i)) for i in range(n) for j in range(i + 1))
if e > 1e-12: bad.append('record 16 differs from 308 + P + P\' by %.2e' % e)
tr = sum((sq(p, i, j) + sq(p, j, i)) * s[tri(i, j)] for i in range(n) for j in range(n))
if abs(tr) > 1e-9: bad.append('tr (P + P\') S = %.2e, not 0' % tr)
# C' S W S C: SC first (n x nmo).
S = lambda i, j: s[tri(i, j)]
sc = [[sum(S(mu, nu) * C(nu, k) for nu in range(n)) for k in range(n)] for mu in range(n)]
t = [[sum(sq(w, mu, nu) * sc[nu][l] for nu in range(n)) for l in range(n)] for mu in range(n)]
wmo = [[sum(sc[mu][k] * t[mu][l] for mu in range(n)) for l in range(n)] for k in range(n)]
up = max(abs(wmo[k][l]) for k in range(n) for l in range(k + 1, n))
big = max(abs(wmo[k][l]) for k in range(n) for l in range(k + 1))
if up > 1e-10 or big < 1e-3: bad.append('W in the MO basis: largest element above the diagonal %.2e, below %.2e' % (up, big))
if bad: sys.exit('\n'.join(bad))
print('records 16, 308, 476, 477 consistent; tr (P + P\') S = %.1e; W(MO) above the diagonal %.1e' % (tr, up))
PY
run "$decks/tdgrad_water_check.inp" 1
python3 - "scr/tdgrad_water_check.F10" <<'PY' || exit 1
import struct, sys
data = open(sys.argv[1], 'rb').read()
head = struct.unpack('<1901i', data[:4 * 1901])
for rec in (16, 308):
    r, l = head[rec], head[950 + rec]
    if r < 0: sys.exit('EXETYP=CHECK left record %d unwritten' % rec)
    v = struct.unpack('<%dd' % l, data[(r - 1) * 4090 * 8:(r - 1) * 4090 * 8 + 8 * l])
    if l != 190 or any(x != 0 for x in v): sys.exit('EXETYP=CHECK record %d: %d words, not 190 zeros' % (rec, l))
print('EXETYP=CHECK: records 16 and 308 hold zeros')
PY
# The other paths: C1 input (the hydrogen at -y first, as korvid orders the C2v one), direct
# integrals, four processes.
sed -e 's/^CNV 2$/C1/' -e '/^$/d' -e 's/^H 1.0 0.0 1.430522676972 1.109269235644$/H 1.0 0.0 -1.430522676972 1.109269235644\nH 1.0 0.0 1.430522676972 1.109269235644/' \
  "$decks/tdgrad_water_tdhf.inp" >c1.inp
sed -e 's/^ \$SCF CONV=1.0E-10 \$END$/ $SCF CONV=1.0E-10 DIRSCF=.TRUE. $END/' "$decks/tdgrad_water_tdhf.inp" >direct.inp
cp "$decks/tdgrad_water_tdhf.inp" np4.inp
run c1.inp 1
run direct.inp 1
run np4.inp 4
python3 - tdgrad_water_tdhf.dat c1.dat direct.dat np4.dat <<'PY' || exit 1
import sys
def grad(path):
    lines = open(path).read().split('\n')
    k = max(i for i, l in enumerate(lines) if l.startswith(' $GRAD'))
    g = []
    for l in lines[k + 2:k + 5]:
        g += [float(x) for x in l[16:].split()]
    return g
ref = grad(sys.argv[1])
bad = []
for path in sys.argv[2:]:
    e = max(abs(a - b) for a, b in zip(grad(path), ref))
    print('%s: largest difference from the stored-integral C2v gradient %.1e' % (path, e))
    if e > 1e-8: bad.append(path)
inv = max(abs(sum(ref[3 * a + q] for a in range(3))) for q in range(3))
print('translational invariance: largest sum over atoms %.1e' % inv)
if inv > 1e-8: bad.append('translational invariance')
if bad: sys.exit('paths disagree: %s' % bad)
PY
