#!/usr/bin/env bash
# efp_cluster.sh [options]: fragments alone (COORD=FRAGONLY), clusters of 64, 256 and 1000 built-in
# H2ORHF waters on a 3.1 angstrom lattice, each turned at random (bench/molecules/
# make_water_cluster.py): electrostatics to octupoles with Gaussian screening, the fitted
# repulsion and the self-consistent induced dipoles, on each process count of --procs. No peer
# program runs fragment potentials, so there is no peer column. Columns: waters, processes, wall
# seconds of the whole run (without the closing pause: KORVID_END_PAUSE=0), the speed-up against
# one process, FINAL EFP ENERGY, and the load average at the end.
# The last table, with the load it was taken at: bench/README-efp-cluster.md.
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
    -h|--help) sed -n '2,12p' "$0"; exit 0;;
    *) echo "unknown option $1" >&2; exit 2;;
  esac
done
[ -x "$build/bin/korvid" ] || { echo "no korvid binary in $build/bin" >&2; exit 2; }
bench_workdir "$keep"
cd "$work" || exit 2
export KORVID_NO_BUILD=1 KORVID_BUILD=$build KORVID_END_PAUSE=0
echo "| waters | processes | wall s | speed-up | FINAL EFP ENERGY | load |"
echo "|---|---|---|---|---|---|"
for n in 64 256 1000; do
  python3 "$bench_root/bench/molecules/make_water_cluster.py" $n >w$n.inp
  one=
  for p in $procs; do
    start=$(date +%s.%N)
    "$bench_root/korvid-run" w$n.inp "$p" >w${n}_$p.out 2>&1
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    [ -z "$one" ] && one=$t
    e=$(awk '/FINAL EFP ENERGY/ {print $NF}' w${n}_$p.out)
    printf '| %d | %d | %.2f | %.2f | %s | %s |\n' $n $p "$t" "$(echo "$one / $t" | bc -l)" "${e:-FAILED}" \
      "$(cut -d' ' -f1 /proc/loadavg)"
  done
done
