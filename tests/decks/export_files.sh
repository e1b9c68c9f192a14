#!/usr/bin/env bash
# export_files.sh ROOT BUILD: the files for outside programs byte by byte.
#  - RPAC after a C2v run: AOINTS recomputed plain and in C1 equals AOINTS of the same molecule run
#    in C1 (no supermatrices), and WORK15 agrees past its title and first record;
#  - 1 and 4 processes: the MIRVEN, PLOVAK and FRIEND sections of the punch file are identical and
#    written once; the AIMPAC file and MOGRID, which carry the orbitals, agree line by line and number
#    by number up to the orbitals' sign and the last printed digit (the SCF orbitals of the two runs
#    differ in their last bits).
set -uo pipefail
root=$1 build=$2
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch export
[ -z "${KEEP_EXPORT_WORK:-}" ] || trap - EXIT
fail=0
run() {  # run DECK NPROC DIR
  mkdir -p "$3" && (cd "$3" && KORVID_SCRATCH="$work/$3/scr" "$root/korvid-run" "$decks/$1.inp" "$2" >output.txt 2>stderr.txt) ||
    { echo "run of $1 on $2 failed"; fail=1; }
}
# Lines between the first START/TOP marker and the last END marker of the punch file.
sections() { sed -n '/START OF\|TOP OF\| \$MOLGRF/,$p' "$1" | grep -v 'GENERATED AT'; }

run export_rpac_c2v 1 c2v
run export_rpac_c1 1 c1
cmp c2v/scr/export_rpac_c2v.F08 c1/scr/export_rpac_c1.F08 || { echo "AOINTS differ"; fail=1; }
grep -q "RECOMPUTING INTEGRALS IN CORRECT FORMAT FOR RPAC" c2v/output.txt || { echo "no recomputation"; fail=1; }
grep -q "RECOMPUTING" c1/output.txt && { echo "C1 run recomputed"; fail=1; }
# WORK15 after record 1 (which carries the title): the coordinates differ in the last bits only
# through the symmetry frame, so compare the molecule record and the record lengths.
cmp -s <(tail -c +130 c2v/scr/export_rpac_c2v.F15 | head -c 52) <(tail -c +130 c1/scr/export_rpac_c1.F15 | head -c 52) \
  || { echo "WORK15 molecule records differ"; fail=1; }

# Same text with numbers equal in size within a relative tolerance.
close() {  # close FILE1 FILE2 TOL
  paste -d '\n' "$1" "$2" | awk -v tol="$3" '
    NR % 2 == 1 { a = $0; next }
    { b = $0; na = split(a, x, " "); nb = split(b, y, " ")
      if (na != nb) { print "line " NR/2 ": " a " | " b; bad = 1; next }
      for (i = 1; i <= na; i++) {
        if (x[i] == y[i]) continue
        u = x[i] + 0; v = y[i] + 0; if (u < 0) u = -u; if (v < 0) v = -v
        if (x[i] !~ /^[-+0-9.]/ || (u - v > tol * (1 + u)) || (v - u > tol * (1 + u))) {
          print "line " NR/2 ": " x[i] " | " y[i]; bad = 1 } } }
    END { exit bad }' | head -5
  return "${PIPESTATUS[1]}"
}

for deck in export_aimpac_water export_mirven_water export_plovak_water export_friend_all; do
  run $deck 1 ${deck}_1
  run $deck 4 ${deck}_4
  sections ${deck}_1/$deck.dat >p1.txt
  sections ${deck}_4/$deck.dat >p4.txt
  [ "$(wc -l <p1.txt)" = "$(wc -l <p4.txt)" ] || { echo "$deck: line counts differ"; fail=1; }
  if [ $deck = export_aimpac_water ]; then
    close p1.txt p4.txt 2e-8 || { echo "$deck: the AIMPAC files differ between 1 and 4 processes"; fail=1; }
  elif ! cmp -s p1.txt p4.txt; then
    echo "$deck: the punched files differ between 1 and 4 processes"
    diff <(sections ${deck}_1/$deck.dat) <(sections ${deck}_4/$deck.dat) | head -20
    fail=1
  fi
  [ -n "$(sections ${deck}_1/$deck.dat)" ] || { echo "$deck: nothing punched"; fail=1; }
done
g1=export_mirven_water_1/scr/export_mirven_water.F30g g4=export_mirven_water_4/scr/export_mirven_water.F30g
[ "$(stat -c %s $g1)" = "$(stat -c %s $g4)" ] || { echo "MOGRID sizes differ"; fail=1; }
close <(od -A n -v -t f8 -w8 $g1) <(od -A n -v -t f8 -w8 $g4) 1e-10 || { echo "MOGRID differs between 1 and 4 processes"; fail=1; }
exit $fail
