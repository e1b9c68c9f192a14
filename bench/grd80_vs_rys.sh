#!/usr/bin/env bash
# grd80_vs_rys.sh [options] [MOLECULE:BASIS...]: the RHF gradient step alone (after the SCF) of
# korvid with GRDTYP=BEST (s, p and L quartets on the rotated-axis kernels) and GRDTYP=RYSQUAD
# (every quartet by Rys quadrature), against psi4 and nwchem on the same molecule, geometry (bohr)
# and basis (Cartesian d), at each process/thread count. One row per molecule and count: basis
# functions, wall seconds of the gradient step of each run, korvid's two-electron CPU seconds of
# both paths, and the ratios RYSQUAD/BEST, BEST/psi4, BEST/nwchem.
#   korvid: wall clock from "BEGINNING ONE ELECTRON GRADIENT" to the timing line after
#           "END OF 2-ELECTRON GRADIENT"; the step CPU seconds of that last line (master)
#   psi4:   gradient('scf', ref_wfn=wfn) after a separate energy(), scf_type pk, NP threads
#   nwchem: the 1-e plus 2-e wall seconds of its gradient timing table (mpirun -np NP)
#
#   --build DIR      korvid build directory (default ./build; a Release build is what counts)
#   --procs "1 8"    process/thread counts (default "1 8")
#   --keep DIR       keep inputs and outputs in DIR
#   --no-psi4, --no-nwchem   leave a peer out
#   --icut N         korvid's ICUT (default 9; the peers keep their own screening)
# MOLECULE:BASIS: a name of bench/molecules/*.xyz and 6-31g or 6-31g* (default hexadecane:6-31g,
# 212 functions of s and L shells only, and octane:6-31g*).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
build=$bench_root/build procs="1 8" keep= psi4=1 nwchem=1 icut=9
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--procs|--keep|--no-psi4|--no-nwchem) bench_option "$@"; shift "$took";;
    --icut) [ $# -ge 2 ] || { echo "--icut needs a value" >&2; exit 2; }; icut=$2; shift 2;;
    -h|--help) sed -n '2,21p' "$0"; exit 0;;
    --*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
runs=("$@")
[ ${#runs[@]} -eq 0 ] && runs=(hexadecane:6-31g octane:6-31g*)
bench_need_binaries "$build" || exit 2
if [ "$nwchem" = 1 ] && ! command -v nwchem >/dev/null 2>&1; then echo "nwchem is not installed" >&2; exit 2; fi
if [ -n "$keep" ]; then mkdir -p "$keep"; work=$(cd "$keep" && pwd); else
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-grd80bench.XXXXXX"); trap 'rm -rf "$work"' EXIT; fi

# korvid_2e_cpu OUTPUT: CPU seconds of the two-electron gradient step (master)
# (one process: "STEP CPU TIME =  x"; several: " ON NODE     0 STEP CPU TIME=  x").
korvid_2e_cpu() {
  awk '/END OF 2-ELECTRON GRADIENT/ {done = 1}
       done && /STEP CPU TIME *=/ {sub(/.*STEP CPU TIME *= */, ""); print $1; exit}' "$1"
}

korvid_basis() { case "$1" in 6-31g) echo "GBASIS=N31 NGAUSS=6";; 6-31g\*) echo "GBASIS=N31 NGAUSS=6 NDFUNC=1";;
  *) echo "unknown basis $1" >&2; return 1;; esac; }

psi4_gradient_input() {  # MOLFILE THREADS BASIS
  psi4_scf_frame "$1" "$2" "$3" c1
  cat <<EOP
import time
e, wfn = energy('scf', return_wfn=True)
t0 = time.time()
g = gradient('scf', ref_wfn=wfn)
print_out("GRADIENT WALL %.3f\n" % (time.time() - t0))
EOP
}

nwchem_input() {  # MOLFILE BASIS
  nwchem_scf_frame "$1" "$2" "nocenter noautosym noautoz"
  echo "scf"
  echo " thresh 1e-8"
  echo "end"
  echo "task scf gradient"
}

echo "korvid: $build; psi4 $(cd "$work" && psi4 --version 2>/dev/null | tail -n 1) scf_type pk; nwchem $(dpkg-query -W -f '${Version}' nwchem 2>/dev/null)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg); korvid ICUT=$icut"
printf '%-12s %-7s %5s %3s %8s %8s %8s %8s %8s %8s %7s %7s %7s\n' molecule basis nbf np best_s rys_s best2e rys2e psi4_s nwchem_s rys/bst b/psi4 b/nwc
for run in "${runs[@]}"; do
  name=${run%%:*} basis=${run#*:}
  mol=$bench_molecules/$name.xyz
  [ -r "$mol" ] || { echo "no molecule file $mol" >&2; exit 2; }
  kb=$(korvid_basis "$basis") || exit 2
  for np in $procs; do
    dir=$work/$name.np$np; mkdir -p "$dir"
    declare -A wall=() cpu=()
    for t in BEST RYSQUAD; do
      korvid_deck "$mol" "$name RHF/$basis GRADIENT" default huckel "" 100 |
        sed "s/RUNTYP=ENERGY/RUNTYP=GRADIENT/; s/ ICHARG=0 MAXIT=200/ GRDTYP=$t ICUT=$icut/; s/\\\$BASIS .* \\\$END/\$BASIS $kb \$END/" \
        >"$dir/$name.$t.inp" || exit 2
      (cd "$dir" && KORVID_NO_BUILD=1 KORVID_BUILD=$build "$bench_root/korvid-run" "$name.$t.inp" "$np" >"$name.$t.out" 2>"$name.$t.err")
      wall[$t]=$(korvid_gradient_wall "$dir/$name.$t.out"); wall[$t]=${wall[$t]:--}
      cpu[$t]=$(korvid_2e_cpu "$dir/$name.$t.out"); cpu[$t]=${cpu[$t]:--}
    done
    pt=- nt=-
    if [ "$psi4" = 1 ]; then
      psi4_gradient_input "$mol" "$np" "$basis" >"$dir/$name.psi4in"
      run_psi4 "$dir" "$name.psi4in" "$name.psi4out" "$np"
      pt=$(awk '/^GRADIENT WALL/ {print $3}' "$dir/$name.psi4out"); pt=${pt:--}
    fi
    if [ "$nwchem" = 1 ]; then
      nwchem_input "$mol" "$basis" >"$dir/$name.nw"
      # Open MPI refuses the root account of a container unless told twice.
      (cd "$dir" && OMP_NUM_THREADS=1 OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 \
         env OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 mpirun --oversubscribe -np "$np" nwchem "$name.nw" >"$name.nwout" 2>"$name.nwerr")
      nt=$(nwchem_gradient_wall "$dir/$name.nwout"); nt=${nt:--}
    fi
    printf '%-12s %-7s %5s %3s %8s %8s %8s %8s %8s %8s %7s %7s %7s\n' "$name" "$basis" "$(korvid_nbf "$dir/$name.BEST.out")" "$np" \
      "${wall[BEST]}" "${wall[RYSQUAD]}" "${cpu[BEST]}" "${cpu[RYSQUAD]}" "$pt" "$nt" \
      "$(ratio "${cpu[RYSQUAD]}" "${cpu[BEST]}")" "$(ratio "${wall[BEST]}" "$pt")" "$(ratio "${wall[BEST]}" "$nt")"
  done
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
