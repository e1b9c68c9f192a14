#!/usr/bin/env bash
# hess_fullnum_restart.sh ROOT BUILD CHECKER: runs hess_water_fullnum_c2v, keeps the $VIB2 group it
# left in IRCDATA up to energy 20, and runs the same deck again with that group: the second run must
# take energies 1 to 20 from the group, compute 21 to 43 only, and give the same frequencies.
set -uo pipefail
root=$1 build=$2 checker=$3
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch fullnum
cp "$decks/hess_water_fullnum_c2v.inp" first.inp
KORVID_SCRATCH=$work/scr1 "$root/korvid-run" first.inp 1 >first.txt 2>&1 || { echo "first run failed"; tail -30 first.txt; exit 1; }
group=$(awk '/^ \$VIB2/ {on = 1; print; next} on && $1 + 0 <= 20 && $1 != "$END" {print}' scr1/first.irc)
if [ -z "$group" ]; then echo "the first run left no \$VIB2 group in IRCDATA"; exit 1; fi
{ cat first.inp; printf '%s\n $END\n' "$group"; } >hess_fullnum_restart.inp
KORVID_SCRATCH=$work/scr2 "$root/korvid-run" hess_fullnum_restart.inp 1 >output.txt 2>stderr.txt
status=$?
"$checker" "$decks/hess_fullnum_restart.expect" output.txt hess_fullnum_restart.dat "$status"
rc=$?
# The vibrational frequencies of both runs (modes 7 to 9) within 0.01 cm-1: the group's energies
# carry ten decimals.
if [ $rc -eq 0 ]; then
  freqs() { awk -F'FREQUENCY=' '/^MODE +[789] +FREQUENCY=/ {print $2 + 0}' "$1"; }
  if ! paste <(freqs first.dat) <(freqs hess_fullnum_restart.dat) |
       awk '{n++; d = $1 - $2; if (d < 0) d = -d; if (d > 0.01) bad = 1} END {exit bad || n != 3}'; then
    echo "frequencies differ:"; paste <(freqs first.dat) <(freqs hess_fullnum_restart.dat); rc=1
  fi
fi
[ $rc -ne 0 ] && { tail -40 output.txt; cat stderr.txt; }
exit $rc
