#!/usr/bin/env bash
# mp2grad_same.sh ROOT BUILD TOL DECK:NP DECK:NP...: runs each MP2 gradient deck and checks that
# all give the gradient of the first: every component of the last punched $GRAD within TOL
# hartree/bohr and E(MP2) within TOL hartree. A deck may also state a line its output must hold
# (DECK:NP:TEXT), to show that the run took the path it is there for.
set -uo pipefail
root=$1 build=$2 tol=$3
shift 3
. "$root/tests/decks/lib/deck.sh"
deck_scratch mp2same
export KORVID_SCRATCH=$work/scr
first= ref=
for run in "$@"; do
  deck=${run%%:*} rest=${run#*:} np=${rest%%:*} text=
  [ "$rest" != "$np" ] && text=${rest#*:}
  dir=$work/$deck.$np; mkdir -p "$dir" && cd "$dir" || exit 2
  "$root/korvid-run" "$root/tests/decks/$deck.inp" "$np" >output.txt 2>&1 || { echo "$run failed"; tail -30 output.txt; exit 1; }
  if [ -n "$text" ] && ! grep -qF -- "$text" output.txt; then echo "$run: no line '$text' in its output"; exit 1; fi
  # E(MP2) and the components of the last $GRAD group, one number a line.
  { awk '/E\(MP2\)=/ {e = $2} END {print e}' output.txt
    awk '/^ \$GRAD/ {n = NR; delete g; k = 0} n && NR > n + 1 && /^ \$END/ {n = 0} n && NR > n + 1 {g[++k] = $0}
         END {for (i = 1; i <= k; i++) {m = split(g[i], f, " "); for (j = m - 2; j <= m; j++) print f[j]}}' "$deck.dat"
  } >values.txt
  [ "$(wc -l <values.txt)" -gt 3 ] || { echo "$run punched no gradient"; cat values.txt; exit 1; }
  if [ -z "$first" ]; then
    first=$run ref=$dir/values.txt
  elif ! paste "$ref" values.txt | awk -v t="$tol" 'NF != 2 {bad = 1} NF == 2 {d = $1 - $2; if (d < 0) d = -d; if (d > w) w = d}
                                         END {printf "largest difference %.2e\n", w; exit (bad || w > t)}'; then
    echo "$run differs from $first by more than $tol"; paste "$ref" values.txt; exit 1
  fi
done
echo "same gradient within $tol: $*"
