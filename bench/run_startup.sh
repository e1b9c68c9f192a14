#!/usr/bin/env bash
# run_startup.sh [--build DIR] [--runs N]: the cost of starting one run, the most frequent step of
# the test suite (every deck test runs korvid-run once or many times). A deck that stops in the
# input phase (an integer keyword past 2**31) runs N times (default 50) through korvid-run on one
# process; the script prints the CPU time (user and system, every process of the run counted) and
# the wall time per run, then the same for the run script alone (korvid and pxjkick replaced by a
# program that does nothing).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
source "$here/bench_common.sh"
build=$root/build
runs=50
while [ $# -gt 0 ]; do
  case "$1" in
    --build) bench_option "$@"; shift "$took";;
    --runs) runs=${2:?--runs needs a value}; shift 2;;
    *) echo "usage: run_startup.sh [--build DIR] [--runs N]" >&2; exit 2;;
  esac
done
[ -x "$build/bin/korvid" ] || { echo "no korvid in $build/bin" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cat > stop.inp <<'DECK'
 $CONTRL SCFTYP=RHF CCTYP=CCSD UNITS=BOHR $END
 $BASIS GBASIS=N31 NGAUSS=6 $END
 $CCINP MAXCC=2147483648 $END
 $DATA
WATER
CNV 2

O 8.0 0.0 0.0 0.0
H 1.0 0.0 1.430522676972 1.109269235644
 $END
DECK
mkdir fake
printf '#!/bin/sh\nexit 0\n' > fake/korvid
chmod +x fake/korvid
export KORVID_NO_BUILD=1 KORVID_BUILD=$build KORVID_END_PAUSE=0 OPENBLAS_NUM_THREADS=1
# per_run LABEL COMMAND...: COMMAND runs times; CPU and wall milliseconds per run.
per_run() {
  local label=$1 i t0 t1
  shift
  "$@" >/dev/null 2>&1 || true
  local before after
  before=$(awk '{print $14 + $15 + $16 + $17}' /proc/$$/stat)
  t0=$EPOCHREALTIME
  for ((i = 0; i < runs; i++)); do "$@" >/dev/null 2>&1 || true; done
  t1=$EPOCHREALTIME
  after=$(awk '{print $14 + $15 + $16 + $17}' /proc/$$/stat)
  local tick
  tick=$(getconf CLK_TCK)
  awk -v l="$label" -v c=$((after - before)) -v k="$tick" -v n="$runs" -v a="$t0" -v b="$t1" \
    'BEGIN { printf "%-34s CPU %6.1f ms  wall %6.1f ms per run\n", l, 1000 * c / k / n, 1000 * (b - a) / n }'
}
per_run "korvid-run, input stop" "$root/korvid-run" stop.inp 1
per_run "korvid-run script alone" env KORVID_BIN="$work/fake" "$root/korvid-run" stop.inp 1
