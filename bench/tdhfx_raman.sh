#!/usr/bin/env bash
# tdhfx_raman.sh [options] [MOLECULE...]: the Raman spectrum of RUNTYP=TDHFX (RHF/6-31G(d), Cartesian
# d, bohr, one process) beside korvid's RUNTYP=RAMAN and nwchem's Raman task on the same
# molecule (as dft with xc hfexch 1.0). Columns, one row per molecule:
#   tdhfx      one TDHFX run, its whole wall time: FREQ (the analytic Hessian with the hand-over),
#              DADX 0.0, RAMAN 0.0, then DBDX 0.0 0.0 (CONV 1.0E-5)
#   t_spec     the same run up to the end of the Raman table (FREQ, DADX, RAMAN)
#   k_h+r      korvid RUNTYP=HESSIAN then RUNTYP=RAMAN on its $HESS (finite fields), both runs
#   nwchem     task dft raman with xc hfexch 1.0 and property response 1 0.0 (RHF: its own
#              Hessian, then static polarisabilities by linear response at two displacements
#              along each normal mode; `task scf raman` stops in 7.0.2 for want of the SCF
#              polarisability)
# Ratios: t_spec / nwchem and t_spec / k_h+r (below 1: the TDHFX spectrum is ahead). korvid's
# times are the whole run less the program's fixed 2-second closing pause.
#   --build DIR      korvid build directory (default ./build; a Release build is what counts)
#   --keep DIR       keep inputs and outputs in DIR
#   --no-nwchem      leave the peer out
#   --no-raman       leave korvid's RUNTYP=RAMAN out
# MOLECULE: names of bench/molecules/*.xyz (default benzene: 102 functions).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
source "$(dirname "$0")/raman_common.sh"
build=$bench_root/build keep= nwchem=1 raman=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--keep|--no-nwchem) bench_option "$@"; shift "$took";;
    --no-raman) raman=0; shift;;
    -h|--help) sed -n '2,17p' "$0"; exit 0;;
    --*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
[ $# -eq 0 ] && set -- benzene
bench_need_binaries "$build" || exit 2
if [ "$nwchem" = 1 ] && ! command -v nwchem >/dev/null 2>&1; then echo "nwchem is not installed" >&2; exit 2; fi
bench_workdir "$keep"

# The seconds from the start of the run to the end of the Raman table: the wall clock of the
# step line that follows it.
spectrum_seconds() {
  awk '/Raman Intensity at omega/ { f = 1 } f && /TOTAL WALL CLOCK TIME=/ { sub(/.*TIME=/, ""); print $1 + 0; exit }' "$1"
}

echo "korvid: $build; nwchem $(dpkg-query -W -f '${Version}' nwchem 2>/dev/null); one process"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-9s | %8s %8s | %8s | %8s | %13s %13s %5s\n' molecule tdhfx t_spec "k_h+r" nwchem "t_spec/nwchem" \
  "t_spec/k_h+r" load
for name in "$@"; do
  mol=$bench_root/bench/molecules/$name.xyz
  dir=$work/$name
  mkdir -p "$dir"
  korvid_deck "$mol" "TDHFX RAMAN BENCHMARK" default huckel "" 200 |
    sed "s/SCFTYP=RHF RUNTYP=ENERGY/SCFTYP=RHF RUNTYP=TDHFX/; s/^ \\\$GUESS/ \$TDHFX\n CONV 1.0E-5\n FREQ\n DADX 0.0\n RAMAN 0.0\n DBDX 0.0 0.0\n \$END\n \$GUESS/" \
      >"$dir/tdhfx.inp"
  korvid_run "$dir" tdhfx
  tt=$ELAPSED
  grep -q "Raman Intensity at omega" "$dir/tdhfx.out" || echo "the TDHFX run of $name failed" >&2
  ts=$(spectrum_seconds "$dir/tdhfx.out")
  ts=${ts:--}
  khr=-
  if [ "$raman" = 1 ]; then
    korvid_hessian_raman "$mol" "$dir" || echo "korvid's Raman run of $name failed" >&2
    khr=$(awk -v a="$kh" -v b="$kr" 'BEGIN { printf "%.2f", a + b }')
  fi
  nt=-
  if [ "$nwchem" = 1 ]; then
    nwchem_raman "$mol" >"$dir/$name.nw"
    timed bash -c "cd '$dir' && OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 mpirun --oversubscribe --bind-to none -np 1 nwchem '$name.nw' >'$name.nwout' 2>'$name.nwerr'"
    nt=$ELAPSED
  fi
  printf '%-9s | %8s %8s | %8s | %8s | %13s %13s %5s\n' "$name" "$tt" "$ts" "$khr" "$nt" "$(ratio "$ts" "$nt")" \
    "$(ratio "$ts" "$khr")" "$(cut -d' ' -f1 /proc/loadavg)"
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
