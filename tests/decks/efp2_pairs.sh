#!/usr/bin/env bash
# efp2_pairs.sh ROOT BUILD: the second-model water (exchange repulsion, charge transfer, open
# shells, the QM-fragment exchange repulsion) against the psi4 recomputations of
# tests/decks/efp2_water_gen.py; the pairs again on 4 processes (and BALTYP=LOOP) must print the
# same table; a multiplicity below 1 stops with its message.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch efp2pairs
fail=0
py="python3 $root/tests/decks/efp2_pairs.py"
names=$($py decks) || exit 2
for n in xr ct dbl_pair; do cp $n.inp ${n}_np4.inp; done
sed 's/ \$CONTRL /&/; s/^ \$END$/&/' xr.inp | sed '1a\ $SYSTEM BALTYP=LOOP $END' > xr_loop_np4.inp
sed 's/MULTIPLICITY 2/MULTIPLICITY -1/' dbl_pair.inp > mult_bad.inp
# An occupied orbital energy above the acceptor's kinetic energy: the charge transfer stops.
sed '/^CANONFOK/{n;s/^ -20.565396749475/ 50.0/}' ct.inp > ct_bad.inp
run() {
  local np=1
  case $1 in *_np4) np=4 ;; esac
  deck_run "$1" $np "NaN" "ERROR|NOT AVAILABLE|STOP" "did not run"
}
runs $names xr_np4 ct_np4 dbl_pair_np4 xr_loop_np4
[ $fail = 0 ] || exit 1
$py check . || fail=1
table() { sed -n '/FRAGMENT-FRAGMENT INTERACTION ENERGIES/,/FINAL EFP ENERGY/p' "$1"; }
for n in xr ct dbl_pair xr_loop; do
  base=${n%_loop}
  if ! diff <(table $base.out) <(table ${n}_np4.out) >/dev/null || [ -z "$(table ${n}_np4.out)" ]; then
    echo "FAIL: ${n}_np4 prints another energy table than one process"
    fail=1
  else
    echo "ok   ${n}_np4: the same energy table as one process"
  fi
done
"$root/korvid-run" mult_bad.inp 1 >mult_bad.out 2>&1
rc=$?
if [ $rc -eq 0 ] || ! grep -q "FRAGMENT    1 (WATEFD) HAS SPIN MULTIPLICITY   -1: IT MUST BE 1 OR MORE." mult_bad.out; then
  echo "FAIL: a multiplicity of -1 did not stop with its message (status $rc)"
  grep -E "ERROR|MULTIPLICITY" mult_bad.out | head -3
  fail=1
else
  echo "ok   mult_bad: stops naming the fragment and its multiplicity"
fi
grep -q "^ 50.0" ct_bad.inp || { echo "FAIL: ct_bad.inp was not made"; fail=1; }
"$root/korvid-run" ct_bad.inp 1 >ct_bad.out 2>&1
rc=$?
if [ $rc -eq 0 ] || ! grep -q "CHARGE TRANSFER BETWEEN FRAGMENTS    1 AND    2: FROM OCCUPIED ORBITAL    1 OF FRAGMENT" ct_bad.out ||
   ! grep -q "THE DENOMINATOR IS NOT POSITIVE" ct_bad.out || grep -q "CHARGE TRANSFER ENRGY" ct_bad.out; then
  echo "FAIL: an occupied energy above the acceptor's kinetic energy did not stop naming the pair (status $rc)"
  grep -E "ERROR|DENOMINATOR|ENRGY" ct_bad.out | head -3
  fail=1
else
  echo "ok   ct_bad: stops naming the pair, no energy printed"
fi
exit $fail
