#!/usr/bin/env bash
# soc_hso2_files.sh ROOT BUILD CHECKER: the two-electron spin-orbit integral files of OPERAT=HSO2
# over one scratch directory, on the C2+ 3P deck soc_c2plus_3p_hso2, run after run:
#   check   EXETYP=CHECK prints the memory plan and the empty summary, no pair work, and leaves
#           no file that a later run could take for kept integrals;
#   first   computes the files (no disk line) and gives the levels of soc_c2plus_3p_hso2;
#   again   reads the kept files ("2E INTEGRALS WILL BE READ FROM THE DISK"), the same levels;
#   onecnt1 ONECNT=1 does not take the files of every centre (the option is reported) and, one
#           atom holding one centre only, gives the same levels; ONECNT=2 likewise.
set -uo pipefail
root=$1 build=$2 checker=$3
. "$root/tests/decks/lib/deck.sh"
deck_scratch sofiles
export KORVID_SCRATCH=$work/scr
deck=$root/tests/decks/soc_c2plus_3p_hso2.inp
levels='prefix     1            0.0000
prefix     2           13.3663
prefix     5           40.0990
prefix     9           40.0990'
# name | $CONTRL addition | $TRANST addition | expect lines
cases=(
"check|EXETYP=CHECK||contains WORDS OF MEMORY ARE REQUESTED FOR 3 PASS(ES)
line  >>> DIMENSION OF HSO MATRIX =       9
line  CI ENERGY LEVELS IN CM-1 AND CI ABSOLUTE LEVELS IN A.U.
absent 4-INDEX TRANSFORMATION
absent SAVING 2E INTEGRALS
absent READ FROM THE DISK"
"first|||line          SAVING 2E INTEGRALS:        16(LX),        16(LY),        16(LZ)
line  READ         16 LZ INTEGRALS
absent READ FROM THE DISK
$levels"
"again|||line  2E INTEGRALS WILL BE READ FROM THE DISK
absent SAVING 2E INTEGRALS
line  READ         16 LZ INTEGRALS
$levels"
"onecnt1||ONECNT=1|count 3  DIFFERENT ONE-CENTRE APPROXIMATION:           1           0
line             ONE-CENTER 1E AND ONE-CENTER 2E
absent READ FROM THE DISK
$levels"
"onecnt2||ONECNT=2|count 3  DIFFERENT ONE-CENTRE APPROXIMATION:           2           1
line                ALL 1E AND ONE-CENTER 2E
absent READ FROM THE DISK
$levels"
)
failed=0
for row in "${cases[@]}"; do
  IFS='|' read -r -d '' name contrl transt expected <<<"$row"
  sed -e "s/RUNTYP=TRANSITN/RUNTYP=TRANSITN${contrl:+\\n $contrl}/" \
      -e "s/OPERAT=HSO2/OPERAT=HSO2${transt:+\\n $transt}/" "$deck" >"$name.inp"
  # "contains TEXT" lines are checked here (the numbers before TEXT vary), the rest by the checker.
  { echo "status 0"; printf '%s\n' "$expected" | grep -v '^contains '; } >"$name.expect"
  # Every run under the same job name, so that the kept files are found.
  cp "$name.inp" job.inp
  "$root/korvid-run" job.inp 1 >"$name.out" 2>"$name.err"
  rc=$?
  if ! "$checker" "$name.expect" "$name.out" job.dat "$rc"; then
    echo "case $name failed"; cat "$name.out"; failed=1
  fi
  while IFS= read -r want; do
    grep -qF -- "$want" "$name.out" || { echo "case $name: no line holds [$want]"; failed=1; }
  done < <(printf '%s\n' "$expected" | sed -n 's/^contains //p')
done
exit $failed
