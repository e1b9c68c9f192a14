#!/usr/bin/env bash
# input_guide.sh ROOT BUILD: runs every deck written in docs/input-guide.md, in the order written,
# as a reader would: each block opened by a line "```deck name=NAME [np=N] [vec=OTHER]" is saved
# as NAME.inp (with vec=, the $VEC group of OTHER's punch file appended, as the guide tells the
# reader to do, under the group name vecgroup= when one is given, e.g. VEC1) and run through
# korvid-run on N processes (default 1). A deck with job=JOB runs under that job name (copied to
# JOB.inp; its output kept as NAME.out, its punch file as NAME.dat), and with scratch=DIR in a kept
# scratch directory of that name, shared by the decks that name it: the steps of one chain. With
# copy=OTHER:EXT:TO (both decks with a scratch=), file EXT of deck OTHER's kept scratch (its run
# name, extension EXT) is copied before the run into this deck's scratch under this deck's run
# name and extension TO, as the guide tells the reader to copy it by hand. With efp=OTHER, the
# fragment potential that deck OTHER's RUNTYP=MAKEFP run wrote to OTHER.efp (its group, from the
# card opening it to its $END) is appended, as the guide tells the reader to copy it.
# MCPPATH names the tree's model-core-potential files, as the guide tells the reader to set it.
# Each run must end normally, with status 0, no card longer than 80 columns, no warning of the
# input checks and nothing on standard error but the progress notes of RUNTYP=TDHFX; and the
# guide must hold decks at all.
# What the guide shows a run printing is checked too: a block opened by "```output name=NAME"
# holds lines that the run of deck NAME (written above it) must print, each a whole output line
# once leading and trailing blanks are trimmed from both. Every deck must have such a block, so
# a figure the guide quotes cannot drift from what korvid prints.
set -uo pipefail
root=$1 build=$2
guide=$root/docs/input-guide.md
. "$root/tests/decks/lib/deck.sh"
deck_scratch guide

# The decks, one file each, and their run lines; the quoted output lines, NAME.want per deck.
# An output block naming no deck written above it, or holding no line, is itself a fault.
awk '
  function fault(msg) { print "FAIL: guide line " NR ": " msg > "guide.faults"; }
  /^```deck / { name = ""; np = 1; vec = "-"; vg = "VEC"; job = "-"; scr = "-"; copy = ""; efp = "-";
                for (i = 2; i <= NF; i++) { split($i, kv, "=");
                  if (kv[1] == "name") name = kv[2]; else if (kv[1] == "np") np = kv[2];
                  else if (kv[1] == "vec") vec = kv[2]; else if (kv[1] == "vecgroup") vg = kv[2];
                  else if (kv[1] == "job") job = kv[2]; else if (kv[1] == "scratch") scr = kv[2];
                  else if (kv[1] == "copy") copy = kv[2]; else if (kv[1] == "efp") efp = kv[2];
                  else fault("an unknown word " $i " on a deck line"); }
                if (name == "" || name in deck) fault("a deck block without a name of its own");
                if (vec != "-" && !(vec in deck)) fault("deck " name " takes the orbitals of " vec ", not written above it");
                if (efp != "-" && !(efp in deck)) fault("deck " name " takes the fragment potential of " efp ", not written above it");
                run = (job == "-" ? name : job); from = "-"; to = "-";
                if (copy != "") {
                  if (split(copy, cp, ":") != 3 || cp[2] == "" || cp[3] == "")
                    fault("deck " name ": copy= takes OTHER:EXT:TO, not " copy);
                  else if (!(cp[1] in deck)) fault("deck " name " copies a file of " cp[1] ", not written above it");
                  else if (scratch[cp[1]] == "-") fault("deck " name " copies a file of " cp[1] ", which keeps no scratch");
                  else if (scr == "-") fault("deck " name " copies a file into a scratch it does not keep");
                  else { from = scratch[cp[1]] ".scratch/" runname[cp[1]] "." cp[2]; to = scr ".scratch/" run "." cp[3] }
                }
                deck[name] = 1; scratch[name] = scr; runname[name] = run;
                file = name ".inp"; printf "" > file; print name, np, vec, vg, job, scr, from, to, efp >> "decks.list"; next }
  /^```output / { name = "";
                  for (i = 2; i <= NF; i++) { split($i, kv, "="); if (kv[1] == "name") name = kv[2]; }
                  if (!(name in deck)) fault("an output block for " (name == "" ? "no deck" : "deck " name) " not written above it");
                  want = name ".want"; shown = 0; next }
  /^```/ && file != "" { close(file); file = ""; next }
  /^```/ && want != "" { if (!shown) fault("an empty output block for deck " name);
                         close(want); want = ""; next }
  file != "" { print >> file }
  want != "" { line = $0; sub(/^[ \t]+/, "", line); sub(/[ \t]+$/, "", line);
               if (line != "") { print line >> want; shown = 1 } }
  END { if (file != "" || want != "") fault("a block not closed at the end of the guide") }
' "$guide"
fail=0
if [ -s guide.faults ]; then
  cat guide.faults
  fail=1
fi
if [ ! -s decks.list ] || [ "$(wc -l <decks.list)" -lt 3 ]; then
  echo "FAIL: no decks found in $guide"
  exit 1
fi

export MCPPATH=$root/mcp/data/mcppath
while read -r name np vec vg job scr from to efp; do
  why=""
  if [ "$from" != - ]; then
    if [ -f "$from" ]; then
      mkdir -p "$scr.scratch" && cp "$from" "$to"
    else
      why+="no file $from to copy; "
    fi
  fi
  if [ "$vec" != - ]; then
    if [ -f "$vec.dat" ] && grep -q '^ \$VEC *$' "$vec.dat"; then
      awk -v g="$vg" '/^ \$VEC *$/ { on = 1; print " $" g; next } on { print } on && /^ \$END/ { exit }' "$vec.dat" >>"$name.inp"
    else
      why="no \$VEC group in $vec.dat; "
    fi
  fi
  if [ "$efp" != - ]; then
    if [ -f "$efp.efp" ] && grep -q '^ \$[A-Z]' "$efp.efp"; then
      awk '/^ \$[A-Z]/ { on = 1 } on { print } on && /^ \$END/ { exit }' "$efp.efp" >>"$name.inp"
    else
      why+="no fragment potential in $efp.efp; "
    fi
  fi
  long=$(awk 'length > 80 { printf "%d ", NR }' "$name.inp")
  [ -n "$long" ] && why+="lines longer than 80 columns: $long; "
  run=$name
  if [ "$job" != - ]; then
    run=$job
    cp "$name.inp" "$job.inp"
  fi
  if [ "$scr" != - ]; then
    KORVID_SCRATCH=$PWD/$scr.scratch "$root/korvid-run" "$run.inp" "$np" >"$name.out" 2>"$name.err"
  else
    "$root/korvid-run" "$run.inp" "$np" >"$name.out" 2>"$name.err"
  fi
  status=$?
  [ "$job" != - ] && [ -f "$job.dat" ] && cp "$job.dat" "$name.dat"
  [ "$job" != - ] && [ -f "$job.efp" ] && cp "$job.efp" "$name.efp"
  [ $status -eq 0 ] || why+="status $status; "
  grep -q 'EXECUTION OF KORVID TERMINATED NORMALLY' "$name.out" || why+="no normal end; "
  # RUNTYP=TDHFX writes its progress notes there; anything else is a fault.
  grep -vE '^ *(TDXIO:|VEPX:PARAMS:|Compute Energy:(begin|end))' "$name.err" >"$name.err2"
  [ -s "$name.err2" ] && why+="standard error not empty; "
  grep -qE 'PAST COLUMN 80|IS NOT A GROUP THIS PROGRAM READS|THE INPUT HOLDS \$|IS GIVEN MORE THAN ONCE' "$name.out" && why+="the input checks warned; "
  # The lines the guide quotes, each of which must be a whole line of the output.
  missing=""
  if [ ! -s "$name.want" ]; then
    why+="no output block quotes what it prints; "
  elif [ ! -s "$name.out" ]; then
    why+="no output to hold the quoted lines; "
  else
    missing=$(awk 'FNR == NR { line = $0; sub(/^[ \t]+/, "", line); sub(/[ \t]+$/, "", line); got[line] = 1; next }
                   !($0 in got) { print "    not printed: " $0 }' "$name.out" "$name.want")
    [ -n "$missing" ] && why+="lines the guide quotes are not printed; "
  fi
  if [ -n "$why" ]; then
    echo "FAIL $name (np $np): $why"
    [ -n "$missing" ] && printf '%s\n' "$missing"
    cat "$name.err2"
    [ -z "$missing" ] && tail -20 "$name.out"
    fail=1
  else
    echo "ok   $name (np $np): $(wc -l <"$name.want") quoted lines printed"
  fi
done <decks.list
exit $fail
