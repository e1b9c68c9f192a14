#!/usr/bin/env bash
# globop.sh [--build DIR] [--keep DIR] [--procs LIST]: the overhead of the Monte Carlo search.
# A 200-trial GLOBOP walk (one temperature, RANDOM=DEBUG, no local minimisations) of a cluster of
# six built-in H2ORHF water fragments beside one korvid RUNTYP=ENERGY of the same cluster, at each
# process count of LIST (default "1 4"). Prints the walk's wall time and the energy run's (each
# less that of a check run: the launcher's start), the number of energies the walk computed, and
# the time per trial and the overhead: walk time over (energies x energy time) minus 1 ("n/a" when
# one fragment energy is below the 10 ms the launcher's start can be told from). korvid runs with
# KORVID_END_PAUSE=0.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
source "$here/bench_common.sh"
build=$root/build keep="" procs="1 4"
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--keep|--procs) bench_option "$@"; shift "$took";;
    *) echo "unknown option $1" >&2; exit 2;;
  esac
done
bench_workdir "$keep"
cd "$work" || exit 2
frags=' $EFRAG
COORD=CART
FRAGNAME=H2ORHF
 ZO1 0.0 0.0 -0.063
 ZH2 -0.757 0.0 0.500
 ZH3 0.757 0.0 0.500
FRAGNAME=H2ORHF
 ZO1 0.3 -0.4 2.9
 ZH2 -0.3 -0.5 3.6
 ZH3 1.0 -0.2 3.5
FRAGNAME=H2ORHF
 ZO1 2.9 0.2 0.1
 ZH2 3.6 0.8 0.2
 ZH3 3.4 -0.6 0.2
FRAGNAME=H2ORHF
 ZO1 3.0 0.1 3.1
 ZH2 3.7 0.7 3.3
 ZH3 2.9 -0.2 4.0
FRAGNAME=H2ORHF
 ZO1 -2.9 0.3 1.4
 ZH2 -3.5 1.0 1.6
 ZH3 -3.3 -0.5 1.6
FRAGNAME=H2ORHF
 ZO1 1.4 2.9 1.5
 ZH2 1.6 3.6 2.1
 ZH3 1.2 3.3 0.7
 $END'
printf ' $CONTRL COORD=FRAGONLY RUNTYP=GLOBOP $END\n $GLOBOP RANDOM=DEBUG MCMIN=.FALSE. NGEOPT=200\n   TEMPI=1000.0 SCALE(1)=0.3,0.3 $END\n%s\n' "$frags" >walk.inp
printf ' $CONTRL COORD=FRAGONLY RUNTYP=ENERGY $END\n%s\n' "$frags" >energy.inp
printf ' $CONTRL COORD=FRAGONLY RUNTYP=ENERGY EXETYP=CHECK $END\n%s\n' "$frags" >start.inp
run() {  # DECK NP -> wall seconds
  local t0 t1
  t0=$(date +%s.%N)
  KORVID_NO_BUILD=1 KORVID_BUILD=$build KORVID_END_PAUSE=0 "$root/korvid-run" "$1" "$2" >"${1%.inp}.$2.log" 2>&1 ||
    { echo "korvid failed on $1 at $2" >&2; tail "${1%.inp}.$2.log" >&2; }
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc
}
printf '%5s %10s %9s %11s %10s %9s\n' procs walk_s energies trial_ms energy_s overhead
for np in $procs; do
  b=$(run start.inp "$np")
  w=$(echo "$(run walk.inp "$np") - $b" | bc)
  e=$(echo "$(run energy.inp "$np") - $b" | bc)
  n=$(sed -n 's/.*NUMBER OF ENERGY EVALUATIONS = *\([0-9]*\).*/\1/p' "walk.$np.log" | tail -1)
  o=n/a
  [ "$(echo "$e > 0.01" | bc)" = 1 ] && o=$(printf '%.3f' "$(echo "$w / ($n * $e) - 1" | bc -l)")
  printf '%5d %10.3f %9d %11.3f %10.4f %9s\n' "$np" "$w" "$n" "$(echo "1000 * $w / $n" | bc -l)" "$e" "$o"
done
