#!/usr/bin/env bash
# efp_gradient.sh ROOT BUILD: the gradient of a QM water beside one effective fragment
# (RHF/6-31G(d), POSITION=OPTIMIZE). tests/decks/efp_gradient.py writes the gradient decks (every
# multipole order with damping, and each order alone) and the energy decks of their central
# differences, and compares the QM-atom gradient, the fragment's TOTALS and TORQUE with them (also
# for fragments alone, of the first model and of FRAGTYP=MP2); then the energies about the located
# geometry of the fragments-alone search.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch efpgradient
fail=0
py="python3 $root/tests/decks/efp_gradient.py"
names=$($py decks) || exit 2
# The full potential and the clusters again on 2 processes, the first also with the shared task
# counter: the same printed gradient and fragment tables.
cp all.inp all_np2.inp
sed 's/^ \$CONTRL/ $SYSTEM BALTYP=NXTVAL $END\n $CONTRL/' all.inp >all_nxt_np2.inp
cp cluster.inp cluster_np2.inp
cp mp2.inp mp2_np2.inp
run() {
  local np=1
  case $1 in *_np2) np=2 ;; esac
  deck_run "$1" $np "NaN" "ERROR|NOT AVAILABLE|STOP" "did not run"
}
runs $names all_np2 all_nxt_np2 cluster_np2 mp2_np2
[ $fail = 0 ] || exit 1
$py check . || fail=1
# The fragments-alone search: energies about the fragment positions it prints as located.
located=$($py located .) || exit 2
[ -n "$located" ] || { echo "FAIL: opt_cluster located no geometry to difference"; exit 1; }
runs $located
[ $fail = 0 ] || exit 1
$py located_check . || fail=1
tables() { sed -n '/GRADIENT OF THE ENERGY/,/RMS GRADIENT/p;/FRAGMENT GRADIENT INFORMATION/,/FORCE  /p' "$1" | grep -v "TIME"; }
for pair in all:all_np2 all:all_nxt_np2 cluster:cluster_np2 mp2:mp2_np2; do
  a=${pair%%:*} b=${pair##*:}
  if [ -z "$(tables $b.out)" ] || ! diff <(tables $a.out) <(tables $b.out) >/dev/null; then
    echo "FAIL: $b prints other gradient tables than one process"
    diff <(tables $a.out) <(tables $b.out) | head -10
    fail=1
  else
    echo "ok   $b: the same gradient tables as one process"
  fi
done
exit $fail
