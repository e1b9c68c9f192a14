#!/usr/bin/env bash
# input_guide.sh ROOT BUILD: runs every deck written in docs/input-guide.md, in the order written,
# as a reader would: each block opened by a line "```deck name=NAME [np=N] [vec=OTHER]" is saved
# as NAME.inp (with vec=, the $VEC group of OTHER's punch file appended, as the guide tells the
# reader to do) and run through korvid-run on N processes (default 1). Each run must end normally,
# with status 0, nothing on standard error, no warning of the input checks and no card longer than
# 80 columns; and the guide must hold decks at all.
set -uo pipefail
root=$1 build=$2
guide=$root/docs/input-guide.md
. "$root/tests/decks/lib/deck.sh"
deck_scratch guide

# The decks, one file each, and their run lines.
awk '
  /^```deck / { name = ""; np = 1; vec = "";
                for (i = 2; i <= NF; i++) { split($i, kv, "=");
                  if (kv[1] == "name") name = kv[2]; else if (kv[1] == "np") np = kv[2]; else if (kv[1] == "vec") vec = kv[2]; }
                file = name ".inp"; printf "" > file; print name, np, (vec == "" ? "-" : vec) >> "decks.list"; next }
  /^```/ && file != "" { close(file); file = ""; next }
  file != "" { print >> file }
' "$guide"
if [ ! -s decks.list ] || [ "$(wc -l <decks.list)" -lt 3 ]; then
  echo "FAIL: no decks found in $guide"
  exit 1
fi

fail=0
while read -r name np vec; do
  why=""
  if [ "$vec" != - ]; then
    if [ -f "$vec.dat" ] && grep -q '^ \$VEC' "$vec.dat"; then
      awk '/^ \$VEC/ { on = 1 } on { print } on && /^ \$END/ { exit }' "$vec.dat" >>"$name.inp"
    else
      why="no \$VEC group in $vec.dat; "
    fi
  fi
  long=$(awk 'length > 80 { printf "%d ", NR }' "$name.inp")
  [ -n "$long" ] && why+="lines longer than 80 columns: $long; "
  "$root/korvid-run" "$name.inp" "$np" >"$name.out" 2>"$name.err"
  status=$?
  [ $status -eq 0 ] || why+="status $status; "
  grep -q 'EXECUTION OF KORVID TERMINATED NORMALLY' "$name.out" || why+="no normal end; "
  [ -s "$name.err" ] && why+="standard error not empty; "
  grep -qE 'PAST COLUMN 80|IS NOT A GROUP THIS PROGRAM READS' "$name.out" && why+="the input checks warned; "
  if [ -n "$why" ]; then
    echo "FAIL $name (np $np): $why"
    cat "$name.err"
    tail -20 "$name.out"
    fail=1
  else
    echo "ok   $name (np $np)"
  fi
done <decks.list
exit $fail
