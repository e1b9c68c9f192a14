#!/usr/bin/env bash
# par_fixed_cost.sh [--build DIR] [--runs N] [--procs LIST] [--cores LIST]: what a run costs that
# does not divide among processes. A tiny deck (H2O/STO-3G, RHF energy) runs N times (default 7)
# through korvid-run on each process count of LIST (default "1 4 8"); one row per count with
# medians over the runs:
#   np       compute processes
#   wall     whole-run wall ms (the run script, the launcher, every process, the reaping)
#   cpu      CPU ms of every process of the run (user + system of the script's children; counted
#            in clock ticks, so the mean over the runs, not the median)
#   master   CPU ms of the master, as the program's closing table gives it
#   compute  mean CPU ms of a compute process
#   server   mean CPU ms of a data server
#   load     one-minute load average at the end of the row
# --cores pins the runs (taskset), e.g. --cores 0-7. No closing pause (KORVID_END_PAUSE=0).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
source "$here/bench_common.sh"
build=$root/build runs=7 procs="1 4 8" cores=
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--procs) bench_option "$@"; shift "$took";;
    --runs) runs=${2:?--runs needs a value}; shift 2;;
    --cores) cores=${2:?--cores needs a value}; shift 2;;
    -h|--help) sed -n '2,15p' "$0"; exit 0;;
    *) echo "usage: par_fixed_cost.sh [--build DIR] [--runs N] [--procs LIST] [--cores LIST]" >&2; exit 2;;
  esac
done
[ -x "$build/bin/korvid" ] || { echo "no korvid in $build/bin" >&2; exit 2; }
bench_workdir ""
cd "$work"
cat > tiny.inp <<'DECK'
 $CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR $END
 $BASIS GBASIS=STO NGAUSS=3 $END
 $DATA
WATER
C1
O 8.0 0.0 0.0 0.0
H 1.0 0.0 1.430522676972 1.109269235644
H 1.0 0.0 -1.430522676972 1.109269235644
 $END
DECK
export KORVID_NO_BUILD=1 KORVID_BUILD=$build KORVID_END_PAUSE=0 OPENBLAS_NUM_THREADS=1
pin=()
[ -n "$cores" ] && pin=(taskset -c "$cores")
tick=$(getconf CLK_TCK)
children_cpu() { awk '{print $16 + $17}' /proc/$$/stat; }
printf "%3s %8s %8s %8s %8s %8s %5s\n" np wall cpu master compute server load
for np in $procs; do
  : >rows
  for ((i = 0; i < runs; i++)); do
    c0=$(children_cpu)
    t0=$EPOCHREALTIME
    "${pin[@]}" "$root/korvid-run" tiny.inp "$np" >tiny.out 2>&1 || { echo "run on $np processes failed" >&2; exit 1; }
    t1=$EPOCHREALTIME
    c1=$(children_cpu)
    # The closing table: one line a process, compute processes first, then the data servers.
    awk -v np="$np" -v w="$(awk -v a="$t0" -v b="$t1" 'BEGIN {print 1000 * (b - a)}')" \
      -v c="$(awk -v a="$c0" -v b="$c1" -v k="$tick" 'BEGIN {print 1000 * (b - a) / k}')" '
      /CPU timing information for all processes/ {on = 1; next}
      on && /^ [0-9]+:/ {split($0, f, "= "); r = $1 + 0; v = 1000 * f[2]
        if (r < np) {cs += v; if (r == 0) m = v} else ds += v; n++}
      END {if (n != 2 * np) exit 1; printf "%s %s %s %s %s\n", w, c, m, cs / np, ds / np}' tiny.out >>rows ||
      { echo "no CPU table for every process in the output on $np processes" >&2; exit 1; }
  done
  python3 - "$np" "$(cut -d' ' -f1 /proc/loadavg)" rows <<'EOF'
import statistics, sys
rows = [list(map(float, l.split())) for l in open(sys.argv[3]) if l.strip()]
med = [statistics.mean(c) if k == 1 else statistics.median(c) for k, c in enumerate(zip(*rows))]
print("%3s %8.1f %8.1f %8.1f %8.1f %8.1f %5s" % (sys.argv[1], *med, sys.argv[2]))
EOF
done
