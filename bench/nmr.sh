#!/usr/bin/env bash
# nmr.sh [options] [MOLECULE...]: GIAO RHF/6-31G(d) (Cartesian d) shielding tensors of korvid
# against nwchem on the same molecule and bohr geometry, one process each. Prints one row per
# molecule: the wall seconds of the whole run of each program, korvid's ratio, the largest
# difference of the isotropic shieldings (ppm) and the one-minute load average at the end of the
# row (the machine may be shared).
#   korvid: korvid-run on one process, RUNTYP=NMR with the default (out-of-memory) strategy,
#           $SCF NCONV=8
#   nwchem: scf thresh 1e-8, property shielding, task scf property (serial)
#   Both with one BLAS/OpenMP thread.
#
#   --build DIR      korvid build directory (default ./build; a Release build is what counts)
#   --keep DIR       keep inputs and outputs in DIR
#   --no-nwchem      leave the peer out
# MOLECULE: names of bench/molecules/*.xyz (default benzene water6: 102 and 114 functions).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
build=$bench_root/build keep= nwchem=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--keep|--no-nwchem) bench_option "$@"; shift "$took";;
    -h|--help) sed -n '2,15p' "$0"; exit 0;;
    --*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
[ $# -eq 0 ] && set -- benzene water6
# One process each, and one BLAS/OpenMP thread in it.
export OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1
bench_need_binaries "$build" || exit 2
if [ "$nwchem" = 1 ] && ! command -v nwchem >/dev/null 2>&1; then echo "nwchem is not installed" >&2; exit 2; fi
bench_workdir "$keep"
cd "$work" || exit 2

# wall OUT COMMAND...: runs COMMAND with its output into OUT and prints the wall seconds it took.
wall() { local out=$1 t0 t1 rc; shift; t0=$(date +%s.%N); "$@" >"$out" 2>&1; rc=$?; t1=$(date +%s.%N); echo "$t0 $t1" | awk '{printf "%.1f", $2 - $1}'; return $rc; }

printf '%-10s %6s %10s %10s %8s %12s %6s\n' molecule nbf korvid_s nwchem_s ratio max_diso_ppm load
for name in "$@"; do
  mol=$bench_molecules/$name.xyz
  [ -f "$mol" ] || { echo "no molecule $mol" >&2; exit 2; }
  korvid_deck "$mol" "NMR BENCHMARK" default huckel "" 200 | sed 's/RUNTYP=ENERGY/RUNTYP=NMR/' >"$name.inp"
  tk=$(KORVID_NO_BUILD=1 KORVID_BUILD=$build wall "$name.out" "$bench_root/korvid-run" "$name.inp" 1) || {
    echo "$name: korvid failed"; tail -5 "$name.out"; continue; }
  nbf=$(awk '/NUMBER OF CARTESIAN GAUSSIAN BASIS FUNCTIONS/ {print $NF}' "$name.out")
  # korvid's isotropic values: the number alone on the line after each tensor's Z row.
  awk '/GIAO CHEMICAL SHIELDING TENSOR/ {on=1} on && z && NF == 1 {print $1} {z = on && $1 == "Z"}' "$name.out" >"$name.kiso"
  tn=- ratio=- diff=-
  if [ "$nwchem" = 1 ]; then
    mkdir -p "nw_$name"
    { nwchem_631gs_start "$name" "$mol"; printf 'scratch_dir ./nw_%s\npermanent_dir ./nw_%s\nscf\n  thresh 1e-8\nend\nproperty\n  shielding\nend\ntask scf property\n' "$name" "$name"; } >"$name.nw"
    if tn=$(wall "$name.nwout" nwchem "$name.nw"); then
      ratio=$(echo "$tk $tn" | awk '{printf "%.2f", $1 / $2}')
      awk '/isotropic =/ {print $3}' "$name.nwout" >"$name.niso"
      diff=$(paste "$name.kiso" "$name.niso" | awk '{d = $1 - $2; if (d < 0) d = -d; if (d > m) m = d} END {printf "%.4f", m}')
    else
      tn=failed
    fi
    rm -rf "nw_$name"
  fi
  printf '%-10s %6s %10s %10s %8s %12s %6s\n' "$name" "$nbf" "$tk" "$tn" "$ratio" "$diff" "$(cut -d' ' -f1 /proc/loadavg)"
done
