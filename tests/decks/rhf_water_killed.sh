#!/usr/bin/env bash
# rhf_water_killed.sh ROOT BUILD CHECKER: a water RHF/6-31G(d) run is killed with SIGKILL in the
# middle of its SCF; a second run of rhf_water_killed (GUESS=MOSAVED, IREST=1) from the same
# scratch directory must reach the energy of an uninterrupted run.
#
# The SCF of this molecule takes milliseconds, too fast to catch from outside. The first run is
# therefore held back under strace: every write of the dictionary file is delayed by 40 ms, so
# each iteration takes a few tenths of a second and the iteration lines can be watched while they
# come. Nothing in the program changes; the delay only spaces out the same system calls.
set -uo pipefail
SECONDS=0
root=$1 build=$2 checker=$3
decks=$root/tests/decks
job=rhf_water_killed
if ! command -v strace >/dev/null 2>&1; then
  echo "strace is not installed (./run-tests installs it): cannot slow the first run down enough to kill it in mid-SCF"
  exit 1
fi
# Containers may forbid tracing; then the run cannot be slowed down and the test is skipped.
if ! strace -f -qq -o /dev/null -e trace=pwrite64 -e inject=pwrite64:delay_exit=1 true >/dev/null 2>&1; then
  echo "strace cannot trace processes here: cannot slow the first run down enough to kill it in mid-SCF"
  exit 77
fi
. "$root/tests/decks/lib/deck.sh"
deck_scratch killed
pgid=
cleanup() {
  [ -n "$pgid" ] && kill -KILL -- "-$pgid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The first run: the same deck without the restart, from the bare-nucleus guess. Same job name, so
# that the second run finds the dictionary file under its own name in the same scratch directory.
mkdir first whole
sed -e 's/ IREST=1//' -e 's/GUESS=MOSAVED/GUESS=HCORE/' "$decks/$job.inp" >"first/$job.inp"
if grep -q 'IREST\|MOSAVED' "first/$job.inp"; then
  echo "could not make the first deck from $decks/$job.inp"; exit 2
fi

# Iteration lines of the SCF table: ITER, extrapolation count, DEM count, total energy, ...
iterline='^ {1,3}[0-9]{1,3} {1,2}[0-9]{1,2} {1,2}[0-9]{1,2} +-[0-9]+\.[0-9]{10} '
KORVID_SCRATCH=$work/scr setsid strace -f -qq -o /dev/null -e trace=pwrite64 \
  -e inject=pwrite64:delay_exit=40000 "$root/korvid-run" "first/$job.inp" 1 >killed.txt 2>killed.err &
pgid=$!
# The kill comes once six iterations are printed: the orbitals of iteration 6 are on disk by then,
# and the SCF needs more than twenty.
seen=0
for _ in $(seq 1200); do
  seen=$(grep -cE "$iterline" killed.txt)
  [ "$seen" -ge 6 ] && break
  kill -0 "$pgid" 2>/dev/null || break
  sleep 0.05
done
if [ "$seen" -lt 6 ]; then
  echo "the first run did not reach iteration 6 (it printed $seen iteration lines)"
  cat killed.txt killed.err; exit 1
fi
kill -KILL -- "-$pgid"
wait "$pgid" 2>/dev/null
pgid=
if grep -q 'DENSITY CONVERGED\|FINAL RHF ENERGY' killed.txt; then
  echo "the first run finished its SCF before it was killed: no mid-SCF state to restart from"
  cat killed.txt; exit 1
fi
last=$(grep -E "$iterline" killed.txt | tail -n 1 | awk '{print $1}')
echo "first run killed after iteration $last ($SECONDS s)"
if [ ! -s "scr/$job.F10" ]; then
  echo "the killed run left no dictionary file"; ls -l scr; exit 1
fi

# The uninterrupted run, for the energy the restart must reach.
(cd whole && KORVID_SCRATCH=$work/whole/scr "$root/korvid-run" "../first/$job.inp" 1 >output.txt 2>&1)
whole=$(grep 'FINAL RHF ENERGY IS' whole/output.txt | awk '{print $5}')
if [ -z "$whole" ]; then
  echo "the uninterrupted run printed no final energy"; cat whole/output.txt; exit 1
fi

# The restart from the killed run's scratch directory.
KORVID_SCRATCH=$work/scr "$root/korvid-run" "$decks/$job.inp" 1 >output.txt 2>stderr.txt
status=$?
"$checker" "$decks/$job.expect" output.txt "$job.dat" "$status"
rc=$?
if [ $rc -ne 0 ]; then
  cat output.txt stderr.txt; exit $rc
fi
final=$(grep 'FINAL RHF ENERGY IS' output.txt | awk '{print $5}')
first=$(grep -E "$iterline" output.txt | head -n 1 | awk '{print $4}')
echo "uninterrupted $whole, restarted $final, restart's first iteration $first"
# Same energy as the uninterrupted run; and the restart starts where the killed run stood, not
# from scratch (the bare-nucleus start is 7 hartree away, iteration 7 of the first run within 1e-3).
awk -v a="$whole" -v b="$final" -v f="$first" 'BEGIN {
  d = a - b; if (d < 0) d = -d
  g = f - b; if (g < 0) g = -g
  if (d > 1e-9) { print "restarted energy differs from the uninterrupted one by " d; exit 1 }
  if (g > 1e-2) { print "the restart did not start from the saved orbitals: first energy off by " g; exit 1 }
}'
