#!/usr/bin/env bash
# neo_gradient.sh [options] [MOLECULE]: the analytic NEO-HF/6-31G(d) gradient (Cartesian d) with
# DZSPDN nuclear bases, one quantum proton (DIAGZN) and four (RONHF, NUMULT=5), beside the plain
# RHF gradient of the same molecule, on 1 and on 4 processes. Targets: the NEO gradient at most
# twice the RHF one on 1 process, and at least 3 times faster on 4 processes than on 1. One row
# per run:
#   run        rhf, neo1 or neo4
#   np         processes
#   whole      whole-run wall seconds (no closing pause: KORVID_END_PAUSE=0)
#   in-prog    the program's TOTAL WALL CLOCK TIME (0.1 s resolution)
#   ratio      whole over korvid's RHF gradient on the same number of processes
#   speedup    whole on 1 process over whole on 4 (rows with np 4)
#   GMAX       the maximum gradient component
#   load       one-minute load average at the end of the row
#
#   --build DIR      korvid build directory (default ./build)
#   --keep DIR       keep inputs and outputs in DIR
# MOLECULE: a name of bench/molecules/*.xyz (default water5); the quantum protons are its first
# one or four hydrogen atoms.
set -uo pipefail
bench_root=$(cd "$(dirname "$0")/.." && pwd)
build=$bench_root/build keep= peers=0
source "$(dirname "$0")/bench_common.sh"
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--keep) bench_option "$@"; shift "$took";;
    -h|--help) sed -n '2,20p' "$0"; exit 0;;
    --*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
name=${1:-water5}
mol=$bench_root/bench/molecules/$name.xyz
[ -r "$mol" ] || { echo "no molecule file $mol" >&2; exit 2; }
[ -x "$build/bin/korvid" ] || { echo "no korvid binary in $build/bin" >&2; exit 2; }
bench_workdir "$keep"
atoms() { grep -v '^#' "$mol" | grep -v '^[[:space:]]*$'; }
hydrogens() { atoms | awk '$2 == 1 {print NR}' | head -"$1" | paste -sd, -; }
deck() {  # NQ (0 = plain RHF)
  echo " \$CONTRL SCFTYP=RHF RUNTYP=GRADIENT UNITS=BOHR ISKPRP=1 \$END"
  echo " \$SYSTEM MWORDS=100 \$END"
  echo " \$BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 \$END"
  echo " \$SCF CONV=1.0E-7 \$END"
  if [ "$1" = 1 ]; then echo " \$NEO NUNIQN=1 IUNIQN(1)=$(hydrogens 1) NEOSCF=DIAGZN BASNUC=DZSPDN \$END"; fi
  if [ "$1" = 4 ]; then
    echo " \$NEO NUNIQN=4 IUNIQN(1)=$(hydrogens 4) NEOSCF=RONHF NUMULT=5"
    echo "      BASNUC=DZSPDN \$END"
  fi
  echo " \$DATA"
  echo "$name"
  echo "C1"
  atoms | awk '{printf "%s %s.0 %s %s %s\n", $1, $2, $3, $4, $5}'
  echo " \$END"
}
wall() { /usr/bin/time -f %e -o "$1.time" bash -c "$2" >/dev/null 2>&1; cat "$1.time"; }
printf "%-6s %3s %8s %8s %6s %8s %12s %5s\n" run np whole in-prog ratio speedup GMAX load
declare -A t1 base
for np in 1 4; do
  for nq in 0 1 4; do
    run=rhf; [ "$nq" != 0 ] && run=neo$nq
    deck "$nq" >"$work/$run$np.inp"
    t=$(wall "$work/$run$np" "cd '$work' && KORVID_NO_BUILD=1 KORVID_END_PAUSE=0 KORVID_BUILD='$build' '$bench_root/korvid-run' $run$np.inp $np >$run$np.out 2>&1")
    g=$(awk '/MAXIMUM GRADIENT =/ {g = $NF} END {print g}' "$work/$run$np.out")
    ip=$(awk '/TOTAL WALL CLOCK TIME=/ {w = $5} END {print w}' "$work/$run$np.out")
    [ "$nq" = 0 ] && base[$np]=$t
    [ "$np" = 1 ] && t1[$run]=$t
    sp=-; [ "$np" = 4 ] && sp=$(awk -v a="${t1[$run]}" -v b="$t" 'BEGIN {printf "%.2f", a / b}')
    printf "%-6s %3s %8s %8s %6s %8s %12s %5s\n" "$run" "$np" "$t" "$ip" \
      "$(awk -v a="${base[$np]}" -v b="$t" 'BEGIN {printf "%.2f", b / a}')" "$sp" "$g" "$(cut -d' ' -f1 /proc/loadavg)"
  done
done
