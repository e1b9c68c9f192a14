#!/usr/bin/env bash
# fmo_close_pairs.sh ROOT BUILD: the fragment distances and the close-pair report printed after
# the fragments' start (STO-3G or 6-31G, bohr). Every distance is the smallest interatomic
# distance of two fragments over the sum of the two atoms' van der Waals radii (H and He 1.2, B
# 1.45, C and N 1.5, O 1.4 angstrom, 1.8897259877218677 bohr per angstrom), recomputed here from
# the coordinates; the report's thresholds are PRTDST of $FMOPRP (default 0, 0.5, 0.6):
# - ammonia borane and ethylene, each molecule split into two closed-shell fragments with no
#   $FMOBND (NH3 | BH3, CH2 | CH2): both bonded pairs are named with their two atoms ("may have to
#   have a bond ... in $FMOBND"), the C=C pair (below 0.5) as "very close!", the far pairs not at
#   all; NPRINT bit value 4 prints the table of all six distances (F8.3, columns 4, 3, 2); the
#   dimer line counts the four pairs beyond RESDIM=2 as separated and the other two as SCF;
# - the same on 4 processes in two groups: each line of the report, each "Running initial guess
#   for monomer" line and the dimer line once, the report as on one process; with LOADBF(2)=15
#   LOADGR(2)=1 the static-share line counts the one SCF pair of at least 15 functions (none
#   without groups);
# - PRTDST 0,0,-1 without the table bit: no report at all (the heading neither);
# - a water dimer with PRTDST 1.5,0.5,1.2: the pair line of the hydrogen bond (F10.5), and the
#   report of the all-atom distance (H...O) beside the larger heavy-atom one (O...O), naming the
#   two oxygens;
# - ten helium atoms in a row (NBODY=1) with the table bit: two blocks of columns, 10 to 3 and 2,
#   every one of the 45 distances;
# - cyclobutane cut at two C-C bonds into two halves ($FMOBND, 6-31G hybrid orbitals of
#   fmo_glygly_cut): the two bonds joining the pair are reported as cross-links (1) and (2) with
#   their detached and attached atoms, and the bonded pair gets no line of its own.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch fmoclose
fail=0

nh3bh3_c2h4="N 7  0.000  0.000  0.000
H 1  1.800  0.000 -0.655
H 1 -0.900  1.559 -0.655
H 1 -0.900 -1.559 -0.655
B 5  0.000  0.000  3.137
H 1  1.106  1.916  3.717
H 1 -2.212  0.000  3.717
H 1  1.106 -1.916  3.717
C 6 14.000  0.000  1.265
H 1 14.000  1.745  2.330
H 1 14.000 -1.745  2.330
C 6 14.000  0.000 -1.265
H 1 14.000  1.745 -2.330
H 1 14.000 -1.745 -2.330"
water2="O 8  0.000  0.000  0.000
H 1  1.809  0.000  0.000
H 1 -0.454  1.751  0.000
O 8  5.500  0.000  0.000
H 1  6.100  1.430  0.900
H 1  6.100 -1.430  0.900"
helium=$(for k in 0 1 2 3 4 5 6 7 8 9; do echo "HE 2 $(awk -v k=$k 'BEGIN { printf "%.3f", k * 5.2 + (k % 3) * 0.37 }') 0.0 0.0"; done)

deck() {  # deck NAME NFRAG INDAT ATOMS FMOPRP-WORDS [GPXJ-WORDS] [FMO-WORDS]
  {
    echo " \$CONTRL RUNTYP=ENERGY UNITS=BOHR NPRINT=-5 \$END"
    [ -n "${6:-}" ] && echo " \$GPXJ $6 \$END"
    echo " \$SCF CONV=1.0E-08 \$END"
    echo " \$BASIS GBASIS=STO NGAUSS=3 \$END"
    [ -n "$5" ] && echo " \$FMOPRP $5 \$END"
    echo " \$FMO    NFRAG=$2 INDAT(1)=$3 ${7:-} \$END"
    echo " \$FMOXYZ"; echo "$4"; echo " \$END"
    echo " \$DATA"; echo "$1"; echo "C1"; printf 'H 1\nHE 2\nB 5\nC 6\nN 7\nO 8\n'; echo " \$END"
  } >"$1.inp"
}
run() {  # run NAME [NPROC]
  "$root/korvid-run" "$1.inp" "${2:-1}" >"$1.out" 2>"$1.err"
  local rc=$?
  if [ $rc -ne 0 ]; then echo "FAIL: $1 ended with status $rc"; tail -20 "$1.out"; fail=1; fi
}

near_indat=1,1,1,1,2,2,2,2,3,3,3,4,4,4
deck near 4 $near_indat "$nh3bh3_c2h4" "NPRINT=5 LOADBF(2)=15 LOADGR(2)=1"
deck near_groups 4 $near_indat "$nh3bh3_c2h4" "NPRINT=5 LOADBF(2)=15 LOADGR(2)=1" "NGROUP=2"
deck quiet 4 $near_indat "$nh3bh3_c2h4" "PRTDST(1)=0.0,0.0,-1.0"
deck hbond 2 1,1,1,2,2,2 "$water2" "PRTDST(1)=1.5,0.5,1.2"
deck chain 10 1,2,3,4,5,6,7,8,9,10 "$helium" "NPRINT=5" "" "NBODY=1"
# Cyclobutane: C1 and C2 with their hydrogens in fragment 1, C3 and C4 in fragment 2; the bonds
# C2-C3 and C4-C1 are cut.
ring=$(python3 -c '
import math
a = 1.4645
cs = [(a, a), (-a, a), (-a, -a), (a, -a)]
for x, y in cs: print("C 6 %9.4f %9.4f 0.0" % (x, y))
for x, y in cs:
    for s in (1, -1): print("H 1 %9.4f %9.4f %9.4f" % (x + 1.19 * math.copysign(1, x) / math.sqrt(2), y + 1.19 * math.copysign(1, y) / math.sqrt(2), 1.68 * s))')
{
  echo " \$CONTRL RUNTYP=ENERGY UNITS=BOHR NPRINT=-5 \$END"
  echo " \$SCF CONV=1.0E-08 \$END"
  echo " \$BASIS GBASIS=N31 NGAUSS=6 \$END"
  echo " \$FMO    NFRAG=2 INDAT(1)=1,1,2,2,1,1,1,1,2,2,2,2 \$END"
  sed -n '/^ \$FMOHYB/,/^ \$END/p' "$root/examples/fmo_glygly_cut.inp"
  printf ' $FMOBND\n -2 3 C631 C631\n -4 1 C631 C631\n $END\n'
  echo " \$FMOXYZ"; echo "$ring"; echo " \$END"
  printf ' $DATA\nCyclobutane in two halves\nC1\nH 1\nC 6\n $END\n'
} >ring.inp
runs near quiet hbond chain ring
run near_groups 4

# The report as this script expects it from the coordinates: the table (when asked), then the
# report's lines in the order of the pairs. Cut bonds are given as "I J D A" lines (fragments of
# the detached and attached atoms, then the atoms).
expect() {  # expect ATOMS INDAT PRTDST TABLE [CUT-BONDS]
  python3 - "$@" <<'PY'
import math, sys
atoms = [l.split() for l in sys.argv[1].splitlines() if l.strip()]
frag = [int(f) for f in sys.argv[2].split(",")]
p1, p2, p3 = map(float, sys.argv[3].split(","))
table = sys.argv[4] == "1"
cuts = [tuple(map(int, l.split())) for l in (sys.argv[5] if len(sys.argv) > 5 else "").splitlines() if l.strip()]
vdw = {1: 1.2, 2: 1.2, 5: 1.45, 6: 1.5, 7: 1.5, 8: 1.4}
bohr = 1.8897259877218677
z = [int(a[1]) for a in atoms]
xyz = [tuple(map(float, a[2:5])) for a in atoms]
def sc(a, b): return math.dist(xyz[a], xyz[b]) / ((vdw[z[a]] + vdw[z[b]]) * bohr)
nf = max(frag)
bonded = {(max(i, j), min(i, j)) for i, j, _, _ in cuts}
def r(i, j):
    if (i, j) in bonded: return 0.0
    return min(sc(a, b) for a in range(len(z)) for b in range(len(z)) if frag[a] == i and frag[b] == j)
out = []
if table:
    out += ["          INTERFRAGMENT DISTANCES", "          " + "-" * 30]
    for top in range(nf, 1, -8):
        cols = list(range(top, max(2, top - 7) - 1, -1))
        out.append("     " + "   ".join("%5d" % c for c in cols))
        for row in range(1, top):
            out.append("%5d" % row + "".join("%8.3f" % r(c, row) for c in cols if c > row))
        out.append("")
if not (p1 == 0 and p2 == 0 and p3 < 0):
    out.append(" Close fragment pairs, distance relative to vdW radii")
    for i in range(2, nf + 1):
        for j in range(1, i):
            d = r(i, j)
            if d < p2 and d != 0: out.append("%6d%6d%10.5f very close!" % (i, j, d))
            elif d < p1: out.append("%6d%6d%10.5f" % (i, j, d))
            mine = [c for c in cuts if {c[0], c[1]} == {i, j}]
            for n, c in enumerate(mine[1:], 2):
                if n == 2: out.append(" Warning: frgs%6d%6d are cross-linked(1): bond%6d atoms%7d%7d" % (i, j, cuts.index(mine[0]) + 1, mine[0][2], mine[0][3]))
                out.append(" Warning: frgs%6d%6d are cross-linked(%d): bond%6d atoms%7d%7d" % (i, j, n, cuts.index(c) + 1, c[2], c[3]))
            if d <= p3 and not mine:
                h, ha, hb = 1.0e30, 0, 0
                for a in range(len(z)):
                    for b in range(len(z)):
                        if frag[a] == i and frag[b] == j and z[a] >= 2 and z[b] >= 2 and sc(a, b) < h:
                            h, ha, hb = sc(a, b), a + 1, b + 1
                if h <= p3:
                    out.append(" Fragments%6d%6d are separated by%7.3f (all atoms)%7.3f (heavy only)." % (i, j, d, h))
                    out.append(" Atoms%6d%6d may have to have a bond between them defined in $FMOBND." % (ha, hb))
print("\n".join(out))
PY
}
# report NAME: the lines from the table's heading (or the report's) to the empty line before the
# first monomer SCF.
report() {
  awk '/INTERFRAGMENT DISTANCES|Close fragment pairs/ {on = 1} /Running .* energy for monomer/ {exit}
       on {print}' "$1.out" | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'
}
same_report() {  # same_report NAME WANT
  local got
  got=$(report "$1")
  if [ -z "$2" ] || [ "$got" != "$2" ]; then
    echo "FAIL: $1 prints the distance report"; echo "$got"; echo "--- instead of"; echo "$2"; fail=1
  fi
}

want=$(expect "$nh3bh3_c2h4" $near_indat 0,0.5,0.6 1)
same_report near "$want"
grep -c "may have to have a bond" near.out | grep -qx 2 || { echo "FAIL: near does not name two bonded pairs"; fail=1; }
# The dimer line: the pairs beyond RESDIM=2 against the rest.
nsep=$(python3 -c '
import math, sys
at = [l.split() for l in sys.argv[1].splitlines() if l.strip()]
fr = [int(f) for f in sys.argv[2].split(",")]
vdw = {1: 1.2, 5: 1.45, 6: 1.5, 7: 1.5}
def r(i, j):
    return min(math.dist(tuple(map(float, at[a][2:5])), tuple(map(float, at[b][2:5]))) /
               ((vdw[int(at[a][1])] + vdw[int(at[b][1])]) * 1.8897259877218677)
               for a in range(len(at)) for b in range(len(at)) if fr[a] == i and fr[b] == j)
print(sum(r(i, j) > 2.0 for i in range(2, 5) for j in range(1, i)))' "$nh3bh3_c2h4" $near_indat)
line=$(printf ' There are%8d separated and%7d SCF (%6d of them correlated) dimers.' "$nsep" $((6 - nsep)) 0)
[ "$nsep" = 4 ] && [ "$(grep -cxF -- "$line" near.out)" = 1 ] ||
  { echo "FAIL: near has no line [$line] (pairs beyond RESDIM: $nsep)"; grep "There are" near.out; fail=1; }

# Two groups: the report as on one process, every line of it once. The other group's master
# writes into the same output meanwhile: its lines may come between those of the report.
python3 - near_groups.out "$want" <<'PY' || fail=1
import sys
lines = open(sys.argv[1]).read().splitlines()
want = [l for l in sys.argv[2].splitlines() if l.strip()]
at, bad = 0, []
for w in want:
    if lines.count(w) != want.count(w): bad.append("[%s] %d times" % (w, lines.count(w)))
    while at < len(lines) and lines[at] != w: at += 1
    if at == len(lines): bad.append("[%s] out of order or missing" % w); break
    at += 1
if not want or bad: print("FAIL: near_groups prints the distance report: " + "; ".join(bad))
sys.exit(1 if not want or bad else 0)
PY
for l in "$line" " Close fragment pairs, distance relative to vdW radii" "          INTERFRAGMENT DISTANCES" \
    " Running initial guess for monomer    1" " Running initial guess for monomer    4"; do
  n=$(grep -cxF -- "$l" near_groups.out)
  [ "$n" = 1 ] || { echo "FAIL: near_groups prints [$l] $n times"; fail=1; }
done
# The static share of the pairs of at least LOADBF(2)=15 functions (STO-3G: NH3 and BH3 8 each,
# CH2 7) among the SCF pairs: NH3-BH3 (16), not CH2-CH2 (14); only groups from the shared counter
# share.
l=" Layer 1 static LB for     1   dimer(s) larger than    15 on    1 group(s)."
[ "$(grep -cxF -- "$l" near_groups.out)" = 1 ] || { echo "FAIL: near_groups has no single line [$l]"; fail=1; }
grep -q "static LB" near.out && { echo "FAIL: near prints a static share without groups"; fail=1; }
for m in 1 2 3 4; do
  [ "$(grep -c "^ Running initial guess for monomer *$m$" near.out)" = 1 ] ||
    { echo "FAIL: near has no single line of the start of monomer $m"; fail=1; }
done

grep -qE "Close fragment pairs|INTERFRAGMENT|may have to|very close" quiet.out &&
  { echo "FAIL: PRTDST 0,0,-1 without NPRINT bit value 4 prints a report"; fail=1; }
grep -q "There are .* dimers\." quiet.out || { echo "FAIL: quiet has no dimer line"; fail=1; }

same_report hbond "$(expect "$water2" 1,1,1,2,2,2 1.5,0.5,1.2 0)"
grep -qF " Atoms     4     1 may have to have a bond" hbond.out ||
  { echo "FAIL: hbond does not name the two oxygens"; fail=1; }

same_report chain "$(expect "$helium" 1,2,3,4,5,6,7,8,9,10 0,0.5,0.6 1)"
# The second block holds column 2 alone.
[ "$(grep -cx "         2" chain.out)" = 1 ] || { echo "FAIL: chain has no block of column 2 alone"; fail=1; }

same_report ring "$(expect "$(sed -n '/^ \$FMOXYZ/,/^ \$END/p' ring.inp | sed '1d;$d')" 1,1,2,2,1,1,1,1,2,2,2,2 \
  0,0.5,0.6 0 "$(printf '1 2 2 3\n2 1 4 1')")"
[ "$(grep -c "are cross-linked" ring.out)" = 2 ] || { echo "FAIL: ring does not report its two cross-links"; fail=1; }
exit $fail
