#!/usr/bin/env bash
# efp_ewald_md.sh ROOT BUILD: dynamics of eight H2ORHF waters in a box of 9 angstrom (the example
# water_box_md, 40 steps of 0.1 fs) with Ewald sums: charges alone (LEVEL=1), and charge to
# charge-quadrupole with the induced dipoles in Ewald fields and the surface term (LEVEL=3,
# EWLDPL, TNFOIL false). The forces are the energy's gradient, screening and switching included,
# so the total energy keeps within 5e-5 kcal/mol (the same run without Ewald sums drifts by
# 8e-6; a pair term that jumps where a pair leaves the switching range moves it by 2e-3).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch efpewaldmd
fail=0
make() {
  awk -v ew="$2" '/\$CONTRL/ {print; print " $EWALD IFEWLD=.TRUE. KMAX=16 BETA=1.2 " ew " $END"; next} 1' \
    "$root/examples/water_box_md.inp" | sed 's/NSTEPS=200/NSTEPS=40/; s/JEVERY=20/JEVERY=8/' >"$1.inp"
}
make level1 "LEVEL=1"
make level3 "LEVEL=3 EWLDPL=.TRUE. TNFOIL=.FALSE."
run() { deck_run "$1" 1 "NaN" "ERROR|NOT AVAILABLE|STOP" "did not run"; }
runs level1 level3
[ $fail = 0 ] || exit 1
for d in level1 level3; do
  # The last column of each total-energy line: its change since the first.
  worst=$(awk '/TOT  ENERGY/ {d = $NF < 0 ? -$NF : $NF; if (d > m) m = d; n++} END {if (n < 5) print "none"; else print m}' $d.out)
  if [ "$worst" = none ] || awk -v w="$worst" 'BEGIN {exit !(w > 5e-5)}'; then
    echo "FAIL: $d: total energy moved by $worst kcal/mol"
    fail=1
  else
    echo "ok   $d: total energy within $worst kcal/mol over 40 steps"
  fi
done
exit $fail
