#!/usr/bin/env bash
# gfdft_scaling.sh [options] [MOLECULE...]: grid-free DFT (RHF, default Huckel guess) at several
# process counts: wall time of the integral phase, wall time per SCF iteration, the master's Fock
# time per iteration, the iteration count and the energy, with the load before each run.
#
#   --build DIR      korvid build directory (default ./build)
#   --procs LIST     process counts, comma-separated (default 1,4,8)
#   --dft WORDS      $DFT keywords after METHOD=GRIDFREE (default AUXFUN=NONE: four-centre)
#   --functional W   DFTTYP (default BLYP)
#   --mwords N       MWORDS (default 60)
#   --maxit N        MAXIT (default 30): a fixed number of iterations for the per-iteration cells of
#                    large auxiliary-basis runs (the energy column is then empty: not converged)
#   --keep DIR       keep inputs and outputs in DIR
# The wall clocks are the program's own (0.1 s resolution): the integral phase is the difference
# of the total wall clock after the step that ends with "END OF DFT INTEGRALS" and after the step
# before it, the SCF wall the difference around the step that prints the final energy.
# MOLECULE: names of bench/molecules/*.xyz (default benzene water10).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
build=$bench_root/build procs=1,4,8 dft="AUXFUN=NONE" func=BLYP mwords=60 maxit=30 keep=
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(cd "$2" && pwd); shift 2;;
    --procs) procs=$2; shift 2;;
    --dft) dft=$2; shift 2;;
    --functional) func=$2; shift 2;;
    --mwords) mwords=$2; shift 2;;
    --maxit) maxit=$2; shift 2;;
    --keep) keep=$2; shift 2;;
    -h|--help) sed -n '2,17p' "$0"; exit 0;;
    --*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
mols=("$@")
[ ${#mols[@]} -eq 0 ] && mols=(benzene water10)
if [ ! -x "$build/bin/korvid" ]; then
  echo "no korvid binary in $build/bin: build first" >&2
  exit 2
fi
if [ -n "$keep" ]; then mkdir -p "$keep"; work=$(cd "$keep" && pwd); else
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-gfdft-bench.XXXXXX"); trap 'rm -rf "$work"' EXIT
fi
cd "$work" || exit 2
export KORVID_NO_BUILD=1 KORVID_BUILD=$build

# wall_after LINE_PATTERN FILE: the first total wall clock printed after the first line matching.
wall_after() { awk -v p="$1" 'index($0, p) { f = 1 } f && /TOTAL WALL CLOCK TIME=/ { print $5; exit }' "$2"; }
# wall_before LINE_PATTERN FILE: the last total wall clock printed before the first line matching.
wall_before() { awk -v p="$1" '/TOTAL WALL CLOCK TIME=/ { w = $5 } index($0, p) { print w; exit }' "$2"; }

printf '%-10s %5s %10s %8s %10s %10s %6s %10s %20s  %s\n' molecule procs "ints(s)" "aux(s)" "scf(s)" "s/iter" iters \
  "fock/it" energy load
for m in "${mols[@]}"; do
  mol=$bench_molecules/$m.xyz
  [ -r "$mol" ] || { echo "no molecule $m" >&2; continue; }
  {
    echo " \$CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR DFTTYP=$func MAXIT=$maxit \$END"
    echo " \$SYSTEM MWORDS=$mwords \$END"
    echo " \$BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 \$END"
    echo " \$DFT METHOD=GRIDFREE $dft \$END"
    echo " \$DATA"
    echo "$m grid-free $func"
    echo "C1"
    mol_atoms "$mol" | awk '{printf "%s %s.0 %s %s %s\n", $1, $2, $3, $4, $5}'
    echo " \$END"
  } >"$m.inp"
  for np in ${procs//,/ }; do
    load=$(cut -d' ' -f1 /proc/loadavg)
    out=$m.np$np.out
    "$bench_root/korvid-run" "$m.inp" "$np" >"$out" 2>&1
    i0=$(wall_before "DFT INTEGRAL EVALUATION" "$out") i1=$(wall_after "END OF DFT INTEGRALS" "$out")
    s0=$(wall_before "ITER EX" "$out") s1=$(wall_after "FINAL R-" "$out")
    it=$(awk '/FINAL R-.* ENERGY IS/ { print $(NF-1) }' "$out")
    e=$(awk '/FINAL R-.* ENERGY IS/ { if ($5 != 0) print $5 }' "$out")
    fk=$(awk '/TIME TO FORM FOCK OPERATORS=/ { gsub(/[()]/, ""); print $(NF-1) }' "$out")
    ax=$(awk '/GENERATED AUXILIARY BASIS WITH/ { a = 1 } a && /^ TIME TO (EVALUATE|ORTHOGONALIZE)/ && !/OVERLAP/ {
      s += $NF; n++ } END { if (n) printf "%.1f", s; else print "-" }' "$out")
    awk -v m="$m" -v np="$np" -v i0="$i0" -v i1="$i1" -v s0="$s0" -v s1="$s1" -v it="$it" -v fk="$fk" \
        -v e="$e" -v load="$load" -v ax="$ax" 'BEGIN {
      ints = (i0 != "" && i1 != "") ? sprintf("%.1f", i1 - i0) : "-"
      scf = (s0 != "" && s1 != "") ? sprintf("%.1f", s1 - s0) : "-"
      per = (scf != "-" && it > 0) ? sprintf("%.2f", (s1 - s0) / it) : "-"
      printf "%-10s %5d %10s %8s %10s %10s %6s %10s %20s  %s\n", m, np, ints, ax, scf, per, it, fk, e, load }'
  done
done
