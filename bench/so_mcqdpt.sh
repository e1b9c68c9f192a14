#!/usr/bin/env bash
# so_mcqdpt.sh [--build DIR] [--procs "1 8"] [--keep DIR]: a transition run over MC-QDPT states,
# CH2 6-31G(d) (Cartesian, 25 functions, C2v), blocks 1A1 and 3B1 with two states each, CAS(6,6)
# over the RHF orbitals of 1A1 (C 1s frozen, no doubly occupied MC-QDPT orbital, 18 external),
# OPERAT=HSO1 with PARMP=0 (MC-QDPT energies on the diagonal of one spin-orbit matrix) and with
# PARMP=1 (the second-order couplings, direct route NFFBUF=0 and form-factor route NFFBUF=3
# NMOACT, the default). A row gives the wall
# seconds of the MC-QDPT calculations of both blocks (from the clock line before the first block
# banner to the one after the last MC-QDPT), which are the spin-free MC-QDPT runs of the same
# blocks, and of the spin-orbit part after them (to the clock line after the dimension line), and
# their ratio (target: at most 2). The one-minute load average ends the row.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$root/build procs="1 8" keep=""
source "$(dirname "$0")/bench_common.sh"
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--procs|--keep) bench_option "$@"; shift "$took";;
    *) sed -n '2,10p' "$0"; exit 2;;
  esac
done
work=${keep:-$(mktemp -d "${TMPDIR:-/tmp}/korvid-soqdbench.XXXXXX")}
mkdir -p "$work"
[ -n "$keep" ] || trap 'rm -rf "$work"' EXIT
export KORVID_NO_BUILD=1 KORVID_BUILD=$build
geometry() { printf '%s\n' "CNV 2" "" "C 6.0 0.0 0.0 0.0" "H 1.0 0.0 1.644 1.251"; }
{
  echo " \$CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR ICUT=11 \$END"
  echo " \$SYSTEM MWORDS=200 \$END"
  echo " \$BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 \$END"
  echo " \$SCF NCONV=8 \$END"
  echo " \$DATA"; echo "CH2"; geometry; echo " \$END"
} >"$work/ch2_rhf.inp"
(cd "$work" && KORVID_SCRATCH=$work/scr_rhf "$root/korvid-run" ch2_rhf.inp 1 >ch2_rhf.out 2>&1) ||
  { echo "the RHF run failed ($work/ch2_rhf.out)"; exit 1; }
{
  echo " \$CONTRL SCFTYP=NONE RUNTYP=TRANSITN UNITS=BOHR ICUT=11 MPLEVL=2 \$END"
  echo " \$SYSTEM MWORDS=200 \$END"
  echo " \$MRMP RDVECS=.TRUE. \$END"
  echo " \$BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 \$END"
  echo " \$TRANST OPERAT=HSO1 NFZC=1 NOCC=7 NUMCI=2 IROOTS(1)=2,2 NSTATE(1)=2,2"
  echo "   PARMP=0 \$END"
  echo " \$MCQD1 NMOFZC=1 NMODOC=0 NMOACT=6 NEL=8 MULT=1 ISTSYM=1 NSTATE=2 \$END"
  echo " \$MCQD2 NMOFZC=1 NMODOC=0 NMOACT=6 NEL=8 MULT=3 ISTSYM=3 NSTATE=2 \$END"
  echo " \$DATA"; echo "CH2"; geometry; echo " \$END"
  sed -n '/^ \$VEC/,/^ \$END/p' "$work/ch2_rhf.dat" | sed '1s/\$VEC */$VEC1/'
} >"$work/ch2_soqd.inp"
phases() {  # output: MC-QDPT seconds, spin-orbit seconds
  awk '
    function wall(l) { sub(/.*TIME= */, "", l); sub(/ SECONDS.*/, "", l); return l + 0 }
    /MCQDPT CALCULATION$/ && !started { started = 1; start = last }
    /END OF MC-QDPT2 \(MR-MP2\) CALCULATION/ { aftermq = 1 }
    /DIMENSION OF HSO MATRIX/ { afterso = 1 }
    /TOTAL WALL CLOCK TIME=/ {
      t = wall($0)
      if (aftermq) { mqend = t; aftermq = 0 }
      if (afterso && !soend) soend = t
      last = t
    }
    END { if (!soend) soend = last; printf "%.2f %.2f\n", mqend - start, soend - mqend }' "$1"
}
sed 's/   PARMP=0 \$END/   PARMP=1 NFFBUF=0 $END/' "$work/ch2_soqd.inp" >"$work/ch2_direct.inp"
sed 's/   PARMP=0 \$END/   PARMP=1 $END/' "$work/ch2_soqd.inp" >"$work/ch2_ff.inp"
printf '%-12s %5s %10s %10s %8s %6s\n' route procs mcqdpt_s so_s so/mcqdpt load
for route in soqd direct ff; do
  for p in $procs; do
    out=$work/ch2_${route}_$p.out
    rm -rf "$work/scr_so"
    (cd "$work" && KORVID_SCRATCH=$work/scr_so taskset -c 2-14 "$root/korvid-run" ch2_$route.inp "$p" >"$out" 2>&1) ||
      { echo "$route, $p processes: the run failed ($out)"; continue; }
    read -r mq so < <(phases "$out")
    load=$(cut -d' ' -f1 /proc/loadavg)
    case $route in soqd) name="PARMP=0";; direct) name="direct";; *) name="form-factor";; esac
    awk -v r="$name" -v p="$p" -v mq="$mq" -v so="$so" -v ld="$load" 'BEGIN {
      printf "%-12s %5d %10.2f %10.2f %8.2f %6s\n", r, p, mq, so, so / (mq > 0 ? mq : 1e-9), ld }'
  done
done
