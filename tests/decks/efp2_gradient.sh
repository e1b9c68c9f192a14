#!/usr/bin/env bash
# efp2_gradient.sh ROOT BUILD: the fragments-only gradient of second-model waters (exchange
# repulsion: closed shells, a doublet beside a closed shell, both switching functions, a periodic
# box) against central differences of the REPULSION ENERGY (efp2_gradient.py); the closed-shell
# pair on 4 processes prints the same gradient table as on one.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch efp2grad
fail=0
py="python3 $root/tests/decks/efp2_gradient.py"
names=$($py decks) || exit 2
cp xr.inp xr_np4.inp
run() {
  local np=1
  case $1 in *_np4) np=4 ;; esac
  deck_run "$1" $np "NaN" "ERROR|NOT AVAILABLE|STOP" "did not run"
}
runs $names xr_np4
[ $fail = 0 ] || exit 1
$py check . || fail=1
table() { sed -n '/FRAGMENT GRADIENT INFORMATION/,/TOTAL FORCE ON ALL/p' "$1"; }
if [ -z "$(table xr.out)" ] || ! diff <(table xr.out) <(table xr_np4.out) >/dev/null; then
  echo "FAIL: xr_np4 prints another gradient table than one process"
  fail=1
else
  echo "ok   xr_np4: the same gradient table as one process"
fi
exit $fail
