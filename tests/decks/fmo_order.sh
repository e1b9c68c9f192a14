#!/usr/bin/env bash
# fmo_order.sh ROOT BUILD: the processing order of MODPAR bit value 1 (STO-3G, bohr, $SCF
# CONV=1.0E-09; a neon atom, 5 functions, as fragment 1 beside two waters, 7 functions each).
# With the bit (MODPAR=13, the default) the monomers run heaviest first (the waters, then the
# neon) and so do the pairs (the water pair first); without it (MODPAR=12) both go by number. The
# order changes no total: E(1) and E(2) agree to 1e-9 in both orders, on 1 process and on 4
# processes in two groups that take the monomers and pairs from the shared counter or in turn.
# The embedding statistics: $FMOPRP NPRINT=0 (with $CONTRL NPRINT not -5) prints one "ESP lfg="
# line for every fragment whose field an n-mer takes (the two others for each monomer of every
# sweep, the third for each pair), the same lines on 1 and 2 processes (the counts are summed);
# the default NPRINT=1 prints none.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch fmoord
fail=0

deck() {  # deck MODPAR [GPXJ-WORDS] [FMOPRP-WORDS]
  if [ -n "${3:-}" ]; then echo " \$CONTRL RUNTYP=ENERGY UNITS=BOHR \$END"
  else echo " \$CONTRL RUNTYP=ENERGY UNITS=BOHR NPRINT=-5 \$END"; fi
  [ -n "${2:-}" ] && echo " \$GPXJ $2 \$END"
  echo " \$SCF CONV=1.0E-09 \$END"
  echo " \$BASIS GBASIS=STO NGAUSS=3 \$END"
  echo " \$FMOPRP MODPAR=$1 ${3:-} \$END"
  echo " \$FMO    NFRAG=3 INDAT(1)=1,2,2,2,3,3,3 \$END"
  echo " \$FMOXYZ"
  printf '%s\n' "NE 10 5.2 -2.6 -0.4" "O 8 0.0 0.0 0.0" "H 1 1.430 1.107 0.0" "H 1 -1.430 1.107 0.0" \
    "O 8 0.0 -5.45 0.3" "H 1 0.0 -3.62 0.15" "H 1 0.0 -5.95 2.05"
  echo " \$END"
  echo " \$DATA"; echo "order"; echo "C1"; printf 'H 1\nO 8\nNE 10\n'; echo " \$END"
}
run() {
  "$root/korvid-run" "$1.inp" "$2" >"$1.out" 2>"$1.err"
  local rc=$?
  if [ $rc -ne 0 ]; then echo "FAIL: $1 ended with status $rc"; tail -20 "$1.out"; fail=1; fi
}
efmo() { awk -v n="$2" 'index($0, "Euncorr(" n ")=") {sub(/.*=/, ""); print $1}' "$1.out" | tail -1; }
same() {
  if ! python3 -c "import sys; a, b, t = map(float, sys.argv[1:4]); sys.exit(0 if abs(a - b) <= t else 1)" \
       "${2:-nan}" "${3:-nan}" "$4" 2>/dev/null; then
    echo "FAIL: $1: $2 against $3 (tolerance $4)"; fail=1
  fi
}
# order NAME MONOMERS PAIRS: the fragments of the first sweep and the pairs as run must match the
# two patterns (extended; ties of the load may come in either order).
order() {
  local mons pairs
  mons=$(awk '/FMO iter/ {exit} /energy for monomer/ {sub(/,.*/, ""); print $NF}' "$1.out" | tr '\n' ' ')
  pairs=$(awk '/RHF      dimer/ {print $3 "-" $4}' "$1.out" | tr -d ',' | tr '\n' ' ')
  [[ "$mons" =~ ^$2$ ]] || { echo "FAIL: $1 runs the monomers as [$mons], not [$2]"; fail=1; }
  [[ "$pairs" =~ ^$3$ ]] || { echo "FAIL: $1 runs the pairs as [$pairs], not [$3]"; fail=1; }
}

deck 13 >load.inp
deck 12 >plain.inp
deck 13 "NGROUP=2" >load_groups.inp
deck 12 "NGROUP=2 BALTYP=LOOP" >plain_turns.inp
run load 1
run plain 1
run load_groups 4
run plain_turns 4
deck 13 "" "NPRINT=0" >stats.inp
cp stats.inp stats_np2.inp
run stats 1
run stats_np2 2
order load "(2 3|3 2) 1 " "3-2 (2-1 3-1|3-1 2-1) "
order plain "1 2 3 " "2-1 3-1 3-2 "
for d in plain load_groups plain_turns; do
  same "$d E(1)" "$(efmo $d 1)" "$(efmo load 1)" 1e-9
  same "$d E(2)" "$(efmo $d 2)" "$(efmo load 2)" 1e-9
done
sweeps=$(grep -c "FMO iter" stats.out)
n=$(grep -c "ESP lfg=" stats.out)
[ "$n" -eq $((sweeps * 6 + 3)) ] || { echo "FAIL: $n ESP lfg= lines for $sweeps sweeps and 3 pairs"; fail=1; }
diff <(grep "ESP lfg=" stats.out) <(grep "ESP lfg=" stats_np2.out) >/dev/null ||
  { echo "FAIL: the ESP lfg= lines differ on 2 processes"; fail=1; }
grep -q "ESP lfg=" load.out && { echo "FAIL: NPRINT=1 prints ESP lfg= lines"; fail=1; }
same "stats E(2)" "$(efmo stats 2)" "$(efmo load 2)" 1e-9
exit $fail
