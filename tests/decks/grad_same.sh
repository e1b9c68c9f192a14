#!/usr/bin/env bash
# grad_same.sh ROOT BUILD TOL DECK:NP DECK:NP...: runs each gradient deck on NP processes and checks
# that all give the result of the first, within TOL: the final energy (hartree) and every component
# of the last punched $GRAD (hartree/bohr). The runs share one machine and one BLAS kernel, so the
# comparison can be far tighter than a value pinned in an expect file, whose last digits follow
# the kernel's order of summation.
set -uo pipefail
root=$1 build=$2 tol=$3
shift 3
. "$root/tests/decks/lib/deck.sh"
deck_scratch gradsame
first= ref=
for run in "$@"; do
  deck=${run%%:*} np=${run#*:}
  dir=$work/$deck.$np; mkdir -p "$dir" && cd "$dir" || exit 2
  "$root/korvid-run" "$root/tests/decks/$deck.inp" "$np" >output.txt 2>&1 || { echo "$run failed"; tail -30 output.txt; exit 1; }
  # The final energy and the components of the last $GRAD group, one number a line.
  { awk '/FINAL .* ENERGY IS/ {e = $5} END {print e}' output.txt
    awk '/^ \$GRAD/ {n = NR; delete g; k = 0} n && NR > n + 1 && /^ \$END/ {n = 0} n && NR > n + 1 {g[++k] = $0}
         END {for (i = 1; i <= k; i++) {m = split(g[i], f, " "); for (j = m - 2; j <= m; j++) print f[j]}}' "$deck.dat"
  } >values.txt
  if [ -z "$(head -1 values.txt)" ] || [ "$(wc -l <values.txt)" -lt 4 ]; then
    echo "$run printed no final energy or punched no gradient"; cat values.txt; exit 1
  fi
  if [ -z "$first" ]; then
    first=$run ref=$dir/values.txt
  elif ! paste "$ref" values.txt | awk -v t="$tol" 'NF != 2 {bad = 1} NF == 2 {d = $1 - $2; if (d < 0) d = -d; if (d > w) w = d}
                                         END {printf "largest difference %.2e\n", w; exit (bad || w > t)}'; then
    echo "$run differs from $first by more than $tol"; paste "$ref" values.txt; exit 1
  fi
done
echo "same energy and gradient within $tol: $*"
