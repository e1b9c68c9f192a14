#!/usr/bin/env bash
# gfdft_scaling.sh [options] [MOLECULE...]: grid-free DFT (RHF, default Huckel guess) at several
# process counts: wall time of the integral phase and the master's CPU in it, wall time of the SCF
# step and per SCF iteration, the master's Fock time per iteration, the iteration count and the
# energy, with the load before each run.
#
#   --build DIR      korvid build directory (default ./build)
#   --procs LIST     process counts, comma-separated (default 1,4,8)
#   --dft WORDS      $DFT keywords after METHOD=GRIDFREE (default AUXFUN=NONE: four-centre)
#   --functional W   DFTTYP (default BLYP)
#   --mwords N       MWORDS (default 60)
#   --maxit N        MAXIT (default 30): a fixed number of iterations for the per-iteration cells of
#                    large auxiliary-basis runs (the energy column is then empty: not converged)
#   --repeat N       run every cell N times, a row each (default 1): on a busy machine the fastest
#                    of the repetitions is the least disturbed
#   --iters          also print every iteration: its wall time and the density change it ended with
#   --keep DIR       keep inputs and outputs in DIR (NAME.npN.out, and NAME.npN.ts with every line
#                    prefixed by the time it arrived)
# The program writes its output a line at a time, so the script stamps each line with the time it
# arrives (microseconds) and takes the wall clocks from the stamps: the integral phase from the
# last total-wall-clock line before "DFT INTEGRAL EVALUATION" to "END OF DFT INTEGRALS", the SCF
# from the iteration table's heading to the final energy, an iteration from the line of the one
# before (the heading for the first). icpu is the master's step CPU of the integral phase as the
# program prints it (0.01 s). MOLECULE: names of bench/molecules/*.xyz (default benzene water10).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
build=$bench_root/build procs=1,4,8 dft="AUXFUN=NONE" func=BLYP mwords=60 maxit=30 keep= iters=0 repeat=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--procs|--mwords|--keep) bench_option "$@"; shift "$took";;
    --dft) dft=$2; shift 2;;
    --functional) func=$2; shift 2;;
    --maxit) maxit=$2; shift 2;;
    --iters) iters=1; shift;;
    --repeat) repeat=$2; shift 2;;
    -h|--help) sed -n '2,24p' "$0"; exit 0;;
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

# stamp_of PATTERN FILE: the stamp of the first line containing PATTERN.
stamp_of() { awk -v p="$2" 'index($0, p) { print $1; exit }' "$1"; }
# stamp_before PATTERN FILE: the stamp of the last total-wall-clock line before the first line
# containing PATTERN (the end of the step before).
stamp_before() { awk -v p="$2" '/TOTAL WALL CLOCK TIME=/ { w = $1 } index($0, p) { print w; exit }' "$1"; }
# iteration_rows FILE: stamp, iteration and density change of every row of the iteration table.
iteration_rows() {
  awk '/ITER EX/ { t = 1; next } t && /FINAL R-|DENSITY CONVERGED|SCF IS UNCONVERGED/ { exit }
    t && $2 ~ /^[0-9]+$/ && $3 ~ /^[0-9]+$/ && $4 ~ /^[0-9]+$/ && $5 ~ /^-?[0-9]+\.[0-9]+$/ { print $1, $2, $7 }' "$1"
}

printf '%-10s %5s %9s %7s %8s %10s %9s %6s %10s %20s  %s\n' molecule procs "ints(s)" "icpu" "aux(s)" "scf(s)" "s/iter" \
  iters "fock/it" energy load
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
  for np in ${procs//,/ }; do for rep in $(seq 1 "$repeat"); do
    load=$(cut -d' ' -f1 /proc/loadavg)
    out=$m.np$np.out ts=$m.np$np.ts
    [ "$repeat" -gt 1 ] && out=$m.np$np.r$rep.out ts=$m.np$np.r$rep.ts
    "$bench_root/korvid-run" "$m.inp" "$np" 2>&1 | while IFS= read -r line; do
      printf '%s %s\n' "$EPOCHREALTIME" "$line"
    done >"$ts"
    cut -d' ' -f2- "$ts" >"$out"
    i0=$(stamp_before "$ts" "DFT INTEGRAL EVALUATION") i1=$(stamp_of "$ts" "END OF DFT INTEGRALS")
    s0=$(stamp_of "$ts" "ITER EX") s1=$(stamp_of "$ts" "FINAL R-")
    [ -z "$s1" ] && s1=$(iteration_rows "$ts" | awk 'END { print $1 }')
    icpu=$(awk '/END OF DFT INTEGRALS/ { f = 1 } f && /STEP CPU TIME *=/ { sub(/.*STEP CPU TIME *= */, ""); print $1; exit }' "$out")
    it=$(awk '/FINAL R-.* ENERGY IS/ { print $(NF-1) }' "$out")
    [ -z "$it" ] && it=$(iteration_rows "$ts" | awk 'END { print $2 }')
    e=$(awk '/FINAL R-.* ENERGY IS/ { if ($5 != 0) print $5 }' "$out")
    fk=$(awk '/TIME TO FORM FOCK OPERATORS=/ { gsub(/[()]/, ""); print $(NF-1) }' "$out")
    ax=$(awk '/GENERATED AUXILIARY BASIS WITH/ { a = 1 } a && /^ TIME TO (EVALUATE|ORTHOGONALIZE)/ && !/OVERLAP/ {
      s += $NF; n++ } END { if (n) printf "%.1f", s; else print "-" }' "$out")
    awk -v m="$m" -v np="$np" -v i0="$i0" -v i1="$i1" -v s0="$s0" -v s1="$s1" -v it="$it" -v fk="$fk" \
        -v e="$e" -v load="$load" -v ax="$ax" -v icpu="${icpu:--}" 'BEGIN {
      ints = (i0 != "" && i1 != "") ? sprintf("%.3f", i1 - i0) : "-"
      scf = (s0 != "" && s1 != "") ? sprintf("%.2f", s1 - s0) : "-"
      per = (scf != "-" && it > 0) ? sprintf("%.3f", (s1 - s0) / it) : "-"
      printf "%-10s %5d %9s %7s %8s %10s %9s %6s %10s %20s  %s\n", m, np, ints, icpu, ax, scf, per, it, fk, e, load }'
    if [ "$iters" = 1 ]; then
      iteration_rows "$ts" | awk -v t0="$s0" '{ printf "    iteration %3d  %9.3f s  density change %s\n", $2, $1 - t0, $3; t0 = $1 }'
    fi
  done; done
done
