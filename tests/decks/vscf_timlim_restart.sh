#!/usr/bin/env bash
# vscf_timlim_restart.sh ROOT BUILD CHECKER: runs vscf_water_timlim, whose time limit stops it after
# some of its 216 points, checks that stop, and runs the same deck without the limit and with
# READV=.TRUE. on the $VIBSCF group the stopped run left in IRCDATA (no $END of its own): the second
# run computes the missing points only and prints the table of the uninterrupted run.
set -uo pipefail
root=$1 build=$2 checker=$3
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch vscf-timlim
cp "$decks/vscf_water_timlim.inp" first.inp
KORVID_SCRATCH=$work/scr1 "$root/korvid-run" first.inp 1 >first.txt 2>&1
"$checker" "$decks/vscf_water_timlim.expect" first.txt first.dat $? || { tail -30 first.txt; exit 1; }
irc=scr1/first.irc
n=$(grep -c '^MODE=' "$irc")
if [ "$n" -lt 1 ] || [ "$n" -ge 216 ] || grep -q '^ \$END' "$irc"; then
  echo "the stopped run left $n of 216 points (and must leave its group open)"; exit 1
fi
{ grep -v '\$SYSTEM' first.inp | sed 's/ \$VSCF NGRID=8 \$END/ $VSCF NGRID=8 READV=.TRUE. $END/'; cat "$irc"; printf ' $END\n'; } \
  >vscf_timlim_restart.inp
KORVID_SCRATCH=$work/scr2 "$root/korvid-run" vscf_timlim_restart.inp 1 >output.txt 2>stderr.txt
status=$?
"$checker" "$decks/vscf_timlim_restart.expect" output.txt vscf_timlim_restart.dat "$status"
rc=$?
computed=$(grep -c 'VSCF: ENERGY AND DIPOLE         FOR GRID POINT' output.txt)
if [ $rc -eq 0 ] && [ "$computed" -ne $((216 - n)) ]; then
  echo "the restart computed $computed points, $((216 - n)) were missing"; rc=1
fi
[ $rc -ne 0 ] && { tail -40 output.txt; cat stderr.txt; }
exit $rc
