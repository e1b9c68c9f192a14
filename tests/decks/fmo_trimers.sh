#!/usr/bin/env bash
# fmo_trimers.sh ROOT BUILD: FMO3-RHF totals (NBODY=3) against plain runs of the same atoms
# (6-31G, bohr, $SCF CONV=1.0E-09):
# - a water trimer in three fragments with no approximation (RESDIM=0, RITRIM 0,0,0,0): the trimer
#   holds every atom in no field, so E(3) is the RHF energy of the trimer (1e-8), while E(2) lies
#   away from it by the three-body term; 4 processes in two groups give the same E(2) and E(3)
#   (1e-9) and a data exchange after the trimers;
# - (H2O)8 on a cube of edge 5.5 bohr: with the default approximations (every pair and every
#   trimer lies within the thresholds of 2) and with RITRIM 1,1,1 E(3) lies closer to the RHF energy
#   of the cluster than E(2) (found 0.6 and 1.0 mEh, E(2) 3.6 mEh); with RITRIM 1,1,1 the trimers
#   run are exactly those the rule keeps (the two shortest of the three pair distances, each the
#   shortest atom distance over the sum of the van der Waals radii, H 1.2 and O 1.4 angstrom: left
#   out when both exceed T1 and T2, or the second exceeds T3), 16 of 56;
# - the tables of the summary, on (H2O)8 in STO-3G with RESDIM=1.0 and RITRIM 1,1,1: the two-body
#   rows list every pair once, S when its R lies beyond RESDIM and N otherwise; each row's total is
#   (EIJ-EI-EJ + dDIJ*VIJ) in kcal/mol, and E(1) plus those sums is E(2); the three-body rows are
#   the trimers run, and E(2) plus their deltaEIJK + dDIJK*VIJK is E(3) (1e-6, the printed digits);
#   $FMOPRP NPRINT=2 prints no rows and the same totals (1e-9); with RAPPRI 0.5,3.0,0.25 the two
#   cumulative distance histograms count and sum the rows of each bin (pairs by R onto E(1),
#   trimers by their second distance onto E(2), 2e-6) and end at E(2) and E(3), the totals
#   unchanged (1e-9); with MOLFRG(1)=1 on the trimer the
#   binding energy of fragment 1 (the totals of its two pairs) takes the place of E(2) and E(3);
# - the electrostatic-trimer option (IXESP bit value 8192: each trimer's density term measured from
#   its three pairs' stored density changes, the pairs' own terms taken out): on the trimer without
#   approximations E(3) is the RHF energy; on (H2O)8 (in STO-3G, against plain FMO3 runs in
#   STO-3G) with all 56 trimers the pairs' terms come back whole (each pair's environment is the
#   sum of its trimers' thirds), so E(3) and the "D23" line equal the plain E(3) (1e-8; found
#   equal); with RITRIM 1,1,1 E(3) moves away from the plain one (found 1.6e-4) while the
#   "D23" line keeps it (1e-9); that run on 4 processes in two groups (each group runs some of the
#   pairs, whose density changes then go to every process, and some of the trimers) gives the same
#   E(2), E(3) and "D23" line (1e-9);
# - the lines after the fragments' start: the separated and SCF pairs of RESDIM=1.0 and the
#   trimers RITRIM 1,1,1 keeps, counted from the distances; in two groups each once.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch fmotri
fail=0

top() {
  echo " \$CONTRL RUNTYP=ENERGY UNITS=BOHR NPRINT=-5 \$END"
  echo " \$SCF CONV=1.0E-09 \$END"
  echo " \$BASIS GBASIS=N31 NGAUSS=6 \$END"
}
trimer="O 8 0.0 0.0 0.0
H 1 1.430 1.107 0.0
H 1 -1.430 1.107 0.0
O 8 0.0 -5.45 0.3
H 1 0.0 -3.62 0.15
H 1 0.0 -5.95 2.05
O 8 5.2 -2.6 -0.4
H 1 3.85 -3.85 -0.2
H 1 5.9 -2.7 -2.1"
w8="O 8 0.0000 0.0000 0.0000
H 1 1.4300 1.1070 0.0000
H 1 -1.4300 1.1070 0.0000
O 8 0.0000 0.0000 5.5000
H 1 0.0000 -1.1070 6.9300
H 1 0.0000 -1.1070 4.0700
O 8 0.0000 5.5000 0.0000
H 1 0.0000 4.3930 1.4300
H 1 0.0000 4.3930 -1.4300
O 8 0.0000 5.5000 5.5000
H 1 1.4300 6.6070 5.5000
H 1 -1.4300 6.6070 5.5000
O 8 5.5000 0.0000 0.0000
H 1 5.5000 -1.1070 1.4300
H 1 5.5000 -1.1070 -1.4300
O 8 5.5000 0.0000 5.5000
H 1 6.9300 1.1070 5.5000
H 1 4.0700 1.1070 5.5000
O 8 5.5000 5.5000 0.0000
H 1 6.9300 6.6070 0.0000
H 1 4.0700 6.6070 0.0000
O 8 5.5000 5.5000 5.5000
H 1 5.5000 4.3930 6.9300
H 1 5.5000 4.3930 4.0700"
plain() {  # plain NAME ATOMS
  { top; echo " \$DATA"; echo "$1"; echo "C1"; echo "$2"; echo " \$END"; } >"$1.inp"
}
fmo() {  # fmo NAME FMO-WORDS NFRAG ATOMS [GPXJ-WORDS]
  local indat
  indat=$(for f in $(seq 1 "$3"); do printf '%s,%s,%s,' "$f" "$f" "$f"; done)
  indat=${indat%,}
  {
    top
    [ -n "${5:-}" ] && echo " \$GPXJ $5 \$END"
    echo " \$FMO    NFRAG=$3 NBODY=3 $2"
    echo "    INDAT(1)=$indat \$END"
    echo " \$FMOXYZ"; echo "$4"; echo " \$END"
    echo " \$DATA"; echo "$1"; echo "C1"; printf 'H 1\nO 8\n'; echo " \$END"
  } >"$1.inp"
}
run() {  # run NAME [NPROC] [may_stop]
  "$root/korvid-run" "$1.inp" "${2:-1}" >"$1.out" 2>"$1.err"
  local rc=$?
  if [ $rc -ne 0 ] && [ "${3:-}" != may_stop ]; then
    echo "FAIL: $1 ended with status $rc"; tail -20 "$1.out"; fail=1
  fi
}
rhf() { awk '/FINAL RHF ENERGY IS/ {print $5}' "$1.out" | tail -1; }
efmo() { awk -v n="$2" 'index($0, "Euncorr(" n ")=") {sub(/.*=/, ""); print $1}' "$1.out" | tail -1; }
same() {
  # In awk: a python3 start costs a quarter of a CPU-second, and the checks are many. A value that
  # is not a decimal number (an empty one included) fails.
  if ! awk -v a="${2:-nan}" -v b="${3:-nan}" -v t="$4" '
      function num(x) { return x ~ /^[ \t]*[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?[ \t]*$/ }
      BEGIN { if (!num(a) || !num(b) || !num(t)) exit 1; d = a - b; if (d < 0) d = -d; exit !(d <= t + 0) }'; then
    echo "FAIL: $1: $2 against $3 (tolerance $4)"; fail=1
  fi
}

plain trimer "$trimer"
fmo tri3 "RESDIM=0 RITRIM(1)=0,0,0,0" 3 "$trimer"
fmo tri3_groups "RESDIM=0 RITRIM(1)=0,0,0,0" 3 "$trimer" "NGROUP=2"
plain octamer "$w8"
fmo oct3 "" 8 "$w8"
fmo oct3_near "RITRIM(1)=1.0,1.0,1.0" 8 "$w8"
fmo oct3_sep "RESDIM=1.0 RITRIM(1)=1.0,1.0,1.0" 8 "$w8"
sed 's/^ \$FMO    /\n $FMOPRP NPRINT=2 $END\n $FMO    /' oct3_sep.inp >oct3_quiet.inp
sed 's/^ \$FMO    /\n $FMOPRP RAPPRI(1)=0.5,3.0,0.25 $END\n $FMO    /' oct3_sep.inp >oct3_hist.inp
# The tables, their sums and the histograms hold in any basis, and which pairs and trimers they
# list follows the distances alone: these three in STO-3G.
sed -i 's/GBASIS=N31 NGAUSS=6/GBASIS=STO NGAUSS=3/' oct3_sep.inp oct3_quiet.inp oct3_hist.inp
fmo oct3_near_es_groups "RITRIM(1)=1.0,1.0,1.0 IXESP=8192" 8 "$w8" "NGROUP=2"
fmo tri3_es "RESDIM=0 RITRIM(1)=0,0,0,0 IXESP=8192" 3 "$trimer"
fmo oct3_es "IXESP=8192" 8 "$w8"
fmo oct3_near_es "RITRIM(1)=1.0,1.0,1.0 IXESP=8192" 8 "$w8"
fmo tri3_bind "RESDIM=0 RITRIM(1)=0,0,0,0 MOLFRG(1)=1" 3 "$trimer"
# The electrostatic trimers of (H2O)8 against plain FMO3 runs of their own, all in STO-3G: the
# identities hold in any basis (oct3 and oct3_near stay in 6-31G for the distance to the RHF
# energy of the cluster).
cp oct3.inp oct3_sto.inp; cp oct3_near.inp oct3_near_sto.inp
sed -i 's/GBASIS=N31 NGAUSS=6/GBASIS=STO NGAUSS=3/' oct3_sto.inp oct3_near_sto.inp oct3_es.inp oct3_near_es.inp \
  oct3_near_es_groups.inp
# The runs on one process four at a time (none reads another's files), then those on four.
runs oct3 oct3_near oct3_es oct3_sto oct3_near_es oct3_near_sto oct3_sep oct3_quiet oct3_hist octamer trimer tri3 \
  tri3_bind tri3_es
run tri3_groups 4
run oct3_near_es_groups 4

# holds EXPR A B [C]: EXPR of a, b (and c) is true, in awk (a python3 start costs a quarter of a
# CPU-second); false where a value is not a number.
num_awk='function num(x) { return x ~ /^[ \t]*[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?[ \t]*$/ }'
holds() {
  awk -v n=$# -v a="$2" -v b="$3" -v c="${4:-}" "$num_awk"'
    function abs(x) { return x < 0 ? -x : x }
    BEGIN { if (!num(a) || !num(b) || (n > 3 && !num(c))) exit 1; exit !('"$1"') }'
}

e=$(rhf trimer)
same "trimer E(3)" "$(efmo tri3 3)" "$e" 1e-8
holds "abs(a - b) > 1e-4" "$(efmo tri3 2)" "$e" || { echo "FAIL: trimer E(2) $(efmo tri3 2) is E(3)"; fail=1; }
for n in 2 3; do same "tri3_groups E($n)" "$(efmo tri3_groups $n)" "$(efmo tri3 $n)" 1e-9; done
# The monomer sweeps, the pairs and the trimers each end with an exchange, printed by both group
# masters.
sweeps=$(grep -c "FMO iter" tri3.out) lines=$(grep -c " Data exchange of .* words took .* s\." tri3_groups.out)
[ "$lines" = $((2 * (sweeps + 2))) ] ||
  { echo "FAIL: tri3_groups prints $lines exchange lines, not two for each of $sweeps sweeps, the pairs and the trimers"; fail=1; }
for d in oct3 oct3_near; do
  holds "abs(c - a) < abs(b - a)" "$(rhf octamer)" "$(efmo $d 2)" "$(efmo $d 3)" ||
    { echo "FAIL: $d E(3) $(efmo $d 3) is not closer to $(rhf octamer) than E(2) $(efmo $d 2)"; fail=1; }
done
[ "$(grep -c " kFrag=" oct3.out)" = 56 ] || { echo "FAIL: (H2O)8 with the default thresholds leaves trimers out"; fail=1; }
want=$(echo "$w8" | python3 -c '
import sys, itertools, math
at = [l.split() for l in sys.stdin if l.strip()]
vdw = {"1": 1.2, "8": 1.4}
xyz = [tuple(map(float, a[2:5])) for a in at]
rad = [vdw[a[1]] * 1.8897259877218677 for a in at]
frag = [k // 3 + 1 for k in range(len(at))]
def r(f, g):
    return min(math.dist(xyz[a], xyz[b]) / (rad[a] + rad[b]) for a in range(len(at)) for b in range(len(at))
               if frag[a] == f and frag[b] == g)
t1 = t2 = t3 = 1.0
for i in range(3, 9):
    for j in range(2, i):
        for k in range(1, j):
            d = sorted([r(i, j), r(i, k), r(j, k)])
            if (d[0] > t1 and d[1] > t2) or d[1] > t3: continue
            print(i, j, k)')
got=$(awk '/ kFrag=/ {print $2, $4, $6}' oct3_near.out)
[ -n "$want" ] && [ "$want" = "$got" ] ||
  { echo "FAIL: RITRIM 1,1,1 ran the trimers [$(echo $got)], not [$(echo $want)]"; fail=1; }
# The counts after the fragments' start: with RESDIM=1.0 the pairs beyond 1 (by the distances
# above) are separated and the others SCF pairs, the trimers are those RITRIM 1,1,1 keeps (the
# list above), and RHF correlates none; on 4 processes in two groups (RESDIM=0: all three pairs
# SCF, the one trimer) each line is printed once, and so is the start of each monomer.
nsep=$(echo "$w8" | python3 -c '
import sys, math
at = [l.split() for l in sys.stdin if l.strip()]
vdw = {"1": 1.2, "8": 1.4}
xyz = [tuple(map(float, a[2:5])) for a in at]
rad = [vdw[a[1]] * 1.8897259877218677 for a in at]
def r(f, g):
    return min(math.dist(xyz[a], xyz[b]) / (rad[a] + rad[b]) for a in range(3 * f - 3, 3 * f) for b in range(3 * g - 3, 3 * g))
print(sum(r(i, j) > 1.0 for i in range(2, 9) for j in range(1, i)))')
counted() {  # counted NAME LINE: LINE is in NAME.out exactly once
  [ "$(grep -cxF -- "$2" "$1.out")" = 1 ] || { echo "FAIL: $1 has no single line [$2]"; grep "There are" "$1.out"; fail=1; }
}
counted oct3_sep "$(printf ' There are%8d separated and%7d SCF (%6d of them correlated) dimers.' "$nsep" $((28 - nsep)) 0)"
counted oct3_sep "$(printf ' There are%7d SCF (%6d of them correlated) trimers.' "$(grep -c . <<<"$want")" 0)"
counted tri3_groups " There are       0 separated and      3 SCF (     0 of them correlated) dimers."
counted tri3_groups " There are      1 SCF (     0 of them correlated) trimers."
for m in 1 2 3; do counted tri3_groups " Running initial guess for monomer    $m"; done
python3 - oct3_sep.out <<'PY' || fail=1
import re, sys
text = open(sys.argv[1]).read()
def total(n):
    return float(re.findall(r"Euncorr\(%d\)= +(\S+)" % n, text)[-1])
two = text.split("Two-body FMO properties.")[1].split("Euncorr(2)")[0]
rows = [l.split() for l in two.splitlines() if re.match(r"^ +\d+ +\d+ [NS]1 ", l)]
bad = []
pairs = [(int(r[0]), int(r[1])) for r in rows]
if sorted(pairs) != sorted((i, j) for i in range(2, 9) for j in range(1, i)):
    bad.append("the two-body rows are not every pair once: %s" % pairs)
s2 = 0
for r in rows:
    dist, de, d, tot = float(r[4]), float(r[7]), float(r[8]), float(r[9])
    if (r[2] == "S1") != (dist > 1.0):
        bad.append("pair %s %s at R=%s is %s" % (r[0], r[1], r[4], r[2]))
    if abs(tot - (de + d) * 627.51) > 1.5e-3:
        bad.append("pair %s %s total %s is not %.4f" % (r[0], r[1], r[9], (de + d) * 627.51))
    s2 += de + d
if abs(total(1) + s2 - total(2)) > 1e-6:
    bad.append("E(1) + the pair terms %.9f is not E(2) %.9f" % (total(1) + s2, total(2)))
three = text.split("Three-body FMO properties.")[1].split("Euncorr(3)")[0]
trows = [l.split() for l in three.splitlines() if re.match(r"^ +\d+ +\d+ +\d+ N1 ", l)]
run = re.findall(r"iFrag= +(\d+) jFrag= +(\d+) kFrag= +(\d+)", text)
if [tuple(r[:3]) for r in trows] != run:
    bad.append("the three-body rows %s are not the trimers run %s" % ([r[:3] for r in trows], run))
s3 = sum(float(r[7]) + float(r[9]) for r in trows)
if abs(total(2) + s3 - total(3)) > 1e-6:
    bad.append("E(2) + the trimer terms %.9f is not E(3) %.9f" % (total(2) + s3, total(3)))
for b in bad:
    print("FAIL: oct3_sep: " + b)
sys.exit(1 if bad else 0)
PY
python3 - tri3_bind.out <<'PY' || fail=1
import re, sys
text = open(sys.argv[1]).read()
rows = [l.split() for l in text.split("Two-body FMO properties.")[1].splitlines() if re.match(r"^ +\d+ +\d+ N1 ", l)]
want = sum((float(r[7]) + float(r[8])) * 627.51 for r in rows if r[1] == "1")
got = re.findall(r"^ +1\(frg00001\): SCF +(\S+), final BE +(\S+)", text, re.M)
if not got or abs(float(got[0][1]) - want) > 2e-3 or got[0][0] != got[0][1] or "Euncorr(2)" in text:
    print("FAIL: tri3_bind: binding line %s, not %.4f from the pairs of fragment 1 in place of E(2)" % (got, want))
    sys.exit(1)
PY
grep -q "S1  0" oct3_sep.out || { echo "FAIL: oct3_sep has no separated pair"; fail=1; }
grep -qE "Two-body FMO properties|Three-body FMO properties|One-body FMO properties" oct3_quiet.out &&
  { echo "FAIL: NPRINT=2 prints the tables"; fail=1; }
for n in 1 2 3; do same "oct3_quiet E($n)" "$(efmo oct3_quiet $n)" "$(efmo oct3_sep $n)" 1e-9; done
python3 - oct3_hist.out <<'PY' || fail=1
import re, sys
# The distance histograms: line b sums the rows of bins 1..b (bin 1: R <= R0, else
# int((R - R0)/DR) + 2), the pairs by R onto E(1) and the trimers by their second distance onto
# E(2); the bins run to the largest R (of the trimers: at most RITRIM(3) = 1.0), the last one
# labelled with it, so the last line is E(2) or E(3).
text = open(sys.argv[1]).read()
r0, r1, dr = 0.5, 3.0, 0.25
nbin = int((r1 - r0) / dr) + 1
def total(n):
    return float(re.findall(r"Euncorr\(%d\)= +(\S+)" % n, text)[-1])
def bin_of(r):
    return 1 if r <= r0 else int((r - r0) / dr) + 2
def hist(level):
    return [(float(a), int(b), float(c)) for a, b, c in
            re.findall(r"^ R= *(\S+) N= *(\d+) \(N\) %d-body E= *(\S+)$" % level, text, re.M)]
bad = []
two = text.split("Two-body FMO properties.")[1].split("Euncorr(2)")[0]
pairs = [(float(r[4]), float(r[7]) + float(r[8])) for r in
         (l.split() for l in two.splitlines() if re.match(r"^ +\d+ +\d+ [NS]1 ", l))]
three = text.split("Three-body FMO properties.")[1].split("Euncorr(3)")[0]
tris = [(float(r[5]), float(r[7]) + float(r[9])) for r in
        (l.split() for l in three.splitlines() if re.match(r"^ +\d+ +\d+ +\d+ N1 ", l))]
for level, rows, base, rmax in ((2, pairs, total(1), max(r for r, _ in pairs)),
                                (3, tris, total(2), min(1.0, max(r for r, _ in tris)))):
    got = hist(level)
    want = []
    for b in range(1, nbin + 1):
        rb = (b - 1) * dr + r0
        if rb > rmax and rb - dr > rmax: continue
        inb = [e for r, e in rows if bin_of(r) <= b]
        want.append((rb if rb <= rmax else rmax, len(inb), base + sum(inb)))
    if len(got) != len(want) or not got:
        bad.append("%d-body histogram has %d lines, not %d" % (level, len(got), len(want)))
        continue
    for g, w in zip(got, want):
        if abs(g[0] - w[0]) > 0.006 or g[1] != w[1] or abs(g[2] - w[2]) > 2e-6:
            bad.append("%d-body histogram line %s, not %s" % (level, g, w))
    if abs(got[-1][2] - total(level)) > 2e-6 or got[-1][1] != len(rows):
        bad.append("%d-body histogram ends at %s, not E(%d) %.9f with all %d rows" % (level, got[-1], level, total(level), len(rows)))
for b in bad:
    print("FAIL: oct3_hist: " + b)
sys.exit(1 if bad else 0)
PY
for n in 1 2 3; do same "oct3_hist E($n)" "$(efmo oct3_hist $n)" "$(efmo oct3_sep $n)" 1e-9; done
d23() { awk 'index($0, "E D23  (3)=") {sub(/.*=/, ""); print $1}' "$1.out" | tail -1; }
same "trimer E(3), electrostatic trimers" "$(efmo tri3_es 3)" "$e" 1e-8
same "(H2O)8 E(3), electrostatic trimers, all trimers" "$(efmo oct3_es 3)" "$(efmo oct3_sto 3)" 1e-8
same "(H2O)8 D23 line" "$(d23 oct3_es)" "$(efmo oct3_sto 3)" 1e-9
same "(H2O)8 RITRIM 1,1,1 D23 line" "$(d23 oct3_near_es)" "$(efmo oct3_near_sto 3)" 1e-9
holds "abs(a - b) > 1e-6" "$(efmo oct3_near_es 3)" "$(efmo oct3_near_sto 3)" ||
  { echo "FAIL: RITRIM 1,1,1 with electrostatic trimers gives the plain E(3)"; fail=1; }
grep -q "E no D (3)=" oct3_es.out || { echo "FAIL: no 'no D' total"; fail=1; }
# Every group master prints the totals: each of them must hold every pair's change.
for n in 2 3; do
  for x in $(awk -v n="$n" 'index($0, "Euncorr(" n ")=") {sub(/.*=/, ""); print $1}' oct3_near_es_groups.out) missing; do
    [ "$x" = missing ] && [ -n "$(efmo oct3_near_es_groups $n)" ] && continue
    same "(H2O)8 RITRIM 1,1,1 electrostatic trimers in two groups E($n)" "$x" "$(efmo oct3_near_es $n)" 1e-9
  done
done
for x in $(awk 'index($0, "E D23  (3)=") {sub(/.*=/, ""); print $1}' oct3_near_es_groups.out) missing; do
  [ "$x" = missing ] && [ -n "$(d23 oct3_near_es_groups)" ] && continue
  same "(H2O)8 RITRIM 1,1,1 D23 line in two groups" "$x" "$(d23 oct3_near_es)" 1e-9
done
exit $fail
