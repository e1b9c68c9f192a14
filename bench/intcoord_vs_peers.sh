#!/usr/bin/env bash
# intcoord_vs_peers.sh [--build DIR] [--keep DIR]: geometry searches in delocalised internal
# coordinates (RHF/3-21G, $ZMAT DLC AUTO, default $STATPT with HESS=GUESS) of water, ammonia and
# ethane from distorted starts, side by side with psi4 optking (redundant internals, flexible
# convergence on the largest force 1e-4 and the RMS force 3.33e-5) and nwchem's driver (autoz,
# gmax 1e-4, grms 3.33e-5, the displacement tests switched off). Prints one row per molecule: the
# energy evaluations and wall seconds of each program, and the final energies.
#   korvid: OPTTOL=1.0E-4 tests the largest Cartesian gradient component below 1e-4 and the RMS
#           below 3.33e-5, the same pair the peers are given
#   evaluations: korvid "FINAL RHF ENERGY IS" lines, psi4 "@RHF Final Energy" lines, nwchem
#           "Total SCF energy" lines
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build keep=
source "$(dirname "$0")/bench_common.sh"
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--keep) bench_option "$@"; shift "$took";;
    -h|--help) sed -n '2,12p' "$0"; exit 0;;
    *) echo "unknown option $1" >&2; exit 2;;
  esac
done
[ -x "$build/bin/korvid" ] || { echo "no korvid binary in $build/bin: build first" >&2; exit 2; }
for p in psi4 nwchem; do command -v $p >/dev/null 2>&1 || { echo "$p is not installed" >&2; exit 2; }; done
if [ -n "$keep" ]; then mkdir -p "$keep"; work=$(cd "$keep" && pwd); else
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-intcbench.XXXXXX"); trap 'rm -rf "$work"' EXIT; fi

# Distorted starts, symbol x y z in bohr.
start() {
  case $1 in
    water) cat <<'EOF'
O 0.0 0.0 0.0
H 0.0 1.55 1.02
H 0.0 -1.38 1.20
EOF
    ;;
    ammonia) cat <<'EOF'
N 0.0 0.0 0.25
H 0.0 1.85 -0.50
H 1.50 -0.95 -0.60
H -1.60 -0.85 -0.45
EOF
    ;;
    ethane) cat <<'EOF'
C 0.0 0.0 1.50
C 0.0 0.0 -1.45
H 1.95 0.10 2.20
H -0.90 1.75 2.15
H -1.05 -1.70 2.30
H -1.90 -0.20 -2.20
H 0.85 -1.80 -2.10
H 1.10 1.65 -2.25
EOF
    ;;
  esac
}
charge() { case $1 in H) echo 1;; C) echo 6;; N) echo 7;; O) echo 8;; esac; }
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN {print b - a}'; }

echo "load average at start: $(cut -d" " -f1-3 /proc/loadavg)"
printf '%-8s %8s %8s %8s %9s %9s %9s %18s %18s %18s\n' molecule korvid psi4 nwchem "korvid s" "psi4 s" "nwchem s" \
  "E korvid" "E psi4" "E nwchem"
for mol in water ammonia ethane; do
  nat=$(start $mol | wc -l)
  dir=$work/$mol; mkdir -p "$dir"; cd "$dir" || exit 2
  {
    echo " \$CONTRL SCFTYP=RHF RUNTYP=OPTIMIZE UNITS=BOHR NZVAR=$((3 * nat - 6)) \$END"
    echo ' $BASIS GBASIS=N21 NGAUSS=3 $END'
    echo ' $SCF NCONV=8 $END'
    echo ' $STATPT OPTTOL=1.0E-4 NSTEP=100 $END'
    echo ' $ZMAT DLC=.TRUE. AUTO=.TRUE. $END'
    echo ' $DATA'; echo "$mol RHF/3-21G"; echo C1
    start $mol | while read -r s x y z; do echo "$s $(charge "$s").0 $x $y $z"; done
    echo ' $END'
  } > k.inp
  t0=$(now); KORVID_NO_BUILD=1 KORVID_BUILD="$build" "$root/korvid-run" k.inp > k.out 2>&1; tk=$(since "$t0")
  {
    echo 'memory 2 gb'; echo 'molecule m {'; echo '0 1'; start $mol
    echo 'units bohr'; echo 'symmetry c1'; echo '}'
    echo 'set basis 3-21g'; echo 'set scf_type pk'; echo 'set e_convergence 1e-10'; echo 'set d_convergence 1e-8'
    echo 'set opt_coordinates redundant'; echo 'set flexible_g_convergence true'
    echo 'set max_force_g_convergence 1e-4'; echo 'set rms_force_g_convergence 3.33e-5'
    echo 'set geom_maxiter 100'
    echo "e = optimize('scf')"; echo 'print_out("OPTIMIZED %.10f\n" % e)'
  } > p.in
  t0=$(now); PSI_SCRATCH=$dir psi4 -n 1 -i p.in -o p.out > /dev/null 2>&1; tp=$(since "$t0")
  {
    echo 'start job'; echo 'geometry units bohr noautosym'; start $mol | sed 's/^/ /'; echo 'end'
    echo 'basis'; echo ' * library 3-21g'; echo 'end'
    echo 'driver'; echo ' gmax 1e-4'; echo ' grms 3.33e-5'; echo ' xmax 1'; echo ' xrms 1'; echo ' maxiter 100'; echo 'end'
    echo 'task scf optimize'
  } > n.nw
  t0=$(now); OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 nwchem n.nw > n.out 2>&1; tn=$(since "$t0")
  ek=$(awk '/TOTAL ENERGY      =/ {e = $4} END {print e}' k.out)
  ep=$(awk '/OPTIMIZED/ {e = $2} END {print e}' p.out)
  en=$(awk '/Total SCF energy/ {e = $5} END {print e}' n.out)
  printf '%-8s %8d %8d %8d %9.2f %9.2f %9.2f %18s %18s %18s\n' $mol "$(grep -c 'FINAL RHF ENERGY IS' k.out)" \
    "$(grep -c '@RHF Final Energy' p.out)" "$(grep -c 'Total SCF energy' n.out)" "$tk" "$tp" "$tn" "$ek" "$ep" "$en"
done
echo "load average at end: $(cut -d" " -f1-3 /proc/loadavg)"
