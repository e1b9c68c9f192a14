#!/usr/bin/env bash
# gradextr_verdicts.sh ROOT BUILD: the turning points of gradextr_hcn_turning and the bifurcation
# of gradextr_water_bifurcation against their own paths (tests/decks/gradextr_verdicts.py), and
# both decks again from a start moved by 1e-6 bohr, which must give the same verdicts.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch gradextr_verdicts
fail=0
py="python3 $root/tests/decks/gradextr_verdicts.py"
for d in gradextr_hcn_turning gradextr_water_bifurcation; do
  cp "$root/tests/decks/$d.inp" . || exit 2
  $py moved "$d.inp" "${d}_moved.inp" || exit 2
done
run() { deck_run "$1" 1 "TERMINATED -ABNORMALLY-" "ERROR|ABORT" "did not run"; }
runs gradextr_hcn_turning gradextr_hcn_turning_moved gradextr_water_bifurcation gradextr_water_bifurcation_moved
$py check . || fail=1
exit $fail
