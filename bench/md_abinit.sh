#!/usr/bin/env bash
# md_abinit.sh [options] [MOLECULE...]: RHF/6-31G(d) molecular dynamics of the atoms, korvid
# (RUNTYP=MD, MDTYP=ABINIT, velocity Verlet) beside nwchem (task scf qmd), the same steps of
# 10 atomic time units (2.41889E-16 s), the same number of steps, Cartesian d, the same bohr
# geometry, SCF converged to the same density threshold (1e-6: korvid NCONV=6, nwchem thresh
# 1e-6), velocities drawn at 300 K and no thermostat. Prints one row per molecule and count: the
# wall seconds of the whole run of each program and korvid's ratio.
#   --build DIR      korvid build directory (default ./build)
#   --procs "1 4"    process counts (default "1 4")
#   --steps N        steps (default 100)
#   --keep DIR       keep inputs and outputs in DIR
#   --no-nwchem      leave nwchem out
# MOLECULE: names of bench/molecules/*.xyz (default water glycine).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
build=$bench_root/build procs="1 4" keep= nwchem=1 steps=100 psi4=0
while [ $# -gt 0 ]; do
  case "$1" in
    --steps) steps=$2; shift 2;;
    --build|--procs|--keep|--no-nwchem) bench_option "$@"; shift "$took";;
    -h|--help) sed -n '2,14p' "$0"; exit 0;;
    --*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
mols=("$@")
[ ${#mols[@]} -eq 0 ] && mols=(water glycine)
bench_need_binaries "$build" || exit 2
if [ "$nwchem" = 1 ] && ! command -v nwchem >/dev/null 2>&1; then echo "nwchem is not installed" >&2; exit 2; fi
if [ -n "$keep" ]; then mkdir -p "$keep"; work=$(cd "$keep" && pwd); else
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-mdbench.XXXXXX"); trap 'rm -rf "$work"' EXIT; fi

nwchem_input() {  # MOLFILE
  nwchem_scf_frame "$1" 6-31g* "nocenter noautosym noautoz"
  echo "scf"
  echo " thresh 1e-6"
  echo " print none"
  echo "end"
  echo "qmd"
  echo " nstep_nucl $steps"
  echo " dt_nucl 10.0"
  echo " targ_temp 300.0"
  echo " thermostat none"
  echo " print_xyz 1000000"
  echo "end"
  echo "task scf qmd"
}

echo "korvid: $build; nwchem $(dpkg-query -W -f '${Version}' nwchem 2>/dev/null); $steps steps"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-10s %5s %4s %10s %10s %8s\n' molecule nbf np korvid_s nwchem_s k/nwchem
for name in "${mols[@]}"; do
  mol=$bench_molecules/$name.xyz
  [ -r "$mol" ] || { echo "no molecule file $mol" >&2; exit 2; }
  for np in $procs; do
    dir=$work/$name.np$np; mkdir -p "$dir"
    korvid_deck "$mol" "$name RHF/6-31G(D) DYNAMICS" default huckel "" 100 |
      sed -e 's/RUNTYP=ENERGY/RUNTYP=MD/' -e 's/NCONV=8/NCONV=6/' >"$dir/$name.inp" || exit 2
    printf ' $MD MDTYP=ABINIT DT=2.41889E-16 NSTEPS=%d JEVERY=10 KEVERY=%d\n     RSTEMP=100000.0 $END\n' \
      "$steps" "$steps" >>"$dir/$name.inp"
    timed bash -c "cd '$dir' && KORVID_NO_BUILD=1 KORVID_BUILD=$build '$bench_root/korvid-run' $name.inp $np >$name.out 2>$name.err"
    kt=$ELAPSED
    grep -q "EXECUTION OF KORVID TERMINATED NORMALLY" "$dir/$name.out" || kt=-
    nt=-
    if [ "$nwchem" = 1 ]; then
      nwchem_input "$mol" >"$dir/$name.nw"
      timed bash -c "cd '$dir' && OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 OMP_NUM_THREADS=1 \
        OPENBLAS_NUM_THREADS=1 mpirun --oversubscribe -np $np nwchem $name.nw >$name.nwout 2>$name.nwerr"
      nt=$ELAPSED
      grep -q "Total times" "$dir/$name.nwout" || nt=-
    fi
    printf '%-10s %5s %4s %10s %10s %8s\n' "$name" "$(korvid_nbf "$dir/$name.out")" "$np" "$kt" "$nt" "$(ratio "$kt" "$nt")"
  done
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
