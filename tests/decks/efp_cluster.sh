#!/usr/bin/env bash
# efp_cluster.sh ROOT BUILD: fragments alone (COORD=FRAGONLY). tests/decks/efp_cluster.py writes
# the decks (the seven electrostatic families, the same potential in a turned frame, the SCREEN1
# to SCREEN5 models, switching and cut-offs, the induced dipoles of polarisable fragments, the
# dispersion of dynamic polarisabilities, the fitted repulsion of two built-in waters, the pair
# terms of the same fragments beside a QM water, FRAGTYP=MP2 with its two polarisation passes and
# fitted C6/C8 dispersion) and recomputes their tables; the waters run
# again on 2 and 4 processes and must print the same table, the QM run on 2 the same energies.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch efpcluster
fail=0
py="python3 $root/tests/decks/efp_cluster.py"
names=$($py decks) || exit 2
cp water2.inp water2_np2.inp
cp water2.inp water2_np4.inp
cp qm_pairs.inp qm_pairs_np2.inp
run() {
  local np=1
  case $1 in *_np2) np=2 ;; *_np4) np=4 ;; esac
  deck_run "$1" $np "NaN" "ERROR|NOT AVAILABLE|STOP|DIPIT" "did not run"
}
runs $names water2_np2 water2_np4 qm_pairs_np2
[ $fail = 0 ] || exit 1
$py check . || fail=1
table() { sed -n '/FRAGMENT-FRAGMENT INTERACTION ENERGIES/,/FINAL EFP ENERGY/p' "$1"; }
for n in water2_np2 water2_np4; do
  if ! diff <(table water2.out) <(table $n.out) >/dev/null || [ -z "$(table $n.out)" ]; then
    echo "FAIL: $n prints another energy table than one process"
    diff <(table water2.out) <(table $n.out) | head -10
    fail=1
  else
    echo "ok   $n: the same energy table as one process"
  fi
done
qm() { grep -E "^ +-- |FINAL RHF ENERGY IS" "$1"; }
if ! diff <(qm qm_pairs.out) <(qm qm_pairs_np2.out) >/dev/null || [ -z "$(qm qm_pairs_np2.out)" ]; then
  echo "FAIL: qm_pairs_np2 prints other energies than one process"
  diff <(qm qm_pairs.out) <(qm qm_pairs_np2.out) | head -10
  fail=1
else
  echo "ok   qm_pairs_np2: the same energies as one process"
fi
exit $fail
