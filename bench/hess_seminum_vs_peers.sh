#!/usr/bin/env bash
# hess_seminum_vs_peers.sh [options] [MOLECULE...]: the semi-numerical RHF/6-31G(d) Hessian
# (METHOD=SEMINUM NVIB=2, analytic gradients at +-0.01 bohr displacements, the point group used
# to skip equivalent atoms) of korvid against psi4's finite differences of analytic gradients and
# nwchem's frequency task, on the same molecule, bohr geometry and basis (Cartesian d), at each
# process/thread count. One row per molecule and count: basis functions, wall seconds of the whole
# run of each program (SCF, Hessian and frequencies), korvid's gradient count and its ratios.
#   korvid: ./korvid-run DECK NP, RUNTYP=HESSIAN, $FORCE METHOD=SEMINUM NVIB=2, the molecule's group
#   psi4:   frequency('scf', dertype=1) (displacements in the molecule's largest Abelian subgroup),
#           scf_type pk, NP threads
#   nwchem: task scf freq (analytic Hessian), mpirun -np NP
#
#   --build DIR      korvid build directory (default ./build; a Release build is what counts)
#   --procs "1 8"    process/thread counts (default "1 8")
#   --keep DIR       keep inputs and outputs in DIR
#   --no-psi4, --no-nwchem   leave a peer out
# MOLECULE: names of bench/molecules/*.xyz (default benzene_d6h: 102 functions, D6h).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
build=$bench_root/build procs="1 8" keep= psi4=1 nwchem=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--procs|--keep|--no-psi4|--no-nwchem) bench_option "$@"; shift "$took";;
    -h|--help) sed -n '2,18p' "$0"; exit 0;;
    --*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
mols=("$@")
[ ${#mols[@]} -eq 0 ] && mols=(benzene_d6h)
bench_need_binaries "$build" || exit 2
if [ "$nwchem" = 1 ] && ! command -v nwchem >/dev/null 2>&1; then echo "nwchem is not installed" >&2; exit 2; fi
if [ -n "$keep" ]; then mkdir -p "$keep"; work=$(cd "$keep" && pwd); else
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-seminum.XXXXXX"); trap 'rm -rf "$work"' EXIT; fi

psi4_freq_input() {  # MOLFILE THREADS
  psi4_scf_frame "$1" "$2" 6-31g* -
  echo "frequency('scf', dertype=1)"
}

nwchem_freq_input() {  # MOLFILE
  nwchem_scf_frame "$1" 6-31g* "nocenter noautoz"
  echo "scf"
  echo " thresh 1e-8"
  echo "end"
  echo "task scf freq"
}

echo "korvid: $build; psi4 $(cd "$work" && psi4 --version 2>/dev/null | tail -n 1) scf_type pk; nwchem $(dpkg-query -W -f '${Version}' nwchem 2>/dev/null)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-12s %5s %4s %6s %9s %9s %9s %8s %8s\n' molecule nbf np grads korvid_s psi4_s nwchem_s k/psi4 k/nwchem
for name in "${mols[@]}"; do
  mol=$bench_molecules/$name.xyz
  [ -r "$mol" ] || { echo "no molecule file $mol" >&2; exit 2; }
  for np in $procs; do
    dir=$work/$name.np$np; mkdir -p "$dir"
    korvid_deck "$mol" "$name RHF/6-31G(D) SEMI-NUMERICAL HESSIAN" default huckel "" 200 |
      sed 's/RUNTYP=ENERGY/RUNTYP=HESSIAN/; s/^ \$SCF / $FORCE METHOD=SEMINUM NVIB=2 $END\n $SCF /' >"$dir/$name.inp" || exit 2
    (cd "$dir" && KORVID_NO_BUILD=1 KORVID_BUILD=$build timed "$bench_root/korvid-run" "$name.inp" "$np" >"$name.out" \
       2>"$name.err"; echo "$ELAPSED" >k.time)
    kt=$(cat "$dir/k.time"); grads=$(grep -c "ITER EX DEM" "$dir/$name.out")
    grep -q "END OF NORMAL COORDINATE ANALYSIS" "$dir/$name.out" || kt=-
    pt=- nt=-
    if [ "$psi4" = 1 ]; then
      psi4_freq_input "$mol" "$np" >"$dir/$name.psi4in"
      timed run_psi4 "$dir" "$name.psi4in" "$name.psi4out" "$np"; pt=$ELAPSED
      grep -q "Harmonic Vibrational Analysis\|Vibration  " "$dir/$name.psi4out" || pt=-
    fi
    if [ "$nwchem" = 1 ]; then
      nwchem_freq_input "$mol" >"$dir/$name.nw"
      # Open MPI refuses the root account of a container unless told twice.
      (cd "$dir" && OMP_NUM_THREADS=1 OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 \
         timed env OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 mpirun --oversubscribe -np "$np" nwchem "$name.nw" >"$name.nwout" 2>"$name.nwerr"; echo "$ELAPSED" >n.time)
      nt=$(cat "$dir/n.time"); grep -q "Projected Frequencies" "$dir/$name.nwout" || nt=-
    fi
    r() { if [ "$1" = - ] || [ "$2" = - ]; then echo -; else ratio "$1" "$2"; fi; }
    printf '%-12s %5s %4s %6s %9s %9s %9s %8s %8s\n' "$name" "$(korvid_nbf "$dir/$name.out")" "$np" "$grads" "$kt" "$pt" "$nt" \
      "$(r "$kt" "$pt")" "$(r "$kt" "$nt")"
  done
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
