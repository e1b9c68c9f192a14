#!/usr/bin/env bash
# efp2_pairs.sh [options]: fragments alone (COORD=FRAGONLY), 32 and 128 second-model waters (the
# hand-made potential tests/decks/efp2_water_mult.grp) on a cubic lattice 5.6 bohr apart, every
# water a pure translation of the first: exchange repulsion and charge transfer with and without
# RCUT (4 angstrom: the nearest neighbours, 5.6 bohr, alone), on each process count of
# --procs. No peer program runs second-model fragments, so there is no peer column. The second-
# model terms' time is the wall of the run less that of the same deck with NOEXREP NOCHTR; the
# pairs are those the pair rule keeps (counted here from the lattice). Columns: waters, RCUT,
# processes, pairs kept, wall s, wall s without the terms, ms per kept pair, REPULSION ENERGY,
# CHARGE TRANSFER ENRGY, load.
#   --build DIR   korvid build directory (default ./build)
#   --procs LIST  process counts (default "1 4")
#   --keep DIR    keep inputs and outputs in DIR
set -uo pipefail
bench_root=$(cd "$(dirname "$0")/.." && pwd)
build=$bench_root/build keep= procs="1 4"
source "$(dirname "$0")/bench_common.sh"
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--keep|--procs) bench_option "$@"; shift "$took";;
    -h|--help) sed -n '2,14p' "$0"; exit 0;;
    *) echo "unknown option $1" >&2; exit 2;;
  esac
done
[ -x "$build/bin/korvid" ] || { echo "no korvid binary in $build/bin" >&2; exit 2; }
bench_workdir "$keep"
cd "$work" || exit 2
export KORVID_NO_BUILD=1 KORVID_BUILD=$build KORVID_END_PAUSE=0
make() {  # make N RCUT OPTIONS > deck; prints the kept pair count on fd 3
  python3 - "$@" "$bench_root/tests/decks/efp2_water_mult.grp" <<'PY'
import itertools, sys
n, rcut, opts, grp = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3], sys.argv[4]
B, a = 1.8897259877218677, 5.6
own = [('O1', (0.0, 0.0, -0.1294)), ('H2', (1.4305, 0.0, 1.0267)), ('H3', (-1.4305, 0.0, 1.0267))]
side = round(n ** (1 / 3))
while side ** 3 < n:
    side += 1
sites = list(itertools.product(range(side), repeat=3))[:n]
cards = ''
for s in sites:
    cards += 'FRAGNAME=WATEFM\n' + ''.join(' %s %.12f %.12f %.12f\n' % (nm, *((x[k] + a * s[k]) / B for k in range(3)))
                                         for nm, x in own)
r = ' RCUT=%g' % rcut if rcut > 0 else ''
print(' $CONTRL COORD=FRAGONLY RUNTYP=ENERGY $END\n $SYSTEM MWORDS=20 $END\n $EFRAG\nCOORD=CART%s %s\n%s $END\n%s'
      % (r, opts, cards, open(grp).read()))
kept = sum(1 for p, q in itertools.combinations(sites, 2)
           if rcut <= 0 or sum((a * (p[k] - q[k])) ** 2 for k in range(3)) <= (rcut * B) ** 2)
print(kept, file=sys.stderr)
PY
}
wall() {  # wall DECK PROCS: seconds
  local start end
  start=$(date +%s.%N)
  "$bench_root/korvid-run" "$1.inp" "$2" >"$1_$2.out" 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
echo "| waters | RCUT | processes | pairs kept | wall s | wall s without | ms per kept pair | REPULSION ENERGY | CHARGE TRANSFER ENRGY | load |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for n in 32 128; do
  for rc in 0 4.0; do
    make $n $rc "" >w${n}_$rc.inp 2>pairs
    pairs=$(cat pairs)
    make $n $rc "NOEXREP NOCHTR" >b${n}_$rc.inp 2>/dev/null
    for p in $procs; do
      t=$(wall w${n}_$rc $p)
      t0=$(wall b${n}_$rc $p)
      xr=$(awk '/REPULSION ENERGY/ {print $NF}' w${n}_${rc}_$p.out)
      ct=$(awk '/CHARGE TRANSFER ENRGY/ {print $NF}' w${n}_${rc}_$p.out)
      printf '| %d | %s | %d | %d | %.2f | %.2f | %.3f | %s | %s | %s |\n' $n "$rc" $p $pairs "$t" "$t0" \
        "$(echo "1000 * ($t - $t0) / $pairs" | bc -l)" "${xr:-FAILED}" "${ct:-FAILED}" "$(cut -d' ' -f1 /proc/loadavg)"
    done
  done
done
