#!/usr/bin/env bash
# g3mp2_same_summary.sh ROOT BUILD DECK NPROC: the G3(MP2) deck on one process and on NPROC
# processes prints the same summary, digit for digit: the seven two-value lines under "SUMMARY OF
# G3(MP2) CALCULATIONS" and the heats of formation when the deck has them. Both runs must end
# normally.
set -uo pipefail
root=$1 build=$2 deck=$3 np=$4
. "$root/tests/decks/lib/deck.sh"
deck_scratch g3same
fail=0
for n in 1 "$np"; do
  mkdir -p "np$n"
  ( cd "np$n" && "$root/korvid-run" "$deck.inp" "$n" >out 2>err; echo $? >status ) &
done
wait
summary() {  # the summary block and the heats of formation of one run
  awk '/SUMMARY OF G3\(MP2\) CALCULATIONS/ { on = 1; next }
       on && /=/ { print; rows++ } on && rows == 7 { on = 0 }
       /HEAT OF FORMATION/ { print }' "np$1/out"
}
for n in 1 "$np"; do
  if [ "$(cat "np$n/status")" != 0 ] || ! grep -q 'EXECUTION OF KORVID TERMINATED NORMALLY' "np$n/out"; then
    echo "FAIL: $(basename "$deck") on $n processes did not end normally (status $(cat "np$n/status"))"
    tail -20 "np$n/out"
    fail=1
  fi
done
[ $fail = 0 ] || exit 1
summary 1 >one.txt
summary "$np" >many.txt
if [ "$(grep -c '=' one.txt)" -lt 7 ]; then
  echo "FAIL: no G3(MP2) summary of seven lines in the one-process run"
  cat one.txt
  exit 1
fi
if ! diff one.txt many.txt; then
  echo "FAIL: the summaries on 1 and $np processes differ (< one process, > $np)"
  exit 1
fi
echo "ok   $(basename "$deck"): the same $(wc -l <one.txt) summary lines on 1 and $np processes"
cat one.txt
