#!/usr/bin/env bash
# fmo_efp_search.sh ROOT BUILD: RUNTYP=OPTIMIZE of FMO runs beside a moving effective fragment
# (tests/decks/fmo_efp_search.py: RHF/STO-3G water(s) beside the built-in H2ORHF water,
# POSITION=OPTIMIZE, OPTTOL=1.0E-5), against korvid's own plain QM/fragment searches of the same
# atoms, where the FMO energy is exact (no other program runs FMO with fragment potentials):
# - one water as the one FMO fragment: E(1) is the plain energy, so the search takes the plain
#   search's steps; the energies of its first 15 points equal the plain ones (1e-8; found 4e-10;
#   later points drift apart by up to 3e-7 along the surface's flat modes, the SCFs' own
#   differences growing), both reach "EQUILIBRIUM GEOMETRY LOCATED" at the same energy (2e-8;
#   found 1e-10), and the fragment table is printed for the first point only;
# - a separate FMO1 gradient at the search's final geometry (the printed centres and atoms) gives
#   the search's last energy (1e-8) and last gradient, QM atoms, fragment TOTALS and TORQUE (2e-7,
#   the search prints F.7), so the reported geometry is the one whose gradient ended the search;
# - two waters as two FMO fragments, RESDIM=0 (E(2) is the pair's energy): the first 11 points of
#   the search (NSTEP=10) equal the plain search of the pair (1e-7; found 2e-8, the two SCFs'
#   convergence);
# - two FMO waters beside two H2ORHF waters (tests/decks/fmo_efp_forces.py pair: the pairs'
#   fitted repulsion, whose records the layer reads from the dictionary file at every point),
#   NSTEP=3: the search runs (the hand-over to the main search emptied that file: "ATTEMPTING A
#   BOGUS READ OF A DAF RECORD", record 75) and 4 processes take the one-process steps (1e-9; the
#   fragment pairs' forces were on the master only: 3e-4 apart from the second point).
# A wrong force or torque on the fragment in the FMO sums moves the fragment differently from the
# plain search at the first step (an error of 1e-6 in a force changes the next energy by ~1e-7).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch fmoefps
fail=0
gen="python3 $root/tests/decks/fmo_efp_search.py"
run() {  # run NAME NPROC
  "$root/korvid-run" "$1.inp" "$2" >"$1.out" 2>&1
  local rc=$?
  [ $rc -eq 0 ] || { echo "FAIL: $1 ended with status $rc"; tail -20 "$1.out"; fail=1; }
  return 0
}
# The energy of each search point: the plain SCF's, or the FMO run's E(N).
plain_e() { awk '/FINAL RHF ENERGY IS/ {print $5}' "$1.out"; }
fmo_e() { awk -v k="Euncorr($2)=" 'index($0, k) {print $NF}' "$1.out"; }
# same_list WHAT N TOL A B: the first N lines of files A and B agree within TOL.
same_list() {
  python3 - "$@" <<'PY' || fail=1
import sys
what, n, tol, a, b = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4], sys.argv[5]
x = [float(v) for v in open(a).read().split()]
y = [float(v) for v in open(b).read().split()]
if len(x) < n or len(y) < n:
    print("FAIL: %s: %d and %d values, %d wanted" % (what, len(x), len(y), n)); sys.exit(1)
bad = [(i, x[i], y[i]) for i in range(n) if abs(x[i] - y[i]) > tol]
for i, p, q in bad[:5]:
    print("FAIL: %s: value %d: %.10f against %.10f" % (what, i, p, q))
sys.exit(1 if bad else 0)
PY
}
has() {  # has NAME TEXT [COUNT]
  local n; n=$(grep -cF -- "$2" "$1.out")
  if [ -n "${3:-}" ]; then [ "$n" -eq "$3" ] || { echo "FAIL: $1: [$2] $n times, $3 wanted"; fail=1; }
  else [ "$n" -gt 0 ] || { echo "FAIL: $1: no line holding [$2]"; fail=1; }; fi
}

$gen plain1 >plain1.inp
$gen fmo1 >fmo1.inp
$gen plain2 OPTIMIZE 10 >plain2.inp
$gen fmo2 OPTIMIZE 10 >fmo2.inp
python3 "$root/tests/decks/fmo_efp_forces.py" pair OPTIMIZE | sed 's/^ \$SCF/ $STATPT NSTEP=3 $END\n $SCF/' >pair.inp
cp pair.inp pair_np4.inp
deck_bg run plain1 1; deck_bg run fmo1 1; deck_bg run plain2 1; deck_bg run fmo2 1
deck_wait
deck_bg run pair 1; deck_bg run pair_np4 4
deck_wait
if $gen last fmo1.out >last.inp; then run last 1; else echo "FAIL: fmo1 prints no final geometry"; fail=1; fi

for n in plain1 fmo1; do has $n "EQUILIBRIUM GEOMETRY LOCATED" 1; done
has fmo1 "FRAGMENT GRADIENT INFORMATION" 1
plain_e plain1 >plain1.e; fmo_e fmo1 1 >fmo1.e
same_list "one water: FMO1 search points against the plain search" 15 1e-8 fmo1.e plain1.e
tot() { awk '/TOTAL ENERGY      =/ {print $4}' "$1.out" | tail -1; }
tot plain1 >plain1.t; tot fmo1 >fmo1.t
same_list "one water: energy at the two minima" 1 2e-8 fmo1.t plain1.t

# The last search point: energy, then its gradient block (atoms, then the fragment's force and
# torque) against the separate gradient run's G(1) and fragment table.
tail -1 fmo1.e >fmo1.last; fmo_e last 1 >last.e
same_list "final geometry: gradient run's E(1) against the search's last" 1 1e-8 last.e fmo1.last
awk '/NSERCH=.*ENERGY=/ {n = NR} {l[NR] = $0} END {for (i = n; i <= NR && l[i] !~ /MAXIMUM GRADIENT/; i++) print l[i]}' \
  fmo1.out |
  awk '/^ +[0-9]+ +[A-Z]+ +[0-9.]+ +[-0-9.]+ +[-0-9.]+ +[-0-9.]+$/ && !e {print $4, $5, $6}
       /EFP +TOTAL GRADIENT/ {e = 1; next}
       e == 1 {print $2, $3, $4, $5, $6, $7; e = 2}' >fmo1.g
{
  awk '/no BSSE: G\(1\)/ {n = NR + 3} n && NR >= n && NF == 6 {print $4, $5, $6} n && NR >= n && NF != 6 {n = 0}' last.out
  # The run's table is the last one printed (each n-mer prints its own share before it).
  awk '/FRAGMENT GRADIENT INFORMATION/ {n = NR} {l[NR] = $0} END {for (i = n; i <= NR; i++) print l[i]}' last.out |
    awk '/^ +(TOTALS|TORQUE) / {printf "%s %s %s ", $2, $3, $4} END {print ""}' 
} >last.g
[ "$(wc -w <fmo1.g)" -eq 15 ] || { echo "FAIL: the last search point's gradient block: $(cat fmo1.g)"; fail=1; }
same_list "final geometry: gradient run against the search's last gradient" 15 2e-7 last.g fmo1.g

plain_e plain2 >plain2.e; fmo_e fmo2 2 >fmo2.e
same_list "two waters: FMO2 search points against the plain search" 11 1e-7 fmo2.e plain2.e
fmo_e pair 2 >pair.e; fmo_e pair_np4 2 >pair_np4.e
same_list "two waters beside two fragments: 4 processes against 1" 4 1e-9 pair_np4.e pair.e
exit $fail
