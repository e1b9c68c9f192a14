#!/usr/bin/env bash
# vscf_restart.sh ROOT BUILD CHECKER: runs vscf_water_restart, keeps the header and the first 100
# point records of the $VIBSCF group it left in IRCDATA, adds one record of a mode outside the run
# and one beyond the grid, and runs the deck again with READV=.TRUE.: the second run must read the
# 100 points back, skip the two foreign records, compute only the missing points, print the same
# result table and write the same set of records to its own IRCDATA.
set -uo pipefail
root=$1 build=$2 checker=$3
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch vscf
cp "$decks/vscf_water_restart.inp" first.inp
KORVID_SCRATCH=$work/scr1 "$root/korvid-run" first.inp 1 >first.txt 2>&1 || { echo "first run failed"; tail -30 first.txt; exit 1; }
irc=scr1/first.irc
[ -s "$irc" ] || { echo "the first run left no IRCDATA"; ls scr1; exit 1; }
{
  sed 's/ \$VSCF NGRID=8 \$END/ $VSCF NGRID=8 READV=.TRUE. $END/' first.inp
  head -n 302 "$irc"
  printf 'MODE=   5\n GRID=   3\n   DIAGV=        0.0010000000 DIPOLE=    0.00000000    0.00000000    0.00000000\n'
  printf 'MODE=   9\n GRID=  20\n   DIAGV=        0.0010000000 DIPOLE=    0.00000000    0.00000000    0.00000000\n'
  printf ' $END\n'
} >vscf_restart.inp
grep -q 'READV=.TRUE.' vscf_restart.inp || { echo "could not set READV"; exit 1; }
KORVID_SCRATCH=$work/scr2 "$root/korvid-run" vscf_restart.inp 1 >output.txt 2>stderr.txt
status=$?
"$checker" "$decks/vscf_restart.expect" output.txt vscf_restart.dat "$status"
rc=$?
if [ $rc -eq 0 ]; then
  table() { sed -n '/RESULTS OF VIBRATIONAL SCF/,/^ *$/p' "$1"; }
  if ! diff <(table first.txt) <(table output.txt) >/dev/null; then
    echo "result tables differ:"; diff <(table first.txt) <(table output.txt); rc=1
  fi
  # The same point records (as a set), each record of three lines joined into one; the restarted
  # points start from other orbitals, and a pair value is formed from the restart's ten-decimal
  # single-mode values, so values and dipoles agree to the SCF convergence (vscf_records.awk).
  records() { sed -n '3,$p' "$1" | grep -v '^ \$END' | paste -d'|' - - - | sort; }
  if [ "$(records "$irc" | cut -d'|' -f1,2)" != "$(records scr2/vscf_restart.irc | cut -d'|' -f1,2)" ] ||
     ! paste -d'#' <(records "$irc") <(records scr2/vscf_restart.irc) | awk -f "$decks/vscf_records.awk"; then
    echo "IRCDATA records differ:"; diff <(records "$irc") <(records scr2/vscf_restart.irc) | head; rc=1
  fi
  if ! diff <(sed -n 1,2p "$irc") <(sed -n 1,2p scr2/vscf_restart.irc) >/dev/null; then
    echo "IRCDATA headers differ"; rc=1
  fi
fi
[ $rc -ne 0 ] && { tail -40 output.txt; cat stderr.txt; }
exit $rc
