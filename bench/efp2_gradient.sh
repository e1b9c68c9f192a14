#!/usr/bin/env bash
# efp2_gradient.sh [options]: the fragments-only gradient (RUNTYP=GRADIENT) of 32 and 128 second-
# model waters (tests/decks/efp2_water_mult.grp) on a cubic lattice 5.6 bohr apart, exchange
# repulsion and charge transfer with the multipoles, beside the energy alone (RUNTYP=ENERGY) of the
# same deck, on each process count of --procs. No peer program has second-model gradients; the
# target is the gradient run at most 4 times the energy run. Columns: waters, processes, energy
# wall s, gradient wall s, ratio, the first fragment's TOTALS x, load.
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
    -h|--help) sed -n '2,10p' "$0"; exit 0;;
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
n, rcut, runtyp, grp = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3], sys.argv[4]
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
print(' $CONTRL COORD=FRAGONLY RUNTYP=%s $END\n $SYSTEM MWORDS=20 $END\n $EFRAG\nCOORD=CART%s\n%s $END\n%s'
      % (runtyp, r, cards, open(grp).read()))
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
echo "| waters | processes | energy wall s | gradient wall s | gradient / energy | TOTALS x of fragment 1 | load |"
echo "|---|---|---|---|---|---|---|"
for n in 32 128; do
  make $n 0 ENERGY >e$n.inp 2>/dev/null
  make $n 0 GRADIENT >g$n.inp 2>/dev/null
  for p in $procs; do
    te=$(wall e$n $p)
    tg=$(wall g$n $p)
    fx=$(awk '/TOTALS/ {print $2; exit}' g${n}_$p.out)
    printf '| %d | %d | %.2f | %.2f | %.2f | %s | %s |\n' $n $p "$te" "$tg" "$(echo "$tg / $te" | bc -l)" \
      "${fx:-FAILED}" "$(cut -d' ' -f1 /proc/loadavg)"
  done
done
