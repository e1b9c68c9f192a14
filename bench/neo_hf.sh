#!/usr/bin/env bash
# neo_hf.sh [options] [MOLECULE]: NEO-HF/6-31G(d) (Cartesian d) with DZSPDN nuclear bases, one
# quantum proton (DIAGZN) and four (RONHF, NUMULT=5), beside the plain RHF of the same molecule,
# all on one process; psi4 and nwchem run the same RHF in the same script (neither has NEO), so
# the figure that compares is NEO-HF over RHF within korvid (target: at most 2), with the peers'
# RHF times for scale. One row per run:
#   run        rhf, neo1 or neo4
#   korvid     whole-run wall seconds (no closing pause: KORVID_END_PAUSE=0)
#   ratio      over korvid's RHF
#   E          final energy
#   psi4 / nwchem   RHF wall seconds of the peers (rhf row only)
#   load       one-minute load average at the end of the row
#
#   --build DIR      korvid build directory (default ./build)
#   --no-peers       leave psi4 and nwchem out
#   --keep DIR       keep inputs and outputs in DIR
# MOLECULE: a name of bench/molecules/*.xyz (default water5); the quantum protons are its first
# one or four hydrogen atoms.
set -uo pipefail
bench_root=$(cd "$(dirname "$0")/.." && pwd)
build=$bench_root/build keep= peers=1 psi4=1 nwchem=1
source "$(dirname "$0")/bench_common.sh"
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--no-peers|--keep) bench_option "$@"; shift "$took";;
    -h|--help) sed -n '2,18p' "$0"; exit 0;;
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
  echo " \$CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR ISKPRP=1 \$END"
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
printf "%-6s %8s %6s %18s %8s %8s %5s\n" run korvid ratio E psi4 nwchem load
base=
for nq in 0 1 4; do
  run=rhf; [ "$nq" != 0 ] && run=neo$nq
  deck "$nq" >"$work/$run.inp"
  t=$(wall "$work/$run" "cd '$work' && KORVID_NO_BUILD=1 KORVID_END_PAUSE=0 KORVID_BUILD='$build' '$bench_root/korvid-run' $run.inp 1 >$run.out 2>&1")
  e=$(awk '/FINAL RHF ENERGY IS/ {e = $5} END {print e}' "$work/$run.out")
  [ -z "$base" ] && base=$t
  pt=- nt=-
  if [ "$nq" = 0 ] && [ "$peers" = 1 ] && [ "$psi4" = 1 ] && command -v psi4 >/dev/null; then
    { echo "memory 2 gb"; echo "molecule { units bohr"; echo "no_com"; echo "no_reorient"; echo "symmetry c1"
      atoms | awk '{print $1, $3, $4, $5}'; echo "}"
      printf 'set {\n  basis 6-31g*\n  puream false\n  scf_type pk\n  d_convergence 1e-7\n}\n'; echo "energy('scf')"; } >"$work/psi4.in"
    pt=$(wall "$work/psi4" "cd '$work' && psi4 -n 1 psi4.in psi4.out")
  fi
  if [ "$nq" = 0 ] && [ "$peers" = 1 ] && [ "$nwchem" = 1 ] && command -v nwchem >/dev/null; then
    d=$work/nw; mkdir -p "$d"
    { echo "start nw"; echo "permanent_dir $d"; echo "scratch_dir $d"; echo "memory 2000 mb"
      echo "geometry units bohr noautosym noautoz nocenter"; atoms | awk '{print $1, $3, $4, $5}'
      echo "symmetry c1"; echo "end"; echo "basis cartesian"; echo " * library 6-31g*"; echo "end"
      echo "scf; thresh 1e-7; end"; echo "task scf energy"; } >"$d/nw.nw"
    nt=$(wall "$d/nw" "cd '$d' && OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 mpirun --bind-to none --oversubscribe -np 1 nwchem nw.nw >nw.out 2>nw.err")
  fi
  printf "%-6s %8s %6s %18s %8s %8s %5s\n" "$run" "$t" "$(awk -v a="$base" -v b="$t" 'BEGIN {printf "%.2f", b / a}')" \
    "$e" "$pt" "$nt" "$(cut -d' ' -f1 /proc/loadavg)"
done
