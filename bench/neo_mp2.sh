#!/usr/bin/env bash
# neo_mp2.sh [options] [MOLECULE]: NEO-MP2/6-31G(d) (Cartesian d) with a DZSPDN nuclear basis on
# one quantum proton (DIAGZN, NEMPLV=2), beside the plain MP2 of the same molecule (korvid's own
# serial MP2), both on one process (target: NEO-MP2 at most 1.5 times the MP2). One row per run:
#   run        mp2 or neomp2
#   korvid     whole-run wall seconds
#   inprog     the program's own TOTAL WALL CLOCK TIME
#   ratio      whole-run wall over the MP2's
#   E          E(MP2) (the NEO-MP2 one for neomp2)
#   e2ep       E(2EP) (neomp2 only)
#   load       one-minute load average at the end of the row
#
#   --build DIR      korvid build directory (default ./build)
#   --keep DIR       keep inputs and outputs in DIR
# MOLECULE: a name of bench/molecules/*.xyz (default water5); the quantum proton is its first
# hydrogen atom.
set -uo pipefail
bench_root=$(cd "$(dirname "$0")/.." && pwd)
build=$bench_root/build keep= peers=0
source "$(dirname "$0")/bench_common.sh"
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--keep) bench_option "$@"; shift "$took";;
    -h|--help) sed -n '2,16p' "$0"; exit 0;;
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
first_h() { atoms | awk '$2 == 1 {print NR; exit}'; }
deck() {  # 0 plain MP2, 1 NEO-MP2
  echo " \$CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR ISKPRP=1 MPLEVL=2 \$END"
  echo " \$SYSTEM MWORDS=100 \$END"
  echo " \$BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 \$END"
  echo " \$SCF CONV=1.0E-7 \$END"
  if [ "$1" = 1 ]; then echo " \$NEO NUNIQN=1 IUNIQN(1)=$(first_h) NEOSCF=DIAGZN BASNUC=DZSPDN NEMPLV=2 \$END"; fi
  echo " \$DATA"
  echo "$name"
  echo "C1"
  atoms | awk '{printf "%s %s.0 %s %s %s\n", $1, $2, $3, $4, $5}'
  echo " \$END"
}
wall() { /usr/bin/time -f %e -o "$1.time" bash -c "$2" >/dev/null 2>&1; cat "$1.time"; }
printf "%-7s %8s %7s %6s %18s %14s %5s\n" run korvid inprog ratio E e2ep load
base=
for neo in 0 1; do
  run=mp2; [ "$neo" = 1 ] && run=neomp2
  deck "$neo" >"$work/$run.inp"
  t=$(wall "$work/$run" "cd '$work' && KORVID_NO_BUILD=1 KORVID_BUILD='$build' '$bench_root/korvid-run' $run.inp 1 >$run.out 2>&1")
  e=$(awk '/E\(MP2\)=/ {e = $2} END {print e}' "$work/$run.out")
  ep=$(awk '/E\(2EP\)=/ {e = $2} END {print e}' "$work/$run.out"); [ -z "$ep" ] && ep=-
  ip=$(awk '/TOTAL WALL CLOCK TIME=/ {t = $5} END {print t}' "$work/$run.out")
  [ -z "$base" ] && base=$t
  printf "%-7s %8s %7s %6s %18s %14s %5s\n" "$run" "$t" "$ip" "$(awk -v a="$base" -v b="$t" 'BEGIN {printf "%.2f", b / a}')" \
    "$e" "$ep" "$(cut -d' ' -f1 /proc/loadavg)"
done
