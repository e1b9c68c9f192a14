#!/usr/bin/env bash
# raman_ff.sh [options] [MOLECULE...]: RUNTYP=RAMAN of korvid (RHF/6-31G(d), Cartesian d, bohr)
# beside nwchem's Raman task on the same molecule, at each process count (Hartree-Fock as `dft` with
# `xc hfexch 1.0` and the static polarisability of `property response 1 0.0`: nwchem 7.0.2's
# `task scf raman` stops with "raman_save:failed to get alfare"). korvid's Raman run
# takes its force constants from an earlier RUNTYP=HESSIAN run ($HESS), made once per molecule
# beforehand and timed too; nwchem's raman task computes its own Hessian first, so its time is set
# beside korvid's Hessian and Raman runs together (column k_h+r) as well as the Raman run alone.
# Convergence: korvid NCONV=8 (density), nwchem density 1e-8. korvid's times are the whole run less
# the program's fixed 2-second closing pause.
#   --build DIR      korvid build directory (default ./build; a Release build is what counts)
#   --procs "1 8"    process counts (default "1 8")
#   --keep DIR       keep inputs and outputs in DIR
#   --no-nwchem      leave the peer out
# MOLECULE: names of bench/molecules/*.xyz (default benzene: 102 functions).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
source "$(dirname "$0")/raman_common.sh"
build=$bench_root/build procs="1 8" keep= nwchem=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--procs|--keep|--no-nwchem) bench_option "$@"; shift "$took";;
    -h|--help) sed -n '2,13p' "$0"; exit 0;;
    --*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
[ $# -eq 0 ] && set -- benzene
bench_need_binaries "$build" || exit 2
if [ "$nwchem" = 1 ] && ! command -v nwchem >/dev/null 2>&1; then echo "nwchem is not installed" >&2; exit 2; fi
bench_workdir "$keep"

echo "korvid: $build; nwchem $(dpkg-query -W -f '${Version}' nwchem 2>/dev/null)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-10s %4s %9s %9s %9s %9s %9s %9s\n' molecule np k_hess k_raman k_h+r nwchem k_r/nw k_h+r/nw
for name in "$@"; do
  mol=$bench_root/bench/molecules/$name.xyz
  for np in $procs; do
    dir=$work/$name-$np
    mkdir -p "$dir"
    korvid_hessian_raman "$mol" "$dir" "$np" || echo "korvid's Raman run of $name at $np failed" >&2
    khr=$(awk -v a="$kh" -v b="$kr" 'BEGIN { printf "%.2f", a + b }')
    nt=-
    if [ "$nwchem" = 1 ]; then
      nwchem_raman "$mol" >"$dir/$name.nw"
      timed bash -c "cd '$dir' && OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 mpirun --oversubscribe -np $np nwchem '$name.nw' >'$name.nwout' 2>'$name.nwerr'"
      nt=$ELAPSED
    fi
    printf '%-10s %4s %9s %9s %9s %9s %9s %9s\n' "$name" "$np" "$kh" "$kr" "$khr" "$nt" "$(ratio "$kr" "$nt")" \
      "$(ratio "$khr" "$nt")"
  done
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
