#!/usr/bin/env bash
# cosmo.sh [options] [MOLECULE...]: RHF/6-31G(d) (Cartesian d) and MP2 single points with COSMO
# (EPSI 78.39) beside the gas-phase runs, for korvid and for nwchem's cosmo, one process each, on
# the same bohr geometries. The two COSMO models differ (surface, radii, potential), so the
# figure that compares is the time of the solvated run over the gas-phase run of each program.
# One row per molecule and method:
#   korvid gas / cosmo   whole-run wall seconds of korvid in the gas phase and in COSMO
#   ratio                cosmo / gas (the target: no larger than nwchem's)
#   nwchem gas / cosmo   the same for nwchem 7.0.2 (task scf or mp2 energy, cosmo dielec 78.39)
#   nwchem ratio
#   E(cosmo)-E(gas)      the solvation energies of both programs (hartree), to show the models
#   load                 the one-minute load average at the end of the row (the machine may be shared)
#
#   --build DIR      korvid build directory (default ./build; a Release build is what counts)
#   --methods "scf mp2"  methods (default both)
#   --no-nwchem      leave nwchem out
#   --keep DIR       keep inputs and outputs in DIR
# MOLECULE: names of bench/molecules/*.xyz (default water glycine alaalagly).
set -uo pipefail
bench_root=$(cd "$(dirname "$0")/.." && pwd)
bench_molecules=$bench_root/bench/molecules
build=$bench_root/build keep= methods="scf mp2" nwchem=1
source "$(dirname "$0")/bench_common.sh"
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--no-nwchem|--keep) bench_option "$@"; shift "$took";;
    --methods) methods=$2; shift 2;;
    -h|--help) sed -n '2,19p' "$0"; exit 0;;
    --*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
[ $# -eq 0 ] && set -- water glycine alaalagly
[ -x "$build/bin/korvid" ] || { echo "no korvid binary in $build/bin" >&2; exit 2; }
if [ "$nwchem" = 1 ] && ! command -v nwchem >/dev/null 2>&1; then
  echo "nwchem is not installed (apt-get install nwchem)" >&2; exit 2
fi
bench_workdir "$keep"

mol_atoms() { grep -v '^#' "$1" | grep -v '^[[:space:]]*$'; }
korvid_deck() {  # MOLFILE METHOD COSMO(0/1)
  local mp=0
  [ "$2" = mp2 ] && mp=2
  echo " \$CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR MPLEVL=$mp MAXIT=100 \$END"
  echo " \$SYSTEM MWORDS=100 \$END"
  echo " \$BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 \$END"
  [ "$3" = 1 ] && echo " \$COSYRV EPSI=78.39 \$END"
  echo " \$DATA"
  echo "$(basename "$1" .xyz)"
  echo "C1"
  mol_atoms "$1" | awk '{printf "%s %s.0 %s %s %s\n", $1, $2, $3, $4, $5}'
  echo " \$END"
}
nwchem_input() {  # MOLFILE NAME METHOD COSMO(0/1)
  echo "start $2"
  echo "permanent_dir $PWD"
  echo "scratch_dir $PWD"
  echo "memory 2000 mb"
  echo "geometry units bohr noautosym noautoz nocenter"
  mol_atoms "$1" | awk '{printf "%s %s %s %s\n", $1, $3, $4, $5}'
  echo "symmetry c1"
  echo "end"
  echo "basis cartesian"
  echo " * library 6-31g*"
  echo "end"
  [ "$4" = 1 ] && printf 'cosmo\n  dielec 78.39\nend\n'
  echo "task $3 energy"
}
wall() { /usr/bin/time -f %e -o "$1.time" bash -c "$2" >/dev/null 2>&1; cat "$1.time"; }
korvid_energy() {
  if [ "$2" = mp2 ]; then
    awk '/E\(COSMO-MP2\) +=/ {e = $NF} /^ +E\(MP2\)=/ {if (e == "") g = $NF} END {print (e != "" ? e : g)}' "$1"
  else
    awk '/FINAL TOTAL ENERGY =/ {e = $NF} /FINAL RHF ENERGY IS/ {g = $5} END {print (e != "" ? e : g)}' "$1"
  fi
}
nwchem_energy() {
  if [ "$2" = mp2 ]; then awk '/Total MP2 energy/ {e = $NF} END {print e}' "$1"
  else awk '/Total SCF energy/ {e = $NF} END {print e}' "$1"; fi
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (a + 0 > 0 && b != "") printf "%.2f", b / a; else print "-"}'; }
diff_e() { awk -v a="$1" -v b="$2" 'BEGIN {if (a != "" && b != "") printf "%.6f", b - a; else print "-"}'; }

echo "korvid: $build; nwchem $(dpkg-query -W -f='${Version}' nwchem 2>/dev/null)"
printf "%-10s %-4s %8s %8s %6s %8s %8s %6s %12s %12s %5s\n" molecule meth kv-gas kv-cos ratio nw-gas nw-cos ratio dE-korvid \
  dE-nwchem load
for name in "$@"; do
  mol=$bench_molecules/$name.xyz
  [ -r "$mol" ] || { echo "no molecule file $mol" >&2; exit 2; }
  for m in $methods; do
    t=() e=()
    for c in 0 1; do
      korvid_deck "$mol" "$m" "$c" >"$work/${name}_${m}_$c.inp"
      t+=("$(wall "$work/${name}_${m}_$c" "cd '$work' && KORVID_NO_BUILD=1 KORVID_BUILD='$build' '$bench_root/korvid-run' '${name}_${m}_$c.inp' 1 >'${name}_${m}_$c.out' 2>&1")")
      e+=("$(korvid_energy "$work/${name}_${m}_$c.out" "$m")")
    done
    nt=("-" "-") ne=("" "")
    if [ "$nwchem" = 1 ]; then
      for c in 0 1; do
        d=$work/nw_${name}_${m}_$c
        mkdir -p "$d"
        (cd "$d" && nwchem_input "$mol" "nw" "$m" "$c" >nw.nw)
        nt[$c]=$(wall "$d/nw" "cd '$d' && OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 mpirun --bind-to none --oversubscribe -np 1 nwchem nw.nw >nw.out 2>nw.err")
        ne[$c]=$(nwchem_energy "$d/nw.out" "$m")
      done
    fi
    printf "%-10s %-4s %8s %8s %6s %8s %8s %6s %12s %12s %5s\n" "$name" "$m" "${t[0]}" "${t[1]}" "$(ratio "${t[0]}" "${t[1]}")" \
      "${nt[0]}" "${nt[1]}" "$(ratio "${nt[0]}" "${nt[1]}")" "$(diff_e "${e[0]}" "${e[1]}")" "$(diff_e "${ne[0]}" "${ne[1]}")" \
      "$(cut -d' ' -f1 /proc/loadavg)"
  done
done
