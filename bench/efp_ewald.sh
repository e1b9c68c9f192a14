#!/usr/bin/env bash
# efp_ewald.sh [options]: 256 and 1000 built-in H2ORHF waters (bench/molecules/make_water_cluster.py,
# 3.1 angstrom lattice) in a cubic periodic box of the lattice's side, fragments alone: the energy
# with switched cut-offs (SWR1=8, SWR2=9 angstrom) against the same with Ewald sums of the
# multipoles to charge-quadrupole (LEVEL=3) and the induced dipoles in Ewald fields (EWLDPL),
# BETA=0.3 bohr**-1, KMAX=12 (7812 vectors), on each process count of --procs. No peer program runs
# fragment potentials: the ratio reported is Ewald run / cut-off run at the same count. Columns:
# waters, processes, wall seconds with cut-offs and with Ewald sums (without the closing pause:
# KORVID_END_PAUSE=0), their ratio, the phases of the Ewald run by difference with a third run
# that has the Ewald sums of the multipoles but the induced dipoles in cut-off fields (EWLDPL
# false): the multipole sums (reciprocal energy, real-space screening, static lattice field) and
# the induced dipoles in Ewald fields (their lattice fields through the iteration), the Ewald
# run's speed-up against its first process count, its FINAL EFP ENERGY, and the load average at
# the end. Timing runs belong on the timing cores: taskset -c 0-2 bench/efp_ewald.sh --procs "1 3".
# The last table, with the load it was taken at: bench/README-ewald.md.
#   --build DIR   korvid build directory (default ./build; a Release build is what counts)
#   --procs LIST  process counts (default "1 8")
#   --keep DIR    keep inputs and outputs in DIR
set -uo pipefail
bench_root=$(cd "$(dirname "$0")/.." && pwd)
build=$bench_root/build keep= procs="1 8"
source "$(dirname "$0")/bench_common.sh"
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--keep|--procs) bench_option "$@"; shift "$took";;
    -h|--help) sed -n '2,18p' "$0"; exit 0;;
    *) echo "unknown option $1" >&2; exit 2;;
  esac
done
[ -x "$build/bin/korvid" ] || { echo "no korvid binary in $build/bin" >&2; exit 2; }
bench_workdir "$keep"
cd "$work" || exit 2
export KORVID_NO_BUILD=1 KORVID_BUILD=$build KORVID_END_PAUSE=0
# box N EWALD: the cluster deck in a periodic box of side 3.1 x ceil(N^(1/3)) angstrom.
box() {
  local side
  side=$(python3 -c "import math; print('%.4f' % (3.1 * math.ceil($1 ** (1 / 3) - 1e-9)))")
  python3 "$bench_root/bench/molecules/make_water_cluster.py" "$1" |
    sed "s/^COORD=CART\$/COORD=CART XBOX=$side YBOX=$side ZBOX=$side SWR1=8.0 SWR2=9.0/" |
    sed "s/^ \$CONTRL \(.*\)\$/ \$CONTRL \1\n$2/"
}
run() {  # run INPUT PROCS: wall seconds
  local start end
  start=$(date +%s.%N)
  "$bench_root/korvid-run" "$1.inp" "$2" >"$1_$2.out" 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
echo "| waters | processes | cut-off s | Ewald s | Ewald/cut-off | multipole sums s | induced in Ewald fields s | Ewald speed-up | FINAL EFP ENERGY (Ewald) | load |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for n in 256 1000; do
  box $n "" >c$n.inp
  box $n ' $EWALD IFEWLD=.TRUE. LEVEL=3 BETA=0.3 KMAX=12 EWLDPL=.TRUE. $END' >e$n.inp
  box $n ' $EWALD IFEWLD=.TRUE. LEVEL=3 BETA=0.3 KMAX=12 $END' >m$n.inp
  one=
  for p in $procs; do
    tc=$(run c$n "$p")
    te=$(run e$n "$p")
    tm=$(run m$n "$p")
    [ -z "$one" ] && one=$te
    e=$(awk '/FINAL EFP ENERGY/ {print $NF}' e${n}_$p.out)
    printf '| %d | %d | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %s | %s |\n' $n "$p" "$tc" "$te" \
      "$(echo "$te / $tc" | bc -l)" "$(echo "$tm - $tc" | bc -l)" "$(echo "$te - $tm" | bc -l)" \
      "$(echo "$one / $te" | bc -l)" "${e:-FAILED}" "$(cut -d' ' -f1 /proc/loadavg)"
  done
done
