#!/usr/bin/env bash
# cis.sh [options] [MOLECULE...]: CIS/6-31G(d) (Cartesian d) of korvid against nwchem on the same
# molecule and bohr geometry: the ten lowest singlets, and the same run with the analytic gradient
# of S1, with stored and with direct integrals, at each process count. Prints one row per molecule,
# kind and count: the wall seconds of the whole run of each program, korvid's ratio and the
# one-minute load average at the end of the row (the machine may be shared).
#   korvid: korvid-run with NP processes ($CIS NSTATE=10; RUNTYP=GRADIENT for the gradient rows)
#   nwchem: dft with xc hfexch 1.0 and the SCF converged as korvid's (density 1e-8), tddft cis nroots
#           10 notriplet thresh 1e-5 (korvid's default DAVCVG) (task tddft energy, or civecs and grad
#           root 1 with task tddft gradient), mpirun -np NP; direct or stored integrals alike
#
#   --build DIR      korvid build directory (default ./build; a Release build is what counts)
#   --procs "1 8"    process counts (default "1 8")
#   --keep DIR       keep inputs and outputs in DIR
#   --no-nwchem      leave the peer out
# MOLECULE: names of bench/molecules/*.xyz (default naphthalene: 166 functions).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
build=$bench_root/build procs="1 8" keep= nwchem=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--procs|--keep|--no-nwchem) bench_option "$@"; shift "$took";;
    -h|--help) sed -n '2,16p' "$0"; exit 0;;
    --*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
[ $# -eq 0 ] && set -- naphthalene
bench_need_binaries "$build" || exit 2
if [ "$nwchem" = 1 ] && ! command -v nwchem >/dev/null 2>&1; then echo "nwchem is not installed" >&2; exit 2; fi
bench_workdir "$keep"

# korvid_cis MOLFILE KIND INTS: the CIS deck (KIND energy or gradient, INTS stored or direct).
korvid_cis() {
  local runtyp=ENERGY extra=""
  [ "$2" = gradient ] && runtyp=GRADIENT
  [ "$3" = direct ] && extra="DIRSCF=.TRUE."
  korvid_deck "$1" "CIS BENCHMARK" default huckel "$extra" 200 |
    sed "s/SCFTYP=RHF RUNTYP=ENERGY/SCFTYP=RHF CITYP=CIS RUNTYP=$runtyp/; s/^ \\\$GUESS/ \$CIS NSTATE=10 \$END\n \$GUESS/"
}

# nwchem_cis MOLFILE KIND INTS: the same for nwchem.
nwchem_cis() {
  local task=energy grad="" ints=""
  [ "$2" = gradient ] && { task=gradient; grad="  civecs
  grad
    root 1
  end"; }
  [ "$3" = direct ] && ints="  direct"
  nwchem_631gs_start cis "$1"
  cat <<EON
dft
  xc hfexch 1.0
  convergence energy 1e-10 density 1e-8
$ints
end
tddft
  cis
  nroots 10
  notriplet
  thresh 1e-5
$grad
end
task tddft $task
EON
}

echo "korvid: $build; nwchem $(dpkg-query -W -f '${Version}' nwchem 2>/dev/null)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-12s %-9s %-7s %4s %10s %10s %8s %6s\n' molecule kind ints np korvid_s nwchem_s k/nwchem load
for name in "$@"; do
  mol=$bench_root/bench/molecules/$name.xyz
  for kind in energy gradient; do
    for ints in stored direct; do
      for np in $procs; do
        dir=$work/$name-$kind-$ints-$np
        mkdir -p "$dir"
        korvid_cis "$mol" "$kind" "$ints" >"$dir/$name.inp"
        timed bash -c "cd '$dir' && KORVID_NO_BUILD=1 KORVID_BUILD='$build' '$bench_root/korvid-run' '$name.inp' $np >'$name.out' 2>'$name.err'"
        kt=$ELAPSED
        nt=-
        if [ "$nwchem" = 1 ]; then
          nwchem_cis "$mol" "$kind" "$ints" >"$dir/$name.nw"
          timed bash -c "cd '$dir' && OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 mpirun --oversubscribe -np $np nwchem '$name.nw' >'$name.nwout' 2>'$name.nwerr'"
          nt=$ELAPSED
        fi
        printf '%-12s %-9s %-7s %4s %10s %10s %8s %6s\n' "$name" "$kind" "$ints" "$np" "$kt" "$nt" "$(ratio "$kt" "$nt")" \
          "$(cut -d' ' -f1 /proc/loadavg)"
      done
    done
  done
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
