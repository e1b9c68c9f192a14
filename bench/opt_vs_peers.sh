#!/usr/bin/env bash
# opt_vs_peers.sh [--build DIR] [--keep DIR]: geometry searches of water, ammonia and staggered
# ethane in RHF/3-21G from the test starts (bohr, C1), korvid with its default $STATPT against
# psi4 optking (Cartesian steps, flexible_g_convergence with maximum force 1e-4 and RMS force
# 3.33e-5) and nwchem's driver (noautoz, gmax 1e-4, grms 3.33e-5), one process/thread each.
# Prints the energy evaluations of each program (nwchem's line search adds energy-only points;
# the count is its SCF energies), the final energies and the wall times.
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
build=$bench_root/build keep=
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--keep) bench_option "$@"; shift "$took";;
    -h|--help) sed -n '2,7p' "$0"; exit 0;;
    *) echo "unknown option $1" >&2; exit 2;;
  esac
done
bench_need_binaries "$build" || exit 2
if [ -n "$keep" ]; then mkdir -p "$keep"; work=$(cd "$keep" && pwd); else
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-optbench.XXXXXX"); trap 'rm -rf "$work"' EXIT; fi

geometry() {
  case $1 in
    water) printf '%s\n' "O 8.0 0.0 0.0 0.0" "H 1.0 0.0 1.430522676972 1.109269235644" \
             "H 1.0 0.0 -1.430522676972 1.109269235644";;
    ammonia) printf '%s\n' "N 7.0 0.0 0.0 0.226200217217" "H 1.0 0.0 1.771996187842 -0.527611534228" \
             "H 1.0 1.534646586484 -0.886092580227 -0.527611534228" "H 1.0 -1.534646586484 -0.886092580227 -0.527611534228";;
    ethane) awk 'BEGIN {r = 2.06; cc = 1.45; a = 110 * atan2(0, -1) / 180; pi = atan2(0, -1)
             printf "C 6.0 0.0 0.0 %.12f\nC 6.0 0.0 0.0 %.12f\n", cc, -cc
             for (c = 0; c < 2; c++) for (k = 0; k < 3; k++) {
               phi = (60 * c + 120 * k) * pi / 180; s = c ? -1 : 1
               printf "H 1.0 %.12f %.12f %.12f\n", r * sin(a) * cos(phi), r * sin(a) * sin(phi), s * (cc - r * cos(a)) }}';;
  esac
}

echo "korvid: $build; psi4 $(cd "$work" && psi4 --version 2>/dev/null | tail -n 1); nwchem $(dpkg-query -W -f '${Version}' nwchem 2>/dev/null)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-8s | %6s %6s %6s | %16s %16s %16s | %7s %7s %7s\n' molecule k_eval p_eval n_eval k_energy p_energy n_energy \
  k_s p_s n_s
for mol in water ammonia ethane; do
  dir=$work/$mol; mkdir -p "$dir"
  {
    echo " \$CONTRL SCFTYP=RHF RUNTYP=OPTIMIZE UNITS=BOHR \$END"
    echo " \$BASIS GBASIS=N21 NGAUSS=3 \$END"
    echo " \$DATA"; echo "$mol RHF/3-21G"; echo "C1"; geometry $mol; echo " \$END"
  } >"$dir/$mol.inp"
  (cd "$dir" && KORVID_NO_BUILD=1 KORVID_BUILD=$build timed "$bench_root/korvid-run" "$mol.inp" 1 >"$mol.out" 2>"$mol.err";
   echo "$ELAPSED" >k.time)
  ke=$(grep -c "BEGINNING GEOMETRY SEARCH POINT" "$dir/$mol.out")
  kE=$(awk '/TOTAL ENERGY      =/ {e = $4} END {print e}' "$dir/$mol.out")
  {
    echo "memory 2 gb"; echo "molecule m {"; echo "units bohr"; echo "symmetry c1"; echo "no_reorient"; echo "no_com"
    echo "0 1"; geometry $mol | awk '{print $1, $3, $4, $5}'; echo "}"
    echo "set { basis 3-21g"; echo "  puream false"; echo "  scf_type pk"; echo "  opt_coordinates cartesian"
    echo "  flexible_g_convergence true"; echo "  max_force_g_convergence 1e-4"; echo "  rms_force_g_convergence 3.33e-5"
    echo "  geom_maxiter 100 }"; echo "optimize('scf')"
  } >"$dir/$mol.psi4in"
  timed run_psi4 "$dir" "$mol.psi4in" "$mol.psi4out" 1; pt=$ELAPSED
  pe=$(grep -c "@RHF Final Energy" "$dir/$mol.psi4out")
  pE=$(awk '/@RHF Final Energy/ {e = $4} END {print e}' "$dir/$mol.psi4out")
  {
    echo "start $mol"; echo "geometry units bohr noautoz nocenter noautosym"; geometry $mol | awk '{print $1, $3, $4, $5}'
    echo "end"; echo "basis cartesian"; echo " * library 3-21G"; echo "end"
    echo "driver"; echo " gmax 1e-4"; echo " grms 3.33e-5"; echo " xmax 1.0"; echo " xrms 1.0"; echo " maxiter 100"; echo "end"
    echo "task scf optimize"
  } >"$dir/$mol.nw"
  (cd "$dir" && timed nwchem "$mol.nw" >"$mol.nwout" 2>&1; echo "$ELAPSED" >n.time)
  ne=$(grep -c "Total SCF energy" "$dir/$mol.nwout")
  nE=$(awk '/Total SCF energy/ {e = $5} END {print e}' "$dir/$mol.nwout")
  printf '%-8s | %6s %6s %6s | %16s %16s %16s | %7s %7s %7s\n' $mol "$ke" "$pe" "$ne" "$kE" "$pE" "$nE" \
    "$(cat "$dir/k.time")" "$pt" "$(cat "$dir/n.time")"
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
