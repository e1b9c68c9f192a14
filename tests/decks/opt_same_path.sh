#!/usr/bin/env bash
# opt_same_path.sh ROOT BUILD DECK:NP DECK:NP...: runs each search and checks that all of them pass
# through the same points: the energy of every punched $GRAD (one per search point, E= with ten
# decimals) agrees within 1e-9 hartree, and the searches take the same number of points. Used for
# a C1 start against the same start in its point group, and one process against several.
set -uo pipefail
root=$1 build=$2
shift 2
. "$root/tests/decks/lib/deck.sh"
deck_scratch optpath
export KORVID_SCRATCH=$work/scr
first= ref=
for run in "$@"; do
  deck=${run%%:*} np=${run##*:}
  mkdir -p "$work/$deck.$np" && cd "$work/$deck.$np" || exit 2
  "$root/korvid-run" "$root/tests/decks/$deck.inp" "$np" >output.txt 2>&1 || { echo "$run failed"; tail -30 output.txt; exit 1; }
  # Energies of the per-point $GRAD groups (GMAX on the same line), the final report left out.
  awk '/^E=/ && /GMAX=/ {print $2}' "$deck.dat" >energies.txt
  [ -s energies.txt ] || { echo "$run punched no search points"; exit 1; }
  if [ -z "$first" ]; then
    first=$run ref=$work/$deck.$np/energies.txt
  else
    if ! awk -v a="$ref" 'BEGIN {while ((getline x < a) > 0) e[++n] = x}
           {m++; d = $1 - e[m]; if (d < 0) d = -d; if (d > 1e-9) {printf "point %d: %s against %s\n", m - 1, $1, e[m]; bad = 1}}
           END {if (m != n) {printf "%d points against %d\n", m, n; bad = 1}; exit bad}' energies.txt; then
      echo "$run does not follow the path of $first"; paste "$ref" energies.txt; exit 1
    fi
  fi
  cd "$work" || exit 2
done
echo "same path: $*"
