#!/usr/bin/env bash
# gradextr.sh [--build DIR] [--keep DIR] [--procs LIST]: the overhead of the gradient-extremal walk.
# An SR path of 10 points for water RHF/6-31G(d) (every evaluation one gradient and two displaced
# analytic Hessians) beside one korvid RUNTYP=HESSIAN of the same molecule, at each process count of
# LIST (default "1 4"). Prints the path's wall time (less that of a check run: the launcher's start), its number of Hessians, the time of one Hessian
# run, and the overhead: path time over (Hessians x Hessian time) minus 1. korvid runs with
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
geom=' $DATA
WATER
CNV 2

O 8.0 0.0 0.0 -0.0805899913
H 1.0 0.0 1.4249790783 1.0029949956
 $END'
printf ' $CONTRL SCFTYP=RHF RUNTYP=GRADEXTR UNITS=BOHR NPRINT=-5 $END\n $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 $END\n $SCF NCONV=10 $END\n $GRADEX NSTEP=10 DPRED=0.1 $END\n%s\n' "$geom" >path.inp
printf ' $CONTRL SCFTYP=RHF RUNTYP=HESSIAN UNITS=BOHR NPRINT=-5 $END\n $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 $END\n $SCF NCONV=10 $END\n $FORCE METHOD=ANALYTIC $END\n%s\n' "$geom" >hess.inp
run() {  # DECK NP -> wall seconds
  local t0 t1
  t0=$(date +%s.%N)
  KORVID_NO_BUILD=1 KORVID_BUILD=$build KORVID_END_PAUSE=0 "$root/korvid-run" "$1" "$2" >"${1%.inp}.$2.log" 2>&1 ||
    { echo "korvid failed on $1 at $2" >&2; tail "${1%.inp}.$2.log" >&2; }
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc
}
printf ' $CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR EXETYP=CHECK $END\n $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 $END\n%s\n' "$geom" >start.inp
printf '%5s %10s %9s %10s %9s\n' procs path_s hessians hessian_s overhead
for np in $procs; do
  # The start and end of a run (launcher, input, a check run's set-up) are taken off both times.
  b=$(run start.inp "$np")
  p=$(echo "$(run path.inp "$np") - $b" | bc)
  h=$(echo "$(run hess.inp "$np") - $b" | bc)
  n=$(grep -c 'CALCULATING PARTIAL THIRD DERIVATIVE' "path.$np.log")
  nh=$((2 * n))
  printf '%5d %10.2f %9d %10.3f %9.3f\n' "$np" "$p" "$nh" "$h" "$(echo "$p / ($nh * $h) - 1" | bc -l)"
done
