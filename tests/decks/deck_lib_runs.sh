#!/usr/bin/env bash
# deck_lib_runs.sh ROOT: runs of lib/deck.sh runs every name and sets fail when one of the runs
# failed, whether it ran in the first batch of four, a later one or alone; a failure set before
# stays set. deck_wait waits for every command deck_bg started and sets fail when one set it.
# deck_run fails a run on its exit status or on a line of its output, and passes a
# clean one; deck_verdict judges a run by its status, the lines it must print and those it must
# not, and verdicts fails when one verdict does (with a stand-in for korvid-run that prints the
# deck and exits with the status the deck names).
set -uo pipefail
root=$1 build=$root/build
. "$root/tests/decks/lib/deck.sh"
deck_scratch decklib
bad=0
run() {  # the names starting with x fail
  touch "$1.done"
  if [ "${1#x}" != "$1" ]; then echo "FAIL: $1"; fail=1; fi
}
while IFS='|' read -r names want; do
  fail=0
  # shellcheck disable=SC2086
  runs $names >/dev/null
  [ "$fail" = "$want" ] || { echo "runs $names: fail=$fail, not $want"; bad=1; }
  for n in $names; do
    [ -e "$n.done" ] || { echo "runs $names: $n did not run"; bad=1; }
    rm -f "$n.done"
  done
done <<'CASES'
a1 a2 a3 a4 a5 a6|0
x1|1
a1 x2 a3|1
a1 a2 a3 a4 a5 x6|1
x1 a2 a3 a4 a5 a6 a7 a8 a9|1
|0
CASES
fail=1
runs a1 >/dev/null
[ "$fail" = 1 ] || { echo "runs cleared the failure set before it"; bad=1; }
rm -f a1.done

# deck_bg and deck_wait: each background command is waited for, and one that set fail fails the
# script whatever its place (a failing one ending before a passing one ending later, the names
# starting with s, included); a command's own status (the r names end with 1) does not count.
bg_run() {  # the names starting with x fail, with s end late, with r return 1
  [ "${1#s}" != "$1" ] && sleep 0.3
  touch "$1.done"
  if [ "${1#x}" != "$1" ]; then fail=1; fi
  [ "${1#r}" = "$1" ]
}
while IFS='|' read -r names want; do
  fail=0
  for n in $names; do deck_bg bg_run "$n"; done
  deck_wait
  [ "$fail" = "$want" ] || { echo "deck_bg $names: fail=$fail, not $want"; bad=1; }
  for n in $names; do
    [ -e "$n.done" ] || { echo "deck_bg $names: $n had not ended when deck_wait returned"; bad=1; }
    rm -f "$n.done"
  done
done <<'CASES'
a1 a2 s3|0
x1 s2|1
s1 x2|1
s1 s2 x3 s4|1
r1 a2|0
|0
CASES
fail=1
deck_bg bg_run a1; deck_wait
[ "$fail" = 1 ] || { echo "deck_wait cleared the failure set before it"; bad=1; }
fail=0
deck_bg bg_run x1; deck_wait; fail=0; deck_bg bg_run a2; deck_wait
[ "$fail" = 0 ] || { echo "deck_wait counted a run of an earlier deck_wait again"; bad=1; }
rm -f a1.done x1.done a2.done

src=$root
root=$work/fake
mkdir -p "$root"
printf '#!/bin/sh\ncat "$1"\nexit $(head -n 1 "$1")\n' >"$root/korvid-run"
chmod +x "$root/korvid-run"
while IFS='|' read -r status text want lines; do
  printf '%s\n%s\n' "$status" "$text" >d.inp
  fail=0
  deck_run d 1 "UNCONVERGED\|NaN" "ERROR|UNCONVERGED" "did not run" >out.txt
  [ "$fail" = "$want" ] || { echo "deck_run ($status, $text): fail=$fail, not $want"; bad=1; }
  [ "$(cat out.txt)" = "$(printf '%b' "$lines")" ] || { echo "deck_run ($status, $text) printed: $(cat out.txt)"; bad=1; }
done <<'CASES'
0|ENERGY CONVERGED|0|
3|ERROR IN INPUT|1|FAIL: d did not run (status 3)\nERROR IN INPUT
3|STOPPED|1|FAIL: d did not run (status 3)
0|SCF IS UNCONVERGED|1|FAIL: d did not run (status 0)\nSCF IS UNCONVERGED
0|E = NaN|1|FAIL: d did not run (status 0)
CASES
# the lines matching the second pattern follow the FAIL line, three at the most
printf '0\nUNCONVERGED 1\nUNCONVERGED 2\nUNCONVERGED 3\nUNCONVERGED 4\n' >d.inp
fail=0
deck_run d 2 "UNCONVERGED" "UNCONVERGED" "did not run" >out.txt
[ "$fail" = 1 ] && [ "$(cat out.txt)" = "$(printf 'FAIL: d did not run (status 0)\nUNCONVERGED 1\nUNCONVERGED 2\nUNCONVERGED 3')" ] ||
  { echo "deck_run printed: $(cat out.txt)"; bad=1; }
# deck_verdict: the status and each line of the list, "!" lines absent; verdicts fails on any FAIL.
while IFS='|' read -r name status text want verdict; do
  printf '%s\n%b\n' "$status" "$text" >"$name.inp"
  deck_verdict "$name" "$want" 'ENERGY IS;;!NaN'
  [ "$(head -n 1 "$name.verdict")" = "$verdict" ] || { echo "deck_verdict $name: $(head -n 1 "$name.verdict")"; bad=1; }
done <<'CASES'
v_ok|143|FINAL ENERGY IS -1.0|143|ok   v_ok
v_status|0|FINAL ENERGY IS -1.0|143|FAIL v_status: exit status 0, expected 143
v_missing|143|STOPPED|143|FAIL v_missing: no line holding [ENERGY IS]
v_present|143|ENERGY IS NaN|143|FAIL v_present: a line holds [NaN]
v_both|1|E = NaN|0|FAIL v_both: exit status 1, expected 0; no line holding [ENERGY IS]; a line holds [NaN]
CASES
verdicts v_ok >/dev/null || { echo "verdicts failed a clean row"; bad=1; }
verdicts v_ok v_missing >out.txt && { echo "verdicts passed a failed row"; bad=1; }
[ "$(head -n 2 out.txt)" = "$(printf 'ok   v_ok\nFAIL v_missing: no line holding [ENERGY IS]')" ] ||
  { echo "verdicts printed: $(head -n 2 out.txt)"; bad=1; }
root=$src
exit $bad
