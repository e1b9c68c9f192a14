#!/usr/bin/env bash
# efp_input_errors.sh ROOT BUILD CHECKER: the refusals of $EFRAG and of the fragment potential
# groups, the capacities at their edges, and the runs whose fragment terms are not built yet, one
# case a row of the table in tests/decks/efp_errors.py (which writes each deck and its expected
# lines). Each case is checked for its lines, in order, and its exit status.
set -uo pipefail
root=$1 build=$2 checker=$3
. "$root/tests/decks/lib/deck.sh"
deck_scratch efperr
names=$(python3 "$root/tests/decks/efp_errors.py") || exit 2
run() {
  "$root/korvid-run" "$1.inp" 1 >"$1.out" 2>"$1.err"
  local st=$?
  if ! "$checker" "$1.expect" "$1.out" "$1.dat" "$st" >"$1.check" 2>&1; then
    { echo "case $1 failed"; cat "$1.check"; tail -25 "$1.out"; } >"$1.verdict"
  else
    echo "ok   $1" >"$1.verdict"
  fi
}
runs $names
failed=0
for n in $names; do
  cat "$n.verdict"
  grep -q '^case' "$n.verdict" && failed=1
done
exit $failed
