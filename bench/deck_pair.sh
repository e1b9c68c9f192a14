#!/usr/bin/env bash
# deck_pair.sh OLD_BIN NEW_BIN DECK [--cores A,B] [--rounds N]: one deck with two builds of korvid
# side by side, one process each on two cores (default 0 and 1), the cores swapped every round, so
# that a loaded machine weighs on both alike. OLD_BIN and NEW_BIN are folders with korvid and
# pxjkick. Prints each round's wall and CPU seconds of both, their sums, and whether the two
# outputs agree once the lines that carry times and dates are set aside. Not part of the test
# suite.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
[ $# -ge 3 ] || { echo "usage: deck_pair.sh OLD_BIN NEW_BIN DECK [--cores A,B] [--rounds N]" >&2; exit 2; }
old=$(cd "$1" && pwd) || exit 2
new=$(cd "$2" && pwd) || exit 2
deck=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
shift 3
cores=0,1 rounds=2
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) [ $# -ge 2 ] || exit 2; cores=$2; shift 2;;
    --rounds) [ $# -ge 2 ] || exit 2; rounds=$2; shift 2;;
    *) echo "unknown option $1" >&2; exit 2;;
  esac
done
[ -r "$deck" ] || { echo "cannot read $deck" >&2; exit 2; }
a=${cores%,*} b=${cores#*,}
work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-deckpair.XXXXXX")
trap 'rm -rf "$work"' EXIT
export KORVID_NO_BUILD=1 KORVID_END_PAUSE=0 OPENBLAS_NUM_THREADS=1
# run NAME BIN CORE ROUND: the deck with BIN on CORE; wall, user and system seconds in NAME.ROUND.time
run() {
  mkdir -p "$work/$1.$4"
  (cd "$work/$1.$4" && KORVID_BIN=$2 /usr/bin/time -f '%e %U %S' -o "../$1.$4.time" \
     taskset -c "$3" "$root/korvid-run" "$deck" 1 >out.txt 2>err.txt)
}
same=yes
for ((r = 1; r <= rounds; ++r)); do
  if ((r % 2)); then co=$a cn=$b; else co=$b cn=$a; fi
  run old "$old" "$co" "$r" &
  run new "$new" "$cn" "$r" &
  wait
  read -r wo uo so <"$work/old.$r.time"
  read -r wn un sn <"$work/new.$r.time"
  printf 'round %d: old %.1f s wall %.1f s CPU (core %s), new %.1f s wall %.1f s CPU (core %s)\n' \
    "$r" "$wo" "$(awk "BEGIN{print $uo + $so}")" "$co" "$wn" "$(awk "BEGIN{print $un + $sn}")" "$cn"
  strip() { grep -v -E 'WALL CLOCK|CPU TIME|SECONDS|EXECUTION OF KORVID BEGUN|TERMINATED|^ *[0-9]+: [0-9.]+ \+ ' "$1"; }
  cmp -s <(strip "$work/old.$r/out.txt") <(strip "$work/new.$r/out.txt") || same=no
done
awk '{w += $1; c += $2 + $3} END {printf "old: %.1f s wall, %.1f s CPU\n", w, c}' "$work"/old.*.time
awk '{w += $1; c += $2 + $3} END {printf "new: %.1f s wall, %.1f s CPU\n", w, c}' "$work"/new.*.time
echo "outputs agree (times and dates aside): $same"
