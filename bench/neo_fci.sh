#!/usr/bin/env bash
# neo_fci.sh [options]: NEO full CI of HCN/6-31G with its proton quantum (DZSPDN nuclear basis),
# CAS(6,6) over the four lowest orbitals and ten active nuclear orbitals, beside the determinant
# full CI ($CIDET, CITYP=ZEDET) of the same electronic space with a classical proton, both on one
# process (target: the NEO-FCI at most 3 times the electronic CI for a product space 10 times
# larger), and the CASSCF (SOSCF) of the same electronic space, classical and NEO (all 20 nuclear
# orbitals active, as NEO-MCSCF requires), both from the RHF orbitals of the scf run. Each CI's time is the CPU seconds of the compute process (its own closing report) less
# those of the run of its SCF alone; every run is repeated five times and the shortest taken (a
# CI of 0.01 to 0.1 s beside a two-second run). One row per run:
#   run        scf, casci, neoscf, neofci, casscf or neocas (ci: the MCSCF run less the scf run)
#   korvid     whole-run wall seconds, the shortest of the five
#   cpu        CPU seconds of process 0, the shortest of the five
#   ci         cpu less that of its SCF run (casci and neofci)
#   ratio      the NEO-FCI's ci over the CAS-CI's
#   E          the last energy of the run
#   load       one-minute load average at the end of the row
#
#   --build DIR      korvid build directory (default ./build)
#   --keep DIR       keep inputs and outputs in DIR
set -uo pipefail
bench_root=$(cd "$(dirname "$0")/.." && pwd)
build=$bench_root/build keep= peers=0
source "$(dirname "$0")/bench_common.sh"
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--keep) bench_option "$@"; shift "$took";;
    -h|--help) sed -n '2,16p' "$0"; exit 0;;
    *) echo "unknown option $1" >&2; exit 2;;
  esac
done
mol=$bench_root/bench/molecules/hcn.xyz
[ -x "$build/bin/korvid" ] || { echo "no korvid binary in $build/bin" >&2; exit 2; }
bench_workdir "$keep"
mcdeck() {  # $1: 0 classical proton, 1 quantum
  echo " \$CONTRL SCFTYP=MCSCF UNITS=BOHR ISKPRP=1 \$END"
  echo " \$SYSTEM MWORDS=60 \$END"
  echo " \$BASIS GBASIS=N31 NGAUSS=6 \$END"
  echo " \$MCSCF SOSCF=.TRUE. \$END"
  echo " \$GUESS GUESS=MOREAD NORB=20 \$END"
  if [ "$1" = 1 ]; then
    echo " \$NEO NUNIQN=1 IUNIQN(1)=1 NEOSCF=MCSCF BASNUC=DZSPDN \$END"
    echo " \$NEODET NACT=20 NUCLEI=1 \$END"
  fi
  echo " \$DET NCORE=4 NACT=6 NELS=6 \$END"
  echo " \$DATA"
  echo "HCN"
  echo "C1"
  grep -v '^#' "$mol" | awk 'NF {printf "%s %s.0 %s %s %s\n", $1, $2, $3, $4, $5}'
  echo " \$END"
  awk '/ \$VEC/ {f = 1} f {print} f && / \$END/ {exit}' "$work/scf.dat"
}
deck() {  # $1: 0 classical proton, 1 quantum; $2: 0 SCF only, 1 with the CI
  local ci=""; [ "$2" = 1 ] && ci=" CITYP=ZEDET"
  echo " \$CONTRL SCFTYP=RHF$ci UNITS=BOHR ISKPRP=1 \$END"
  echo " \$SYSTEM MWORDS=60 \$END"
  echo " \$BASIS GBASIS=N31 NGAUSS=6 \$END"
  echo " \$SCF CONV=1.0E-8 \$END"
  if [ "$1" = 1 ]; then
    local fci=""; [ "$2" = 1 ] && fci=" NEOCI=FCI"
    echo " \$NEO NUNIQN=1 IUNIQN(1)=1 NEOSCF=DIAGZN BASNUC=DZSPDN$fci \$END"
    echo " \$NEODET NACT=10 NUCLEI=1 \$END"
  fi
  echo " \$CIDET NCORE=4 NACT=6 NELS=6 \$END"
  echo " \$DATA"
  echo "HCN"
  echo "C1"
  grep -v '^#' "$mol" | awk 'NF {printf "%s %s.0 %s %s %s\n", $1, $2, $3, $4, $5}'
  echo " \$END"
}
wall() { /usr/bin/time -f %e -o "$1.time" bash -c "$2" >/dev/null 2>&1; cat "$1.time"; }
printf "%-7s %8s %8s %8s %6s %18s %5s\n" run korvid cpu ci ratio E load
declare -A t c
for pair in "scf 0 0" "casci 0 1" "neoscf 1 0" "neofci 1 1" "casscf 0 2" "neocas 1 2"; do
  set -- $pair
  run=$1
  if [ "$3" = 2 ]; then mcdeck "$2" >"$work/$run.inp"; else deck "$2" "$3" >"$work/$run.inp"; fi
  best= bcpu=
  for rep in 1 2 3 4 5; do
    tt=$(wall "$work/$run" "cd '$work' && KORVID_NO_BUILD=1 KORVID_BUILD='$build' '$bench_root/korvid-run' $run.inp 1 >$run.out 2>&1")
    cc=$(awk '$1 == "0:" && $3 == "+" {c = $NF} END {print c}' "$work/$run.out")
    best=$(awk -v a="$best" -v b="$tt" 'BEGIN {print (a == "" || b < a) ? b : a}')
    bcpu=$(awk -v a="$bcpu" -v b="$cc" 'BEGIN {print (a == "" || b < a) ? b : a}')
  done
  t[$run]=$best c[$run]=$bcpu
  e=$(awk '/FINAL RHF ENERGY IS/ {e = $5} /STATE=.*ENERGY =/ {if (!s) e = $NF; s = 1} /STATE   1  ENERGY=/ {e = $4}
           /FINAL MCSCF ENERGY IS/ {e = $5} END {print e}' "$work/$run.out")
  ci=- ratio=-
  case $run in
    casci) ci=$(awk -v a="${c[casci]}" -v b="${c[scf]}" 'BEGIN {printf "%.4f", a - b}');;
    neofci) ci=$(awk -v a="${c[neofci]}" -v b="${c[neoscf]}" 'BEGIN {printf "%.4f", a - b}')
            ratio=$(awk -v a="$ci" -v b="${c[casci]}" -v c="${c[scf]}" 'BEGIN {printf "%.2f", a / (b - c)}');;
    casscf) ci=$(awk -v a="${c[casscf]}" -v b="${c[scf]}" 'BEGIN {printf "%.4f", a - b}');;
    neocas) ci=$(awk -v a="${c[neocas]}" -v b="${c[neoscf]}" 'BEGIN {printf "%.4f", a - b}')
            ratio=$(awk -v a="$ci" -v b="${c[casscf]}" -v c="${c[scf]}" 'BEGIN {printf "%.2f", a / (b - c)}');;
  esac
  printf "%-7s %8s %8s %8s %6s %18s %5s\n" "$run" "${t[$run]}" "${c[$run]}" "$ci" "$ratio" "$e" "$(cut -d' ' -f1 /proc/loadavg)"
done
