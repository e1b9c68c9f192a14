#!/usr/bin/env bash
# intc_water_schlegel_nstep.sh ROOT BUILD CHECKER: a Schlegel search (which works with forces)
# stopped after its second point; the $GRAD punched with the final results must equal, component
# by component, the $GRAD punched for that last point (a gradient, punched before the forces are
# formed), and must not be its negative.
set -uo pipefail
root=$1 build=$2 checker=$3
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch schnstep
"$root/korvid-run" "$decks/intc_water_schlegel_nstep.inp" 1 >output.txt 2>stderr.txt
status=$?
"$checker" "$decks/intc_water_schlegel_nstep.expect" output.txt intc_water_schlegel_nstep.dat "$status" || {
  cat output.txt stderr.txt; exit 1; }
# Block 2: the $GRAD of point 1; block 3: the final one.
awk '/^ \$GRAD/ {b++; n = 0; in_grad = 1; next}
     /^ \$END/ {in_grad = 0; next}
     in_grad && b >= 2 && NF == 5 && /E[-+]/ {n++; for (k = 3; k <= 5; k++) v[b, n, k] = $k; rows[b] = n}
     END {
       if (b != 3 || rows[2] != 3 || rows[3] != 3) { print "expected three $GRAD groups of three atoms, found", b; exit 1 }
       big = 0
       for (i = 1; i <= 3; i++) for (k = 3; k <= 5; k++) {
         d = v[2, i, k] - v[3, i, k]; if (d < 0) d = -d
         a = v[2, i, k]; if (a < 0) a = -a; if (a > big) big = a
         if (d > 1e-12) { print "final $GRAD atom", i, "component", k - 2, v[3, i, k], "differs from", v[2, i, k]; bad = 1 }
       }
       if (big < 1e-3) { print "the last point has no sizeable gradient to compare"; bad = 1 }
       exit bad
     }' intc_water_schlegel_nstep.dat
rc=$?
[ $rc -ne 0 ] && cat intc_water_schlegel_nstep.dat
exit $rc
