#!/usr/bin/env bash
# hess_timlim_restart.sh ROOT BUILD CHECKER: runs hess_water_timlim, a semi-numerical Hessian, once
# without a time limit, then with a limit of about half that run's CPU time (the reference point
# takes about a sixth of it), which stops it among its displaced points, and checks that stop and
# the points it left in IRCDATA; then runs the deck without the limit with those entries as its
# $VIB group (the restart must read them back and compute only the missing points): it gives the
# frequencies of the uninterrupted run. The limit follows the machine's speed, since a fixed one
# let a fast machine finish the whole Hessian inside it.
set -uo pipefail
root=$1 build=$2 checker=$3
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch hess-timlim
grep -v '\$SYSTEM' "$decks/hess_water_timlim.inp" >whole.inp
KORVID_SCRATCH=$work/scr3 "$root/korvid-run" whole.inp 1 >whole.txt 2>&1 || { echo "the uninterrupted run failed"; tail -30 whole.txt; exit 1; }
# The master's CPU seconds from the closing table ("0: user + system = total").
cpu=$(awk '/^ *0: [0-9.]+ \+ [0-9.]+ = [0-9.]+$/ {t = $NF} END {print t + 0}' whole.txt)
timlim=$(awk -v t="$cpu" 'BEGIN {printf "%.5f", 0.45 * t / 60}')
if ! awk -v t="$cpu" 'BEGIN {exit !(t > 0)}'; then echo "no CPU time in the uninterrupted run's output"; exit 1; fi
sed "s/TIMLIM=[0-9.]*/TIMLIM=$timlim/" "$decks/hess_water_timlim.inp" >first.inp
grep -q "TIMLIM=$timlim" first.inp || { echo "the deck has no TIMLIM to set"; exit 1; }
KORVID_SCRATCH=$work/scr1 "$root/korvid-run" first.inp 1 >first.txt 2>&1
status=$?
# The stop comes from the check between points, or, when a point runs past the limit, from the
# time check that ends its one-electron or two-electron gradient; either way the run stops.
if [ $status -eq 0 ] || grep -q 'END OF NUMERICAL HESSIAN CALCULATION' first.txt ||
   ! grep -q -e '\*\*\* INTERNAL TIME LIMIT REACHED \*\*\*\*' -e 'JOB HAS EXHAUSTED ITS CPU ALLOTMENT' first.txt; then
  echo "the first run was not stopped by its time limit among the displaced points"; tail -30 first.txt; exit 1
fi
if grep -q 'INTERNAL TIME LIMIT REACHED' first.txt &&
   ! grep -q 'THIS RUN MUST BE RESTARTED WITH A \$VIB GROUP.' first.txt; then
  echo "the time-limit message is incomplete"; tail -30 first.txt; exit 1
fi
irc=scr1/first.irc
n=$(grep -c 'IVIB=' "$irc")
if [ "$n" -lt 2 ] || [ "$n" -ge 19 ]; then echo "the stopped run left $n of 19 entries"; exit 1; fi
{ grep -v '\$SYSTEM' first.inp; sed -n '/^ \$VIB/,$p' "$irc"; printf ' $END\n'; } >hess_timlim_restart.inp
KORVID_SCRATCH=$work/scr2 "$root/korvid-run" hess_timlim_restart.inp 1 >output.txt 2>stderr.txt
status=$?
"$checker" "$decks/hess_timlim_restart.expect" output.txt hess_timlim_restart.dat "$status"
rc=$?
read_back=$(grep -c '^ IVIB=' output.txt)
if [ $rc -eq 0 ] && [ "$read_back" -ne "$n" ]; then echo "the restart read $read_back entries, $n were given"; rc=1; fi
if [ $rc -eq 0 ]; then
  freqs() { awk -F'FREQUENCY=' '/^MODE +[789] +FREQUENCY=/ {print $2 + 0}' "$1"; }
  if ! paste <(freqs whole.dat) <(freqs hess_timlim_restart.dat) |
       awk '{n++; d = $1 - $2; if (d < 0) d = -d; if (d > 0.01) bad = 1} END {exit bad || n != 3}'; then
    echo "frequencies differ:"; paste <(freqs whole.dat) <(freqs hess_timlim_restart.dat); rc=1
  fi
fi
[ $rc -ne 0 ] && { tail -40 output.txt; cat stderr.txt; }
exit $rc
