#!/usr/bin/env bash
# deck_lib_runs.sh ROOT: runs of lib/deck.sh runs every name and sets fail when one of the runs
# failed, whether it ran in the first batch of four, a later one or alone; a failure set before
# stays set.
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
exit $bad
