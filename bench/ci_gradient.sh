#!/usr/bin/env bash
# ci_gradient.sh [--build DIR] [--keep DIR] [--no-peers]
# The analytic CISD gradient of water (GUGA CI on RHF orbitals, O 1s frozen, cc-pVDZ with
# Cartesian d, C1 input, bohr) on 1 and 8 processes (8 past the input's refusal of parallel GUGA CI
# gradients with GRDTST=.TRUE.), beside psi4 1.3.2's finite-difference CISD gradient of the same
# molecule (gradient('cisd', dertype=0) with detci, 1 and 8 threads). For each korvid run: the
# wall time, the CPU seconds of the CI energy steps (integral transformation, sort, energy matrix,
# diagonalisation), of the back-transformation of the two-particle density and of the derivative
# integral steps (one- and two-electron), and the largest gradient component. cc-pVTZ (f
# functions) is out of reach while the derivative-integral steps of the CI gradient are the
# Hessian's spd-only ones. Not part of the test suite.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build keep= peers=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(cd "$2" && pwd); shift 2;;
    --keep) keep=$2; shift 2;;
    --no-peers) peers=0; shift;;
    -h|--help) sed -n '2,11p' "$0"; exit 0;;
    *) echo "unknown option $1" >&2; exit 2;;
  esac
done
if [ -n "$keep" ]; then mkdir -p "$keep"; work=$(cd "$keep" && pwd); else
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-bench.XXXXXX"); trap 'rm -rf "$work"' EXIT; fi
cd "$work" || exit 2

deck() {  # NPROC
  echo " \$CONTRL SCFTYP=RHF CITYP=GUGA RUNTYP=GRADIENT UNITS=BOHR ICUT=11"
  [ "$1" -gt 1 ] && echo "  GRDTST=.TRUE."
  echo " \$END"
  cat <<'EOF2'
 $SYSTEM MWORDS=100 $END
 $BASIS GBASIS=CCD $END
 $SCF NCONV=8 $END
 $CIDRT GROUP=C1 IEXCIT=2 NFZC=1 NDOC=4 NVAL=20 $END
 $GUGDIA CVGTOL=1.0E-6 $END
 $DATA
WATER CISD CC-PVDZ
C1
O 8.0 0.0 0.0 -0.12
H 1.0 0.0 1.43 0.98
H 1.0 0.0 -1.43 0.98
 $END
EOF2
}
# CPU seconds of the step whose end line holds TEXT (the STEP CPU TIME line after it).
step() { awk -v t="$2" 'index($0, t) {d = 1} d && /STEP CPU TIME =/ {print $5; exit}' "$1"; }
sum() { awk '{s += $1} END {printf "%.2f", s}'; }
echo "korvid: $build"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-8s %3s %8s %8s %8s %8s %14s\n' program np wall_s ci_cpu trf2dm 1e+2e gmax
for np in 1 8; do
  deck "$np" >water_np$np.inp
  t0=$(date +%s.%N)
  KORVID_NO_BUILD=1 KORVID_BUILD=$build "$root/korvid-run" water_np$np.inp "$np" >water_np$np.out 2>&1
  t1=$(date +%s.%N)
  f=water_np$np.out
  ci=$( { step $f "END OF INTEGRAL TRANSFORMATION"; step $f "END OF INTEGRAL SORTING"; step $f "END OF ENERGY MATRIX";
          step $f "END OF CI-MATRIX DIAGONALIZATION"; } | sum)
  bt=$(step $f "END OF -DM2- TRANSFORMATION")
  de=$( { step $f "END OF 1-ELECTRON GRAD+FOCKDER"; step $f "END OF 2-ELECTRON GRAD+FOCKDER"; } | sum)
  g=$(awk '/MAXIMUM GRADIENT =/ {g = $4} END {print g}' $f)
  printf '%-8s %3d %8.2f %8s %8s %8s %14s\n' korvid "$np" "$(echo "$t1 - $t0" | bc)" "$ci" "$bt" "$de" "$g"
done
[ $peers -eq 1 ] || exit 0
cat >psi.in <<'EOF2'
memory 2 gb
molecule m {
units bohr
0 1
O 0.0 0.0 -0.12
H 0.0 1.43 0.98
H 0.0 -1.43 0.98
}
set {
  basis cc-pvdz
  puream false
  scf_type pk
  e_convergence 1e-10
  d_convergence 1e-8
  qc_module detci
  frozen_docc [1, 0, 0, 0]
  r_convergence 1e-7
}
g = gradient('cisd', dertype=0)
print_out("\nGMAX %.9f\n" % max(abs(x) for x in g.np.ravel()))
EOF2
for nt in 1 8; do
  t0=$(date +%s.%N)
  psi4 -n "$nt" -i psi.in -o psi_$nt.out >/dev/null 2>&1
  t1=$(date +%s.%N)
  printf '%-8s %3d %8.2f %8s %8s %8s %14s\n' psi4-fd "$nt" "$(echo "$t1 - $t0" | bc)" - - - "$(awk '/^GMAX/ {print $2}' psi_$nt.out)"
done
