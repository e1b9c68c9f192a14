#!/usr/bin/env bash
# dftgrad_vs_peers.sh [options] [MOLECULE...]: the Kohn-Sham B3LYP/6-31G(d) gradient step of korvid
# against psi4 and nwchem on the same molecule, geometry (bohr) and basis (Cartesian d), at each
# process/thread count, on grids of similar size (korvid's default 96 x 302, psi4 96 x 302, nwchem
# "medium" Lebedev). One row per molecule and count, wall seconds:
#   korvid: grad = from the wall clock before "BEGINNING ONE ELECTRON GRADIENT" to the one after
#           "END OF 2-ELECTRON GRADIENT"; dft = the grid step alone (between the clock lines around
#           "MEMORY FOR GRID POINT CONTRIBUTIONS TO THE DFT GRADIENT"); k_dcpu = the master's CPU
#           seconds of that step (on a loaded machine wall time overstates the cost: compare k_dcpu
#           at 1 and N processes for the parallel efficiency, N k_dcpu(N) against k_dcpu(1))
#   psi4:   grad = gradient('b3lyp', ref_wfn=wfn) after a separate energy(); dft = its "Grad: XC"
#           timer (timer.dat)
#   nwchem: grad = the 1-e plus 2-e wall seconds of its gradient timing table (task dft gradient);
#           it has no separate grid figure, so its dft column is "-"
# The peers' B3LYP takes VWN1-RPA local correlation and korvid's VWN5: the energies differ, the
# work does not.
#   --build DIR      korvid build directory (default ./build; a Release build is what counts)
#   --procs "1 8"    process/thread counts (default "1 8")
#   --keep DIR       keep inputs and outputs in DIR
#   --no-psi4, --no-nwchem   leave a peer out
#   --copies         after each korvid cell of N > 1 processes, run N one-process copies of the same
#                    deck at once and print their grid-step CPU (row "xN", k_dcpu the copies' mean,
#                    then their range): what N busy processes cost each other on this machine in
#                    this window. k_dcpu(1) / k_dcpu(xN) bounds the parallel efficiency the machine
#                    allows; k_dcpu(xN) / (N k_dcpu(N)) is the parallel run's own efficiency.
# MOLECULE: names of bench/molecules/*.xyz (default benzene water10_rings: 102 and 190 functions).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
build=$bench_root/build procs="1 8" keep= psi4=1 nwchem=1 copies=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--procs|--keep|--no-psi4|--no-nwchem) bench_option "$@"; shift "$took";;
    --copies) copies=1; shift;;
    -h|--help) sed -n '2,26p' "$0"; exit 0;;
    --*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
mols=("$@")
[ ${#mols[@]} -eq 0 ] && mols=(benzene water10_rings)
bench_need_binaries "$build" || exit 2
if [ "$nwchem" = 1 ] && ! command -v nwchem >/dev/null 2>&1; then echo "nwchem is not installed" >&2; exit 2; fi
if [ -n "$keep" ]; then mkdir -p "$keep"; work=$(cd "$keep" && pwd); else
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-dftgradbench.XXXXXX"); trap 'rm -rf "$work"' EXIT; fi

korvid_dft_wall() {
  awk '/TOTAL WALL CLOCK TIME=/ {last = $5; if (on) {print last - start; exit}}
       /MEMORY FOR GRID POINT CONTRIBUTIONS TO THE DFT GRADIENT/ {start = last; on = 1}' "$1"
}

korvid_dft_cpu() {
  awk '/MEMORY FOR GRID POINT CONTRIBUTIONS TO THE DFT GRADIENT/ {on = 1; next}
       on && /STEP CPU TIME/ {sub(/.*STEP CPU TIME *= */, ""); print $1; exit}' "$1"
}

psi4_gradient_input() {  # MOLFILE THREADS
  psi4_scf_frame "$1" "$2" 6-31g* c1 "dft_radial_points 96" "dft_spherical_points 302"
  cat <<EOP
import time
e, wfn = energy('b3lyp', return_wfn=True)
t0 = time.time()
g = gradient('b3lyp', ref_wfn=wfn)
print_out("GRADIENT WALL %.3f\n" % (time.time() - t0))
EOP
}

nwchem_input() {  # MOLFILE
  nwchem_scf_frame "$1" 6-31g* "nocenter noautosym noautoz"
  printf 'dft\n xc b3lyp\n grid medium lebedev\n convergence energy 1e-8 density 1e-6\nend\n'
  echo "task dft gradient"
}

echo "korvid: $build; psi4 $(cd "$work" && psi4 --version 2>/dev/null | tail -n 1) scf_type pk; nwchem $(dpkg-query -W -f '${Version}' nwchem 2>/dev/null)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-13s %5s %4s | %8s %8s %8s | %8s %8s | %8s | %8s %8s\n' molecule nbf np k_grad k_dft k_dcpu p_grad p_dft \
  n_grad k/p_dft k/n_grad
for name in "${mols[@]}"; do
  mol=$bench_molecules/$name.xyz
  [ -r "$mol" ] || { echo "no molecule file $mol" >&2; exit 2; }
  for np in $procs; do
    dir=$work/$name.np$np; mkdir -p "$dir"
    korvid_deck "$mol" "$name B3LYP/6-31G(D) GRADIENT" default huckel "" 100 |
      sed -e 's/RUNTYP=ENERGY/RUNTYP=GRADIENT\n DFTTYP=B3LYP/' >"$dir/$name.inp" || exit 2
    (cd "$dir" && KORVID_NO_BUILD=1 KORVID_BUILD=$build "$bench_root/korvid-run" "$name.inp" "$np" >"$name.out" 2>"$name.err")
    kg=$(korvid_gradient_wall "$dir/$name.out"); kg=${kg:--}
    kd=$(korvid_dft_wall "$dir/$name.out"); kd=${kd:--}
    kc=$(korvid_dft_cpu "$dir/$name.out"); kc=${kc:--}
    pg=- pd=- ng=-
    if [ "$psi4" = 1 ]; then
      psi4_gradient_input "$mol" "$np" >"$dir/$name.psi4in"
      rm -f "$dir/timer.dat"
      run_psi4 "$dir" "$name.psi4in" "$name.psi4out" "$np"
      pg=$(awk '/^GRADIENT WALL/ {print $3}' "$dir/$name.psi4out"); pg=${pg:--}
      pd=$(awk '/^Grad: XC/ {for (i = 1; i <= NF; i++) if ($i ~ /^[0-9.]+w$/) {sub(/w$/, "", $i); print $i; exit}}' \
        "$dir/timer.dat" 2>/dev/null); pd=${pd:--}
    fi
    if [ "$nwchem" = 1 ]; then
      nwchem_input "$mol" >"$dir/$name.nw"
      (cd "$dir" && OMP_NUM_THREADS=1 OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 \
         env OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 mpirun --oversubscribe -np "$np" nwchem "$name.nw" >"$name.nwout" 2>"$name.nwerr")
      ng=$(nwchem_gradient_wall "$dir/$name.nwout"); ng=${ng:--}
    fi
    printf '%-13s %5s %4s | %8s %8s %8s | %8s %8s | %8s | %8s %8s\n' "$name" "$(korvid_nbf "$dir/$name.out")" "$np" \
      "$kg" "$kd" "$kc" "$pg" "$pd" "$ng" "$(ratio "$kd" "$pd")" "$(ratio "$kg" "$ng")"
    if [ "$copies" = 1 ] && [ "$np" -gt 1 ]; then
      for c in $(seq "$np"); do
        mkdir -p "$dir/copy$c"; cp "$dir/$name.inp" "$dir/copy$c/"
        (cd "$dir/copy$c" && KORVID_NO_BUILD=1 KORVID_BUILD=$build "$bench_root/korvid-run" "$name.inp" 1 >"$name.out" 2>"$name.err") &
      done
      wait
      cc=$(for c in $(seq "$np"); do korvid_dft_cpu "$dir/copy$c/$name.out"; done |
        awk '{s += $1; n++; if (n == 1 || $1 < lo) lo = $1; if ($1 > hi) hi = $1} END {if (n) printf "%.3f %s-%s", s / n, lo, hi}')
      printf '%-13s %5s %4s | %8s %8s %8s   (%s)\n' "$name" "" "x$np" - - "${cc%% *}" "${cc#* }"
    fi
  done
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
