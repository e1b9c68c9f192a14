#!/usr/bin/env bash
# elg_zmat_par.sh ROOT BUILD: a geometry search in the $DATA Z-matrix carries its optimised values
# to the next step through ELGPAR (Z-matrix form). An STO-3G (H2)3 ladder (units 5 bohr apart),
# first step RUNTYP=OPTIMIZE NZVAR=12 with the unit spacing held ($JKSTPT): ELGPAR holds
# n=5 and the final internal coordinates as printed (bond lengths in Angstrom, angles in degrees).
# The second step on (H2)4 (its deck still 1.4 bohr everywhere, the carried coordinates held):
# its Z-matrix takes atoms 2-6 from ELGPAR and the new unit from $DATA, and its first search
# point lies within 1e-5 Eh above (never 1e-8 below) the conventional RHF of that geometry,
# 2.6 mEh below the $DATA geometry's. A Cartesian search (NZVAR=0) before it leaves the
# Cartesian form, which the Z-matrix step reports and does not take (that search holds every
# atom, so that the $DATA geometry stays the one its orbitals were made on). A search in the same
# coordinates given as $ZMAT writes nothing (their order is the deck's, not the Z-matrix's). The
# Z-matrix chain on 4 processes gives the same step-2 energies (1e-9).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch elg-zmat-par
bad=0
# ladder NUNITS NZVAR ELG-AND-SEARCH-GROUPS [UNITS-WORD [ROWS...]]: a Z-matrix ladder deck.
rows() {  # rows NUNITS BOND SPACING: the Z-matrix rows
  local n=$1 b=$2 s=$3 k
  printf 'H\nH 1 %s\nH 1 %s 2 90.0\nH 3 %s 1 90.0 2 0.0\n' "$b" "$s" "$b"
  for ((k = 3; k <= n; k++)); do
    printf 'H %d %s %d 90.0 %d 180.0\nH %d %s %d 90.0 %d 0.0\n' $((2 * k - 3)) "$s" $((2 * k - 2)) \
      $((2 * k - 5)) $((2 * k - 1)) "$b" $((2 * k - 3)) $((2 * k - 2))
  done
}
ladder() {  # ladder NUNITS NZVAR RUNTYP GROUPS
  printf ' $CONTRL SCFTYP=RHF RUNTYP=%s UNITS=BOHR COORD=ZMT NZVAR=%d $END\n' "$3" "$2"
  printf ' $BASIS GBASIS=STO NGAUSS=3 $END\n $SCF CONV=1.0E-10 $END\n $STATPT OPTTOL=1.0E-5 $END\n%s' "$4"
  printf ' $DATA\n(H2)%d LADDER\nC1\n' "$1"
  rows "$1" 1.4 5.0
  printf ' $END\n'
}
mkdir -p z c i z4
ladder 3 12 OPTIMIZE ' $ELG NELONG=2 NATM=2 $END
 $JKSTPT 2 3 5-9 11 12 $END
' >z/chain.inp
later=' $ELG NELONG=3 NATM=2 $END
 $JKSTPT 1-15 17 18 $END
'
ladder 3 0 OPTIMIZE ' $ELG NELONG=2 NATM=2 $END
 $JKSTPT 1-18 $END
' >c/chain.inp
ladder 3 12 OPTIMIZE ' $ELG NELONG=2 NATM=2 $END
 $JKSTPT 2 3 5-9 11 12 $END
 $ZMAT IZMAT(1)=1,2,1, 1,3,1, 2,3,1,2, 1,4,3, 2,4,3,1, 3,4,3,1,2,
   1,5,3, 2,5,3,4, 3,5,3,4,1, 1,6,5, 2,6,5,3, 3,6,5,3,4 $END
' >i/chain.inp
cp z/chain.inp z4/chain.inp
run() {  # run DIR STEP [NPROC]: a step of the chain in DIR
  (cd "$1" && KORVID_SCRATCH=$work/scr-$1 "$root/korvid-run" chain.inp "${3:-1}" >"$2.out" 2>&1) ||
    { echo "FAIL: $1 $2"; bad=1; }
}
run z step1
run c step1
run i step1
run z4 step1 4
grep -qxF " THE SEARCH DID NOT RUN IN THE Z-MATRIX OF \$DATA: NO GEOMETRY IS CARRIED TO THE NEXT STEP." i/step1.out &&
  [ ! -s "$work/scr-i/chain.F72e" ] || { echo "a \$ZMAT search wrote ELGPAR or did not say so"; bad=1; }
grep -q "EQUILIBRIUM GEOMETRY LOCATED" z/step1.out || { echo "step 1 did not converge"; bad=1; }
# ELGPAR against the last internal coordinates printed (Angstrom and degrees, 7 decimals).
python3 - "$work/scr-z/chain.F72e" z/step1.out >carried.txt <<'PY' || bad=1
import re, struct, sys
data = open(sys.argv[1], "rb").read()
recs, at = [], 0
while at < len(data):
    n, = struct.unpack_from("<q", data, at)
    recs.append(data[at + 8:at + 8 + n])
    at += n + 16
out = open(sys.argv[2]).read()
tail = out[out.rindex("EQUILIBRIUM GEOMETRY LOCATED"):]
q = [float(m.group(1)) for m in re.finditer(r"^ +\d+ (?:STRETCH|BEND|TORSION)[ \d]+ +-?\d+\.\d+ +(-?\d+\.\d+)$",
                                             tail[:tail.index("FULLY SUBSTITUTED")], re.M)]
n = struct.unpack("<i", recs[0][:4])[0] if recs else -1
vals = [struct.unpack("<%dd" % (len(r) // 8), r) for r in recs[1:4]] if len(recs) == 4 else []
ok = n == 5 and len(q) == 12 and [len(v) for v in vals] == [5, 4, 3]
if ok:
    want = [[q[0], q[1], q[3], q[6], q[9]], [q[2], q[4], q[7], q[10]], [q[5], q[8], q[11]]]
    ok = all(abs(a - b) < 2e-7 for v, w in zip(vals, want) for a, b in zip(v, w))
    ok = ok and abs(q[0] - 0.7408481) > 1e-3  # the search moved the bond
if not ok:
    print("ELGPAR: n=%d %s, not the final internal coordinates %s" % (n, vals, q))
    sys.exit(1)
for v in vals: print(" ".join("%.15f" % x for x in v))
PY
ladder 4 18 OPTIMIZE "$later" >z/chain.inp
ladder 4 18 OPTIMIZE "$later" >c/chain.inp
cp z/chain.inp z4/chain.inp
run z step2
run c step2
run z4 step2 4
paste <(awk '/FINAL RHF ENERGY IS/ {print $5}' z/step2.out) <(awk '/FINAL RHF ENERGY IS/ {print $5}' z4/step2.out) |
  awk '{n++; d = $1 - $2; if (d < 0) d = -d; if (d > 1e-9 || NF != 2) bad = 1} END {exit bad || n < 2}' ||
  { echo "step 2 on 4 processes differs"; bad=1; }
grep -qF " Z-MATRIX VALUES OF ATOMS 2 TO    6 FROM THE OPTIMISED GEOMETRY OF THE PREVIOUS STEP (ELGPAR)" z/step2.out ||
  { echo "step 2 did not take ELGPAR"; bad=1; }
grep -qF " ELGPAR HOLDS NO Z-MATRIX OF THE 6 ATOMS THE PREVIOUS STEP KEPT: THE Z-MATRIX OF \$DATA IS USED." c/step2.out ||
  { echo "a Cartesian ELGPAR was not reported"; bad=1; }
# The Z-matrix a step uses: rows of the substituted Z-matrix (values printed to 7 and 4 decimals).
zm() { awk '/YOUR FULLY SUBSTITUTED Z-MATRIX IS/ {on = 1; next} on && NF == 0 {exit} on' "$1"; }
python3 - carried.txt <(zm z/step2.out) <(zm c/step2.out) <<'PY' || bad=1
import sys
r, a, d = [[float(x) for x in l.split()] for l in open(sys.argv[1])]
def rows(f):
    return [l.split() for l in open(f)]
z, c = rows(sys.argv[2]), rows(sys.argv[3])
ok = len(z) == 8 and len(c) == 8
for i in range(2, 9) if ok else []:
    row = z[i - 1]
    bond, ang, dih = float(row[2]), float(row[4]) if i >= 3 else None, float(row[6]) if i >= 4 else None
    wb = r[i - 2] if i <= 6 else 0.7408481 if i % 2 == 0 else 2.6458862
    ok = ok and abs(bond - wb) < 6e-8
    if ang is not None: ok = ok and abs(ang - (a[i - 3] if i <= 6 else 90.0)) < 6e-5
    if dih is not None: ok = ok and abs(dih - (d[i - 4] if i <= 6 else 180.0 if i == 7 else 0.0)) < 6e-5
    # The Cartesian-carried chain keeps every $DATA value.
    ok = ok and abs(float(c[i - 1][2]) - (0.7408481 if i % 2 == 0 else 2.6458862)) < 6e-8
if not ok:
    print("the Z-matrices of step 2 are not the carried ones:", z, c, sep="\n")
sys.exit(0 if ok else 1)
PY
# The first search point against conventional RHF of the carried geometry (full precision values).
python3 - carried.txt >conv.inp <<'PY'
import sys
r, a, d = [[float(x) for x in l.split()] for l in open(sys.argv[1])]
R = {i: r[i - 2] for i in range(2, 7)}; R[7], R[8] = 2.6458862462, 0.7408481
A = {i: a[i - 3] for i in range(3, 7)}; A[7] = A[8] = 90.0
D = {i: d[i - 4] for i in range(4, 7)}; D[7], D[8] = 180.0, 0.0
ref = {2: (1,), 3: (1, 2), 4: (3, 1, 2), 5: (3, 4, 1), 6: (5, 3, 4), 7: (5, 6, 3), 8: (7, 5, 6)}
print(" $CONTRL SCFTYP=RHF RUNTYP=ENERGY COORD=ZMT $END\n $BASIS GBASIS=STO NGAUSS=3 $END")
print(" $SCF CONV=1.0E-10 $END\n $DATA\nCONVENTIONAL\nC1\nH")
for i in range(2, 9):
    s = "H %d %.12f" % (ref[i][0], R[i])
    if i >= 3: s += " %d %.12f" % (ref[i][1], A[i])
    if i >= 4: s += " %d %.12f" % (ref[i][2], D[i])
    print(s)
print(" $END")
PY
"$root/korvid-run" conv.inp 1 >conv.out 2>&1 || { echo "FAIL: conventional run"; bad=1; }
e_step=$(awk '/FINAL RHF ENERGY IS/ {print $5; exit}' z/step2.out)
e_data=$(awk '/FINAL RHF ENERGY IS/ {print $5; exit}' c/step2.out)
e_conv=$(awk '/FINAL RHF ENERGY IS/ {print $5; exit}' conv.out)
awk -v s="$e_step" -v c="$e_conv" -v d="$e_data" 'BEGIN {x = s - c; y = d - s; exit !(s != "" && c != "" &&
  x > -1e-8 && x < 1e-5 && (y > 1e-3 || y < -1e-3))}' ||
  { echo "step 2's first point $e_step: conventional $e_conv, \$DATA geometry $e_data"; bad=1; }
exit $bad
