#!/usr/bin/env bash
# guess_moread.sh ROOT BUILD CHECKER FIRST SECOND [start|final [NPROC]]: runs deck FIRST, appends a
# $VEC group of its punch file to deck SECOND (the last group, the final orbitals; with "start" the
# starting orbitals that PUNMO punched, both spin sets with their header lines), runs SECOND on
# NPROC processes (1) and checks it against SECOND.expect (SECOND.npNPROC.expect where there is one).
set -uo pipefail
root=$1 build=$2 checker=$3 first=$4 second=$5 mode=${6:-final} nproc=${7:-1}
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch moread
"$root/korvid-run" "$decks/$first.inp" 1 >first.txt 2>&1
if [ ! -s "$first.dat" ]; then
  echo "the first run left no punch file"; cat first.txt; exit 1
fi
cp "$decks/$second.inp" "$second.inp"
case $mode in
  start)  # the starting orbitals of both spin sets, with their header lines, up to the end card
    awk '/^STARTING ORBITALS FROM GUESS=/ && !on {on=1; next} on && /^ *\$END/ {print " $END"; exit} on' \
      "$first.dat" >>"$second.inp" ;;
  *)        # the final orbitals: the last $VEC group of the punch
    awk '/^ \$VEC/ {buf=""; on=1} on {buf=buf $0 "\n"} /^ \$END/ && on {on=0; last=buf} END {printf "%s", last}' \
      "$first.dat" >>"$second.inp" ;;
esac
"$root/korvid-run" "$second.inp" "$nproc" >output.txt 2>stderr.txt
status=$?
expect=$decks/$second.expect
[ "$nproc" -gt 1 ] && [ -f "$decks/$second.np$nproc.expect" ] && expect=$decks/$second.np$nproc.expect
"$checker" "$expect" output.txt "$second.dat" "$status"
rc=$?
[ $rc -ne 0 ] && { cat output.txt; cat stderr.txt; }
exit $rc
