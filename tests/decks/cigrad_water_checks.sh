#!/usr/bin/env bash
# cigrad_water_checks.sh ROOT BUILD CHECKER: the CISD gradient of cigrad_water_cisd_c1 (C1 input,
# checked against psi4 by its own expect file) from other roads. Its components summed over the
# atoms vanish (1e-9); the AO two-particle density sorted out of memory ($TRFDM2 NOMEM=1: the
# in-memory transformation with the bin sort; NOMEM=2: the transformation in strips as well) gives
# the same gradient to 1e-10; four processes (GRDTST=.TRUE. past the input's refusal of parallel
# GUGA CI gradients) give it to 1e-9, and so they do for the frozen-core deck
# cigrad_water_cisd_fc; EXETYP=CHECK runs through every step of the gradient and punches a zero
# gradient.
set -uo pipefail
root=$1 build=$2 checker=$3
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch cigrad
failed=0
base=cigrad_water_cisd_c1
"$root/korvid-run" "$decks/$base.inp" 1 >"$base.out" 2>&1
status=$?
if ! "$checker" "$decks/$base.expect" "$base.out" "$base.dat" "$status"; then
  echo "---- $base ----"; cat "$base.out"; exit 1
fi
# The nine components of the punched gradient, one a line.
grad() { awk '/^ \$GRAD/ {on = 1; getline; next} on && /^ \$END/ {exit} on {print $3; print $4; print $5}' "$1"; }
# Sum of each direction over the atoms.
sums=$(grad "$base.dat" | awk '{s[(NR - 1) % 3] += $1} END {for (k = 0; k < 3; ++k) print s[k]}')
if [ -z "$sums" ] || ! echo "$sums" | awk '{if ($1 < -1e-9 || $1 > 1e-9) bad = 1} END {exit bad}'; then
  echo "gradient components do not sum to zero over the atoms: $sums"; failed=1
fi
same() {  # same RUN TOL: the gradient of RUN against the base run
  local d
  d=$(paste <(grad "$base.dat") <(grad "$1.dat") | awk '{d = $1 - $2; if (d < 0) d = -d; if (d > m) m = d; n++} END {if (n != 9) print "missing"; else printf "%.3e\n", m}')
  if [ "$d" = missing ] || ! awk -v d="$d" -v t="$2" 'BEGIN {exit !(d <= t)}'; then
    echo "$1: the gradient differs from $base by $d (tolerance $2)"; failed=1
  fi
}
variant() {  # variant NAME NPROC SED-SCRIPT: a deck made from the base deck, run
  sed "$3" "$decks/$base.inp" >"$1.inp"
  "$root/korvid-run" "$1.inp" "$2" >"$1.out" 2>&1
  local s=$?
  if [ $s -ne 0 ]; then echo "---- $1 ended with status $s ----"; tail -40 "$1.out"; failed=1; return 1; fi
}
for nomem in 1 2; do
  if variant sort$nomem 1 "s/^ \$SYSTEM/ \$TRFDM2 NOMEM=$nomem \$END\n \$SYSTEM/"; then
    if ! grep -q "NOMEM =           $nomem" sort$nomem.out || grep -q "CHOOSING IN MEMORY TRANSFORM AND IN MEMORY SORT" sort$nomem.out; then
      echo "sort$nomem: the back-transformation did not take the out-of-memory sort"; failed=1
    fi
    same sort$nomem 1e-10
  fi
done
if variant par4 4 "s/RUNTYP=GRADIENT/RUNTYP=GRADIENT\n  GRDTST=.TRUE./"; then
  same par4 1e-9
fi
# The frozen-core deck (C2v) on one and on four processes: the core-active multipliers are known
# to every process, their terms must enter the gradient once.
fc=cigrad_water_cisd_fc
sed "s/RUNTYP=GRADIENT/RUNTYP=GRADIENT\n  GRDTST=.TRUE./" "$decks/$fc.inp" >fc.inp
for np in 1 4; do
  cp fc.inp fc$np.inp
  "$root/korvid-run" fc$np.inp $np >fc$np.out 2>&1 || { echo "fc$np: the run failed"; tail -30 fc$np.out; failed=1; }
done
d=$(paste <(grad fc1.dat) <(grad fc4.dat) | awk '{d = $1 - $2; if (d < 0) d = -d; if (d > m) m = d; n++} END {if (n != 9) print "missing"; else printf "%.3e\n", m}')
if [ "$d" = missing ] || ! awk -v d="$d" 'BEGIN {exit !(d <= 1e-9)}'; then
  echo "$fc: four processes differ from one by $d"; failed=1
fi
if variant check 1 "s/ICUT=11 \$END/ICUT=11\n  EXETYP=CHECK \$END/"; then
  for step in "-DM2- BACK TRANSFORMATION" "TWO ELECTRON INTEGRAL DERIVATIVE CONTRIBUTIONS" \
              "...... USING THE Z VECTOR METHOD ......" "USING THE RESPONSE (OR RELAXED) DENSITY"; do
    grep -qF -- "$step" check.out || { echo "check: no line [$step]"; failed=1; }
  done
  nonzero=$(grad check.dat | awk '$1 != 0 {n++} END {print n + 0}')
  [ "$(grad check.dat | wc -l)" -eq 9 ] && [ "$nonzero" -eq 0 ] || { echo "check: the punched gradient is not zero"; failed=1; }
fi
exit $failed
