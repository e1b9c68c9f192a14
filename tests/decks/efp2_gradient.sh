#!/usr/bin/env bash
# efp2_gradient.sh ROOT BUILD: the fragments-only gradient of second-model waters (exchange
# repulsion: closed shells, a doublet beside a closed shell, aug-cc-pVDZ LMOs with d shells, both
# switching functions, a periodic box) against central differences of the REPULSION ENERGY, and
# with the charge transfer and the multipoles (plain, both switching functions, a periodic box,
# aug-cc-pVDZ canonical orbitals with d shells) against differences of the FINAL EFP ENERGY
# (efp2_gradient.py);
# the pairs on 4 processes print the same gradient tables as on one; a pair whose charge-transfer
# denominator is not positive stops with its message and no gradient, as does a pool one word short
# of the pair tables of 32 waters or of the charge-transfer table of 64 (which run in exactly those
# pools); RUNTYP=OPTIMIZE of the
# closed-shell pair locates the equilibrium, on 4 processes through the same gradients (the punched
# forces and torques to 1e-10), with OPTTOL 1e-5 at a point where the energy differences vanish
# (below 2e-5), and in the periodic box through the same points, no coordinate moved into the box;
# a search stopped after one step (NSTEP=1, NPRT=-2) punches the centres, forces and torques of the
# point it computed (sum R x F + torque = 0, rotational invariance), not the moved centres;
# the switched gradients carry E grad w with opposite signs on the two fragments and no torque;
# RUNTYP=MD of the charge-transfer pair conserves the total energy to second order in the step.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch efp2grad
fail=0
py="python3 $root/tests/decks/efp2_gradient.py"
names=$($py decks) || exit 2
cp xr.inp xr_np4.inp
cp ct.inp ct_np4.inp
# NPRT=-2 punches each fragment's centre, force and torque (F16.10) at the located geometry.
sed 's/RUNTYP=GRADIENT/RUNTYP=OPTIMIZE/; 1a\ $STATPT NPRT=-2 $END' xr.inp > opt.inp
cp opt.inp opt_np4.inp
sed 's/RUNTYP=GRADIENT/RUNTYP=OPTIMIZE/; 1a\ $STATPT NPRT=-2 NSTEP=1 $END' xr.inp > opt_short.inp
sed 's/RUNTYP=GRADIENT/RUNTYP=OPTIMIZE/; 1a\ $STATPT OPTTOL=1.0E-05 $END' xr.inp > opt_tight.inp
sed 's/RUNTYP=GRADIENT/RUNTYP=OPTIMIZE/' box.inp > opt_box.inp
sed '/^CANONFOK/{n;s/^ -20.565396749475/ 50.0/}' ct.inp > ct_bad.inp
# The pool one word short of the exchange-repulsion gradient's pair tables (30 NFRG**2 words).
sed 's/MEMORY=30720 /MEMORY=30719 /' mem_fit.inp > mem_low.inp
# And of the charge-transfer table of 64 waters without the exchange repulsion (6 NFRG**2 words).
sed 's/MEMORY=24576 /MEMORY=24575 /' mem_ct_fit.inp > mem_ct_low.inp
run() {
  local np=1
  case $1 in *_np4) np=4 ;; esac
  deck_run "$1" $np "NaN" "ERROR|NOT AVAILABLE|STOP" "did not run"
}
runs $names xr_np4 ct_np4 opt opt_np4 opt_tight opt_box opt_short
[ $fail = 0 ] || exit 1
located=$($py located .) || { echo "FAIL: opt_tight located no point"; exit 1; }
runs $located
[ $fail = 0 ] || exit 1
$py check . || fail=1
table() { sed -n '/FRAGMENT GRADIENT INFORMATION/,/TOTAL FORCE ON ALL/p' "$1"; }
for n in xr ct; do
  if [ -z "$(table $n.out)" ] || ! diff <(table $n.out) <(table ${n}_np4.out) >/dev/null; then
    echo "FAIL: ${n}_np4 prints another gradient table than one process"
    fail=1
  else
    echo "ok   ${n}_np4: the same gradient table as one process"
  fi
done
if ! grep -q "EQUILIBRIUM GEOMETRY LOCATED" opt.out; then
  echo "FAIL: the optimisation of the two second-model waters did not locate the equilibrium"
  fail=1
else
  echo "ok   opt: EQUILIBRIUM GEOMETRY LOCATED, $(grep -c 'BEGINNING GEOMETRY SEARCH POINT' opt.out) points"
fi
# Every search point's gradient table, and the punched forces and torques to 1e-10, on 4 processes
# as on one.
steps() { sed -n '/TOTAL GRADIENT *TORQUES/,/MAXIMUM GRADIENT/p' "$1"; }
punched() { grep -E '^ +(EFCENT|FORCE|TORQ) ' "$1"; }
if [ "$(punched opt.dat | wc -l)" -ne 6 ] || [ -z "$(steps opt.out)" ]; then
  echo "FAIL: opt punched no forces and torques of the two fragments, or printed no gradient tables"
  fail=1
elif ! diff <(punched opt.dat) <(punched opt_np4.dat) >/dev/null || ! diff <(steps opt.out) <(steps opt_np4.out) >/dev/null; then
  echo "FAIL: opt_np4 searches with other gradients than one process"
  fail=1
else
  echo "ok   opt_np4: the same $(grep -c 'TOTAL GRADIENT' opt.out) gradient tables and punched forces and torques (F16.10) as one process"
fi
# The punch of the stopped search: one geometry with its own forces and torques, so the total
# torque about the origin, sum R x F + torque, vanishes to the punched digits (the moved centres
# missed it by 1e-6).
torque=$(python3 - opt_short.dat <<'PY'
import re, sys
rows = re.findall(r'^ +(EFCENT|FORCE|TORQ)\s+(\S+)\s+(\S+)\s+(\S+)', open(sys.argv[1]).read(), re.M)
tot = [0.0, 0.0, 0.0]
for k in range(0, len(rows), 3):
    r, f, t = [list(map(float, x[1:])) for x in rows[k:k + 3]]
    c = [r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]]
    tot = [a + b + d for a, b, d in zip(tot, c, t)]
print(len(rows), max(abs(x) for x in tot))
PY
)
if ! grep -q "THE GEOMETRY SEARCH IS NOT CONVERGED" opt_short.out || [ "${torque%% *}" != 6 ] ||
  ! python3 -c "import sys; sys.exit(0 if float('${torque#* }') < 2e-9 else 1)"; then
  echo "FAIL: opt_short (one step, not converged) punched centres that do not go with its forces and torques: $torque"
  fail=1
else
  echo "ok   opt_short: the unconverged search punches the computed point, total torque ${torque#* }"
fi
grep -q "^ 50.0" ct_bad.inp || { echo "FAIL: ct_bad.inp was not made"; fail=1; }
"$root/korvid-run" ct_bad.inp 1 >ct_bad.out 2>&1
rc=$?
if [ $rc -eq 0 ] || ! grep -q "THE DENOMINATOR IS NOT POSITIVE" ct_bad.out || grep -q "FRAGMENT GRADIENT INFORMATION" ct_bad.out; then
  echo "FAIL: a non-positive charge-transfer denominator did not stop the gradient (status $rc)"
  fail=1
else
  echo "ok   ct_bad: the gradient run stops at the denominator, no gradient printed"
fi
# pool NAME WORDS: NAME_fit runs in WORDS, its peak; NAME_low, one word less, stops with the pool's
# message before any gradient table.
pool() {
  local fit=$1_fit low=$1_low words=$2 rc
  if ! grep -q "FRAGMENT GRADIENT INFORMATION" $fit.out || ! grep -q "^ *$words  WORDS OF DYNAMIC MEMORY USED" $fit.out; then
    echo "FAIL: $fit: the gradient did not run in a pool of $words words, or used another peak"
    fail=1
  else
    echo "ok   $fit: the gradient runs in $words words, its peak"
  fi
  grep -q "MEMORY=$((words - 1)) " $low.inp || { echo "FAIL: $low.inp was not made"; fail=1; }
  "$root/korvid-run" $low.inp 1 >$low.out 2>&1
  rc=$?
  if [ $rc -eq 0 ] || ! grep -q "MEMORY REQUEST EXCEEDS AVAILABLE MEMORY" $low.out ||
    ! grep -qE "WORDS REQUIRED= +$words AVAILABLE= +$((words - 1))" $low.out || grep -q "FRAGMENT GRADIENT INFORMATION" $low.out; then
    echo "FAIL: $low: one word short did not stop the gradient with the pool's message before its table (status $rc)"
    fail=1
  else
    echo "ok   $low: one word short, the gradient stops with the pool's message ($words required), no gradient printed"
  fi
}
pool mem 30720
pool mem_ct 24576
exit $fail
