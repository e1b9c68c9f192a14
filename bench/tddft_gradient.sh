#!/usr/bin/env bash
# tddft_gradient.sh [options] [MOLECULE...]: the analytic gradient of the lowest B3LYP/6-31G(d)
# (Cartesian d) TDDFT singlet, full random-phase form, of korvid against nwchem on the same
# molecule and bohr geometry, direct integrals, at each process count. Prints one row per molecule
# and count: the wall seconds of the whole run (SCF, excitations, response and gradient) of each
# program, korvid's ratio, the one-minute load average at the end of the row (the machine may be
# shared), and the share of korvid's run from the excited-state response on (Z-vector and
# gradient terms).
#   korvid: korvid-run with NP processes, RUNTYP=GRADIENT DFTTYP=B3LYP (Slater 0.08 + B88 0.72,
#           VWN5 0.19, LYP 0.81, 20 % exact exchange), DIRSCF, $DFT and $TDDFT NRAD=96 NLEB=302,
#           $TDDFT NSTATE=1 CNVTOL=1E-8 (squared residual norms: residual norms of 1e-4); the
#           Z-vector to its fixed tolerance (squared residual 1e-10)
#   nwchem: dft with the same functional written out (hfexch 0.2 slater 0.8 becke88 nonlocal 0.72
#           vwn_5 0.19 lyp 0.81), grid lebedev 96 11 (96 x 302), direct, the SCF converged as
#           korvid's (density 1e-8), tddft rpa nroots 1 notriplet thresh 1e-4 with grad root 1
#           (its Z-vector to thresh 1e-5), task tddft gradient; mpirun -np NP
#
#   --build DIR      korvid build directory (default ./build; a Release build is what counts)
#   --procs "1 8"    process counts (default "1 8")
#   --keep DIR       keep inputs and outputs in DIR
#   --no-nwchem      leave the peer out
#   --ints KIND      stored or direct integrals (default direct)
# MOLECULE: names of bench/molecules/*.xyz (default benzene octane).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
source "$(dirname "$0")/tddft_common.sh"
build=$bench_root/build procs="1 8" keep= nwchem=1 intkinds=direct
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--procs|--keep|--no-nwchem) bench_option "$@"; shift "$took";;
    --ints) intkinds=$2; shift 2;;
    -h|--help) sed -n '2,24p' "$0"; exit 0;;
    --*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
[ $# -eq 0 ] && set -- benzene octane
bench_need_binaries "$build" || exit 2
if [ "$nwchem" = 1 ] && ! command -v nwchem >/dev/null 2>&1; then echo "nwchem is not installed" >&2; exit 2; fi
bench_workdir "$keep"

# korvid_tddft MOLFILE INTS, nwchem_tddft MOLFILE INTS: the two programs' inputs.
korvid_tddft() { korvid_tddft_deck "$1" "B3LYP TDDFT GRADIENT BENCHMARK" GRADIENT 1 "$2"; }
nwchem_tddft() { nwchem_tddft_input "$1" "$2" 1 gradient "  civecs" "  grad" "    root 1" "    solve_thresh 1e-5" "  end"; }

# The wall seconds of korvid's run from the excited-state response on: from the timing line before
# the gradient banner to the last one.
tddft_share() {
  awk '/TOTAL WALL CLOCK TIME=/ {w = $5} /TD-DFT ENERGY GRADIENT CALCULATION/ {s = w} END {printf "%.1f", w - s}' "$1"
}

tddft_table k_grad_s "$intkinds" "$@"
