#!/usr/bin/env bash
# creom_mtrip_switch.sh ROOT BUILD: MTRIP=2 in a pool too small for its one-pass builder (XT3WT2N)
# but large enough for the two builders of MTRIP=4 (formaldehyde RHF/6-31G(d), CR-EOM, one state
# per representation). Two check runs give the words XT3WT2N and XT3WT2NNN need and the pool's own
# overhead; the MTRIP=2 run then gets a pool halfway between the two figures. It must print the
# switch lines ("THE AVAILABLE MEMORY=", "THE PROGRAM WILL TRY USING MTHTRIP=4 CODE INSTEAD"), run
# to its end, and print every correction and total line of an MTRIP=4 run with ample memory
# (the same code then runs: the lines agree to the last digit).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch mtrip
fail=0

deck() {  # deck NAME MTRIP EXETYP MEMORY
  cat >"$1.inp" <<DECK
 \$CONTRL SCFTYP=RHF CCTYP=CR-EOM RUNTYP=ENERGY EXETYP=$3 \$END
 \$SYSTEM MEMORY=$4 \$END
 \$BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 \$END
 \$EOMINP NSTATE(1)=1,1,1,1 MTRIP=$2 \$END
 \$DATA
FORMALDEHYDE CR-EOM, MTRIP=$2
CNV 2

C 6.0 0.0 0.0 0.0
O 8.0 0.0 0.0 1.2
H 1.0 0.0 0.94 -0.54
 \$END
DECK
}
run() {
  "$root/korvid-run" "$1.inp" 1 >"$1.out" 2>&1 || { echo "FAIL: $1 did not run to its end"; grep -E "ERROR" "$1.out" | head -3; fail=1; }
}
need() { awk -v w="$2" 'index($0, "MEMORY REQUIRED FOR") && index($0, w "=") {
  split(substr($0, index($0, w "=") + length(w) + 1), f, " "); print f[1] + 0; exit }' "$1.out"; }

deck check2 2 CHECK 1000000
deck check4 4 CHECK 1000000
run check2
run check4
n2=$(need check2 " XT3WT2N")
n4=$(need check4 "XT3WT2NNN")
avail=$(awk '/MEMORY USAGE BY +WDEX:/ { print $(NF - 1); exit }' check2.out)
if [ -z "$n2" ] || [ -z "$n4" ] || [ -z "$avail" ]; then
  echo "FAIL: the check runs do not print the builders' memory"
  exit 1
fi
overhead=$((1000000 - avail))
echo "XT3WT2N needs $n2 words, XT3WT2NNN $n4, the pool keeps $overhead"
[ "$n2" -gt "$n4" ] || { echo "FAIL: no pool lies between the two builders"; exit 1; }
mem=$((n4 + overhead + (n2 - n4) / 2))
deck small 2 RUN "$mem"
deck ample 4 RUN 1000000
deck_bg run small
deck_bg run ample
deck_wait
grep -q "THE AVAILABLE MEMORY=" small.out && grep -q "THE PROGRAM WILL TRY USING MTHTRIP=4 CODE INSTEAD" small.out ||
  { echo "FAIL: MTRIP=2 in $mem words printed no switch"; fail=1; }
if grep -q "THE PROGRAM WILL TRY USING MTHTRIP=4" ample.out; then echo "FAIL: the ample pool switched"; fail=1; fi
results() { grep -E "CORRECTION|TOTAL|ENERGY=" "$1.out" | grep -v "MEMORY\|TIME\|WORDS"; }
n=$(results ample | wc -l)
[ "$n" -gt 10 ] || { echo "FAIL: the MTRIP=4 run printed $n result lines"; fail=1; }
if ! diff <(results small) <(results ample) >/dev/null; then
  echo "FAIL: the switched run's results differ from MTRIP=4's"
  diff <(results small) <(results ample) | head -10
  fail=1
else
  echo "the switched MTRIP=2 run prints the $n result lines of MTRIP=4"
fi
exit $fail
