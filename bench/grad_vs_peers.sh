#!/usr/bin/env bash
# grad_vs_peers.sh [options] [MOLECULE...]: the RHF/6-31G(d) gradient step alone (after the SCF)
# of korvid against psi4 and nwchem on the same molecule, geometry (bohr) and basis (Cartesian d),
# at each process/thread count. Prints one row per molecule and count: basis functions, the wall
# seconds of the gradient step of each program and korvid's ratios to them.
#   korvid: from the wall clock before "BEGINNING ONE ELECTRON GRADIENT" to the one after
#           "END OF 2-ELECTRON GRADIENT" (korvid-run with NP processes)
#   psi4:   gradient('scf', ref_wfn=wfn) after a separate energy(), scf_type pk, NP threads
#   nwchem: the 1-e plus 2-e gradient wall seconds of its timing table (task scf gradient,
#           mpirun -np NP)
#
#   --build DIR      korvid build directory (default ./build; a Release build is what counts)
#   --procs "1 8"    process/thread counts (default "1 8")
#   --keep DIR       keep inputs and outputs in DIR
#   --no-psi4, --no-nwchem   leave a peer out
# MOLECULE: names of bench/molecules/*.xyz (default octane hexadecane: 156 and 308 functions).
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
[ ${#mols[@]} -eq 0 ] && mols=(octane hexadecane)
bench_need_binaries "$build" || exit 2
if [ "$nwchem" = 1 ] && ! command -v nwchem >/dev/null 2>&1; then echo "nwchem is not installed" >&2; exit 2; fi
if [ -n "$keep" ]; then mkdir -p "$keep"; work=$(cd "$keep" && pwd); else
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-gradbench.XXXXXX"); trap 'rm -rf "$work"' EXIT; fi


psi4_gradient_input() {  # MOLFILE THREADS
  psi4_scf_frame "$1" "$2" 6-31g* c1
  cat <<EOP
import time
e, wfn = energy('scf', return_wfn=True)
t0 = time.time()
g = gradient('scf', ref_wfn=wfn)
print_out("GRADIENT WALL %.3f\n" % (time.time() - t0))
EOP
}

nwchem_input() {  # MOLFILE
  nwchem_scf_frame "$1" 6-31g* "nocenter noautosym noautoz"
  echo "scf"
  echo " thresh 1e-8"
  echo "end"
  echo "task scf gradient"
}

echo "korvid: $build; psi4 $(cd "$work" && psi4 --version 2>/dev/null | tail -n 1) scf_type pk; nwchem $(dpkg-query -W -f '${Version}' nwchem 2>/dev/null)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-12s %5s %4s %10s %10s %10s %8s %8s\n' molecule nbf np korvid_s psi4_s nwchem_s k/psi4 k/nwchem
for name in "${mols[@]}"; do
  mol=$bench_molecules/$name.xyz
  [ -r "$mol" ] || { echo "no molecule file $mol" >&2; exit 2; }
  for np in $procs; do
    dir=$work/$name.np$np; mkdir -p "$dir"
    korvid_deck "$mol" "$name RHF/6-31G(D) GRADIENT" default huckel "" 100 | sed 's/RUNTYP=ENERGY/RUNTYP=GRADIENT/' \
      >"$dir/$name.inp" || exit 2
    (cd "$dir" && KORVID_NO_BUILD=1 KORVID_BUILD=$build "$bench_root/korvid-run" "$name.inp" "$np" >"$name.out" 2>"$name.err")
    kt=$(korvid_gradient_wall "$dir/$name.out"); kt=${kt:--}
    pt=- nt=-
    if [ "$psi4" = 1 ]; then
      psi4_gradient_input "$mol" "$np" >"$dir/$name.psi4in"
      run_psi4 "$dir" "$name.psi4in" "$name.psi4out" "$np"
      pt=$(awk '/^GRADIENT WALL/ {print $3}' "$dir/$name.psi4out"); pt=${pt:--}
    fi
    if [ "$nwchem" = 1 ]; then
      nwchem_input "$mol" >"$dir/$name.nw"
      # Open MPI refuses the root account of a container unless told twice.
      (cd "$dir" && OMP_NUM_THREADS=1 OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 \
         env OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 mpirun --oversubscribe -np "$np" nwchem "$name.nw" >"$name.nwout" 2>"$name.nwerr")
      nt=$(nwchem_gradient_wall "$dir/$name.nwout"); nt=${nt:--}
    fi
    printf '%-12s %5s %4s %10s %10s %10s %8s %8s\n' "$name" "$(korvid_nbf "$dir/$name.out")" "$np" "$kt" "$pt" "$nt" \
      "$(ratio "$kt" "$pt")" "$(ratio "$kt" "$nt")"
  done
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
