#!/usr/bin/env bash
# hess_vs_peers.sh [options] [MOLECULE...]: the analytic RHF/6-31G(d) Hessian of korvid against
# psi4 and nwchem on the same molecule, geometry (bohr) and basis (Cartesian d), at each
# process/thread count. One row per molecule and count: basis functions, wall seconds of korvid's
# second-derivative integral steps and, when its response step is connected, of its whole Hessian
# after the SCF; the peers' whole Hessian after their SCF; korvid's ratios to them.
#   korvid 2nd-derivative steps: wall clock from the line before "1ST AND 2ND INTEGRAL
#           DERIVATIVE CONTRIBUTIONS" to the one after "END OF 2-ELECTRON GRAD+HESS+FOCKDER"
#           (stvdd, ddint, dderjk)
#   korvid whole Hessian: from the same start to the timing line after the response step (the
#           normal-coordinate analysis excluded); "-" while the response step is not connected
#   psi4:   hessian('scf', ref_wfn=wfn) after a separate energy(), scf_type pk, NP threads
#   nwchem: task scf hessian after task scf energy, the wall seconds between the two task ends,
#           mpirun -np NP
#
#   --build DIR      korvid build directory (default ./build; a Release build is what counts)
#   --procs "1 8"    process/thread counts (default "1 8")
#   --keep DIR       keep inputs and outputs in DIR
#   --no-psi4, --no-nwchem   leave a peer out
# MOLECULE: names of bench/molecules/*.xyz (default benzene octane: 102 and 156 functions).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
build=$bench_root/build procs="1 8" keep= psi4=1 nwchem=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--procs|--keep|--no-psi4|--no-nwchem) bench_option "$@"; shift "$took";;
    -h|--help) sed -n '2,22p' "$0"; exit 0;;
    --*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
mols=("$@")
[ ${#mols[@]} -eq 0 ] && mols=(benzene octane)
bench_need_binaries "$build" || exit 2
if [ "$nwchem" = 1 ] && ! command -v nwchem >/dev/null 2>&1; then echo "nwchem is not installed" >&2; exit 2; fi
if [ -n "$keep" ]; then mkdir -p "$keep"; work=$(cd "$keep" && pwd); else
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-hessbench.XXXXXX"); trap 'rm -rf "$work"' EXIT; fi

# korvid_steps_wall OUTPUT: wall seconds of the second-derivative integral steps.
korvid_steps_wall() {
  awk '/1ST AND 2ND INTEGRAL DERIVATIVE CONTRIBUTIONS/ {start = last} /TOTAL WALL CLOCK TIME=/ {last = $5; if (done) {print last - start; exit}}
       /END OF 2-ELECTRON GRAD\+HESS\+FOCKDER/ {done = 1}' "$1"
}
# korvid_hessian_wall OUTPUT: wall seconds from the same start to the end of the response step.
korvid_hessian_wall() {
  grep -q 'IS NOT AVAILABLE YET' "$1" && { echo -; return; }
  awk '/1ST AND 2ND INTEGRAL DERIVATIVE CONTRIBUTIONS/ {start = last} /TOTAL WALL CLOCK TIME=/ {last = $5}
       /CARTESIAN FORCE CONSTANT MATRIX/ {print last - start; exit}' "$1"
}

psi4_hessian_input() {  # MOLFILE THREADS
  psi4_scf_frame "$1" "$2" 6-31g* c1
  cat <<EOP
import time
e, wfn = energy('scf', return_wfn=True)
t0 = time.time()
H = hessian('scf', ref_wfn=wfn)
print_out("HESSIAN WALL %.3f\n" % (time.time() - t0))
EOP
}

nwchem_input() {  # MOLFILE
  nwchem_scf_frame "$1" 6-31g* "nocenter noautosym noautoz"
  echo "scf"
  echo " thresh 1e-8"
  echo "end"
  echo "task scf energy"
  echo "task scf hessian"
}
# nwchem_hessian_wall OUTPUT: wall seconds between the end of the energy task and the end of the
# Hessian task (the "Task  times" lines).
nwchem_hessian_wall() { awk '/Task  times/ {n++; w[n] = $6; sub(/s$/, "", w[n])} END {if (n >= 2) printf "%.1f", w[2]}' "$1"; }

# ratio2 A B: A/B, or "-" when either is missing.
ratio2() { if [ "$1" = - ] || [ "$2" = - ]; then echo -; else ratio "$1" "$2"; fi; }

echo "korvid: $build; psi4 $(cd "$work" && psi4 --version 2>/dev/null | tail -n 1) scf_type pk; nwchem $(dpkg-query -W -f '${Version}' nwchem 2>/dev/null)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-10s %5s %4s %9s %9s %9s %9s %8s %8s %8s\n' molecule nbf np steps_s korvid_s psi4_s nwchem_s st/psi4 k/psi4 k/nwchem
for name in "${mols[@]}"; do
  mol=$bench_molecules/$name.xyz
  [ -r "$mol" ] || { echo "no molecule file $mol" >&2; exit 2; }
  for np in $procs; do
    dir=$work/$name.np$np; mkdir -p "$dir"
    korvid_deck "$mol" "$name RHF/6-31G(D) ANALYTIC HESSIAN" default huckel "" 200 | sed 's/RUNTYP=ENERGY/RUNTYP=HESSIAN/' \
      >"$dir/$name.inp" || exit 2
    (cd "$dir" && KORVID_NO_BUILD=1 KORVID_BUILD=$build "$bench_root/korvid-run" "$name.inp" "$np" >"$name.out" 2>"$name.err")
    st=$(korvid_steps_wall "$dir/$name.out"); st=${st:--}
    kt=$(korvid_hessian_wall "$dir/$name.out"); kt=${kt:--}
    pt=- nt=-
    if [ "$psi4" = 1 ]; then
      psi4_hessian_input "$mol" "$np" >"$dir/$name.psi4in"
      run_psi4 "$dir" "$name.psi4in" "$name.psi4out" "$np"
      pt=$(awk '/^HESSIAN WALL/ {print $3}' "$dir/$name.psi4out"); pt=${pt:--}
    fi
    if [ "$nwchem" = 1 ]; then
      nwchem_input "$mol" >"$dir/$name.nw"
      # Open MPI refuses the root account of a container unless told twice.
      (cd "$dir" && OMP_NUM_THREADS=1 OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 \
         env OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 mpirun --oversubscribe -np "$np" nwchem "$name.nw" >"$name.nwout" 2>"$name.nwerr")
      nt=$(nwchem_hessian_wall "$dir/$name.nwout"); nt=${nt:--}
    fi
    printf '%-10s %5s %4s %9s %9s %9s %9s %8s %8s %8s\n' "$name" "$(korvid_nbf "$dir/$name.out")" "$np" "$st" "$kt" "$pt" \
      "$nt" "$(ratio2 "$st" "$pt")" "$(ratio2 "$kt" "$pt")" "$(ratio2 "$kt" "$nt")"
  done
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
