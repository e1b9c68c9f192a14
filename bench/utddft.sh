#!/usr/bin/env bash
# utddft.sh [options] [MOLECULE...]: UB3LYP/6-31G(d) (Cartesian d) TDDFT in the full random-phase
# form, the ten lowest spin-conserving states of a cation (ICHARG=1, MULT=2), of korvid against
# nwchem on the same molecule and bohr geometry, with direct integrals, at each process count.
# Prints one row per molecule and count: the wall seconds of the whole run (SCF and excitations)
# of each program, korvid's ratio, the one-minute load average at the end of the row (the machine
# may be shared), and the TDDFT step's share of korvid's run.
#   korvid: korvid-run with NP processes, SCFTYP=UHF, DFTTYP=B3LYP (Slater 0.08 + B88 0.72, VWN5
#           0.19, LYP 0.81, 20 % exact exchange), $DFT and $TDDFT NRAD=96 NLEB=302, $TDDFT
#           NSTATE=10 CNVTOL=1E-8 (squared residual norms: residual norms of 1e-4), DIRSCF,
#           BALTYP=NXTVAL
#   nwchem: odft mult 2 charge 1 with the same functional written out (hfexch 0.2 slater 0.8
#           becke88 nonlocal 0.72 vwn_5 0.19 lyp 0.81), grid lebedev 96 11 (96 x 302), the SCF
#           converged as korvid's (density 1e-8), direct, tddft rpa nroots 10 thresh 1e-4;
#           mpirun -np NP
#
#   --build DIR      korvid build directory (default ./build; a Release build is what counts)
#   --procs "1 8"    process counts (default "1 8")
#   --keep DIR       keep inputs and outputs in DIR
#   --no-nwchem      leave the peer out
# MOLECULE: names of bench/molecules/*.xyz (default benzene octane), run as their cations. A nwchem
# time marked ! is that of a run whose solver stopped before the roots converged.
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
build=$bench_root/build procs="1 8" keep= nwchem=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--procs|--keep|--no-nwchem) bench_option "$@"; shift "$took";;
    -h|--help) sed -n '2,23p' "$0"; exit 0;;
    --*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
[ $# -eq 0 ] && set -- benzene octane
bench_need_binaries "$build" || exit 2
if [ "$nwchem" = 1 ] && ! command -v nwchem >/dev/null 2>&1; then echo "nwchem is not installed" >&2; exit 2; fi
bench_workdir "$keep"

# korvid_utddft MOLFILE: the cation's UHF-based TDDFT deck with direct integrals.
korvid_utddft() {
  korvid_deck "$1" "UB3LYP TDDFT BENCHMARK, CATION" default huckel "DIRSCF=.TRUE." 60 |
    sed "s/SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR ICHARG=[0-9-]*/DFTTYP=B3LYP TDDFT=EXCITE\n   SCFTYP=UHF MULT=2 ICHARG=1 RUNTYP=ENERGY UNITS=BOHR/;
         s/^ \\\$SYSTEM MWORDS=\([0-9]*\) \\\$END/ \$SYSTEM MWORDS=\1 BALTYP=NXTVAL \$END/;
         s/^ \\\$GUESS/ \$DFT NRAD=96 NLEB=302 \$END\n \$TDDFT NSTATE=10 NRAD=96 NLEB=302 CNVTOL=1.0E-8 \$END\n \$GUESS/"
}

# nwchem_utddft MOLFILE: the same for nwchem.
nwchem_utddft() {
  cat <<EON
start utddft
memory 2000 mb
charge 1
geometry units bohr noautoz nocenter noautosym
$(mol_atoms "$1" | awk '{printf "  %s %s %s %s\n", $1, $3, $4, $5}')
end
basis cartesian
  * library 6-31g*
end
dft
  odft
  mult 2
  xc hfexch 0.2 slater 0.8 becke88 nonlocal 0.72 vwn_5 0.19 lyp 0.81
  grid lebedev 96 11
  convergence energy 1e-10 density 1e-8
  direct
end
tddft
  rpa
  nroots 10
  thresh 1e-4
end
task tddft energy
EON
}

# The wall seconds of korvid's TDDFT step: from the timing line before its banner to its last one.
tddft_share() {
  awk '/TOTAL WALL CLOCK TIME=/ {w = $5} /CALCULATION FOR SCFTYP=/ {s = w} /EXCITATION ENERGIES \.\.\.\.\./ {d = 1}
       d && /TOTAL WALL CLOCK TIME=/ {printf "%.1f", $5 - s; exit}' "$1"
}

echo "korvid: $build; nwchem $(dpkg-query -W -f '${Version}' nwchem 2>/dev/null)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-10s %4s %10s %10s %8s %6s %9s\n' molecule np korvid_s nwchem_s k/nwchem load k_tddft_s
for name in "$@"; do
  mol=$bench_root/bench/molecules/$name.xyz
  for np in $procs; do
    dir=$work/$name-$np
    mkdir -p "$dir"
    korvid_utddft "$mol" >"$dir/$name.inp"
    timed bash -c "cd '$dir' && KORVID_NO_BUILD=1 KORVID_BUILD='$build' '$bench_root/korvid-run' '$name.inp' $np >'$name.out' 2>'$name.err'"
    kt=$ELAPSED
    nt=-
    if [ "$nwchem" = 1 ]; then
      nwchem_utddft "$mol" >"$dir/$name.nw"
      timed bash -c "cd '$dir' && OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 mpirun --oversubscribe --bind-to none -np $np nwchem '$name.nw' >'$name.nwout' 2>'$name.nwerr'"
      nt=$ELAPSED
      # A run whose solver stopped (nwchem ends on a negative excitation energy, as the near-zero
      # root of a degenerate cation can give) is marked: its time is no full run.
      grep -q "Root   1" "$dir/$name.nwout" || nt="${nt}!"
    fi
    printf '%-10s %4s %10s %10s %8s %6s %9s\n' "$name" "$np" "$kt" "$nt" "$(ratio "$kt" "$nt")" \
      "$(cut -d' ' -f1 /proc/loadavg)" "$(tddft_share "$dir/$name.out")"
  done
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
