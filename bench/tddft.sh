#!/usr/bin/env bash
# tddft.sh [options] [MOLECULE...]: B3LYP/6-31G(d) (Cartesian d) TDDFT in the full random-phase
# form, the ten lowest singlets, of korvid against nwchem on the same molecule and bohr geometry,
# with stored and with direct integrals, at each process count. Prints one row per molecule,
# integral kind and count: the wall seconds of the whole run (SCF and excitations) of each
# program, korvid's ratio, the one-minute load average at the end of the row (the machine may be
# shared), and the TDDFT step's share of korvid's run.
#   korvid: korvid-run with NP processes, DFTTYP=B3LYP (Slater 0.08 + B88 0.72, VWN5 0.19, LYP
#           0.81, 20 % exact exchange), $DFT and $TDDFT NRAD=96 NLEB=302, $TDDFT NSTATE=10
#           CNVTOL=1E-8 (squared residual norms: residual norms of 1e-4)
#   nwchem: dft with the same functional written out (hfexch 0.2 slater 0.8 becke88 nonlocal 0.72
#           vwn_5 0.19 lyp 0.81), grid lebedev 96 11 (96 x 302), the SCF converged as korvid's
#           (density 1e-8), tddft rpa nroots 10 notriplet thresh 1e-4; mpirun -np NP; direct or
#           stored integrals alike
#
#   --build DIR      korvid build directory (default ./build; a Release build is what counts)
#   --procs "1 8"    process counts (default "1 8")
#   --keep DIR       keep inputs and outputs in DIR
#   --no-nwchem      leave the peer out
# MOLECULE: names of bench/molecules/*.xyz (default benzene octane).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
source "$(dirname "$0")/tddft_common.sh"
build=$bench_root/build procs="1 8" keep= nwchem=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--procs|--keep|--no-nwchem) bench_option "$@"; shift "$took";;
    -h|--help) sed -n '2,20p' "$0"; exit 0;;
    --*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
[ $# -eq 0 ] && set -- benzene octane
bench_need_binaries "$build" || exit 2
if [ "$nwchem" = 1 ] && ! command -v nwchem >/dev/null 2>&1; then echo "nwchem is not installed" >&2; exit 2; fi
bench_workdir "$keep"

# korvid_tddft MOLFILE INTS, nwchem_tddft MOLFILE INTS: the two programs' inputs.
korvid_tddft() { korvid_tddft_deck "$1" "B3LYP TDDFT BENCHMARK" ENERGY 10 "$2"; }
nwchem_tddft() { nwchem_tddft_input "$1" "$2" 10 energy; }

# The wall seconds of korvid's TDDFT step: from the timing line before its banner to its last one.
tddft_share() {
  awk '/TOTAL WALL CLOCK TIME=/ {w = $5} /CALCULATION FOR SCFTYP=/ {s = w} /DONE WITH TD-DFT EXCITATION/ {d = 1}
       d && /TOTAL WALL CLOCK TIME=/ {printf "%.1f", $5 - s; exit}' "$1"
}

tddft_table k_tddft_s "stored direct" "$@"
