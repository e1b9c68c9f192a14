#!/usr/bin/env bash
# ci_gradient.sh [--build DIR] [--keep DIR] [--no-peers] [--cases "water formaldehyde"]
# The analytic CISD gradient (GUGA CI on RHF orbitals, 1s orbitals frozen, cc-pVDZ with Cartesian
# d, C1 input, bohr) of water and of formaldehyde on 1 and 8 processes (8 past the input's refusal
# of parallel GUGA CI gradients with GRDTST=.TRUE.), beside psi4 1.3.2's finite-difference CISD
# gradient of the same molecule (gradient('cisd', dertype=0) with detci, 1 and 8 threads). For
# each korvid run: the wall time, the CPU seconds of the CI energy steps (integral
# transformation, sort, energy matrix, diagonalisation), of the back-transformation of the
# two-particle density and of the derivative integral steps (one- and two-electron), and the
# largest gradient component. cc-pVTZ (f functions) stops in the derivative-integral steps: the
# CI gradient takes them from the Hessian's two-electron derivative code, which is coded for s, p
# and d shells. Not part of the test suite.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build keep= peers=1 cases="water formaldehyde"
source "$(dirname "$0")/bench_common.sh"
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--keep|--no-peers) bench_option "$@"; shift "$took";;
    --cases) cases=$2; shift 2;;
    -h|--help) sed -n '2,12p' "$0"; exit 0;;
    *) echo "unknown option $1" >&2; exit 2;;
  esac
done
if [ -n "$keep" ]; then mkdir -p "$keep"; work=$(cd "$keep" && pwd); else
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-bench.XXXXXX"); trap 'rm -rf "$work"' EXIT; fi
cd "$work" || exit 2

# The molecule of each case: title, $CIDRT orbital counts, psi4's frozen core, bohr atoms.
atoms() {
  case "$1" in
    water) printf '%s\n' "O 8.0 0.0 0.0 -0.12" "H 1.0 0.0 1.43 0.98" "H 1.0 0.0 -1.43 0.98";;
    formaldehyde) printf '%s\n' "C 6.0 0.0 0.0 0.0" "O 8.0 0.0 0.0 2.2771199812" \
      "H 1.0 0.0 1.7814350842 -1.1110037587" "H 1.0 0.0 -1.7814350842 -1.1110037587";;
  esac
}
cidrt() {  # 25 and 40 Cartesian cc-pVDZ functions
  case "$1" in
    water) echo "NFZC=1 NDOC=4 NVAL=20";;
    formaldehyde) echo "NFZC=2 NDOC=6 NVAL=32 MXNINT=400000";;
  esac
}
frozen() { case "$1" in water) echo "[1, 0, 0, 0]";; formaldehyde) echo "[2, 0, 0, 0]";; esac; }

deck() {  # CASE NPROC
  echo " \$CONTRL SCFTYP=RHF CITYP=GUGA RUNTYP=GRADIENT UNITS=BOHR ICUT=11"
  [ "$2" -gt 1 ] && echo "  GRDTST=.TRUE."
  echo " \$END"
  echo " \$SYSTEM MWORDS=100 \$END"
  echo " \$BASIS GBASIS=CCD \$END"
  echo " \$SCF NCONV=8 \$END"
  echo " \$CIDRT GROUP=C1 IEXCIT=2 $(cidrt "$1") \$END"
  echo " \$GUGDIA CVGTOL=1.0E-6 \$END"
  echo " \$DATA"
  echo "$1 CISD CC-PVDZ"
  echo "C1"
  atoms "$1"
  echo " \$END"
}
# CPU seconds of the step whose end line holds TEXT (the STEP CPU TIME line after it).
step() { awk -v t="$2" 'index($0, t) {d = 1} d && /STEP CPU TIME =/ {print $5; exit}' "$1"; }
sum() { awk '{s += $1} END {printf "%.2f", s}'; }
echo "korvid: $build"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-13s %-8s %3s %8s %8s %8s %8s %14s\n' case program np wall_s ci_cpu trf2dm 1e+2e gmax
for c in $cases; do
  for np in 1 8; do
    deck "$c" "$np" >${c}_np$np.inp
    t0=$(date +%s.%N)
    KORVID_NO_BUILD=1 KORVID_BUILD=$build "$root/korvid-run" ${c}_np$np.inp "$np" >${c}_np$np.out 2>&1
    t1=$(date +%s.%N)
    f=${c}_np$np.out
    ci=$( { step $f "END OF INTEGRAL TRANSFORMATION"; step $f "END OF INTEGRAL SORTING"; step $f "END OF ENERGY MATRIX";
            step $f "END OF CI-MATRIX DIAGONALIZATION"; } | sum)
    bt=$(step $f "END OF -DM2- TRANSFORMATION")
    de=$( { step $f "END OF 1-ELECTRON GRAD+FOCKDER"; step $f "END OF 2-ELECTRON GRAD+FOCKDER"; } | sum)
    g=$(awk '/MAXIMUM GRADIENT =/ {g = $4} END {print g}' $f)
    printf '%-13s %-8s %3d %8.2f %8s %8s %8s %14s\n' "$c" korvid "$np" "$(echo "$t1 - $t0" | bc)" "$ci" "$bt" "$de" "$g"
  done
  [ $peers -eq 1 ] || continue
  {
    echo "memory 2 gb"
    echo "molecule m {"
    echo "units bohr"
    echo "0 1"
    atoms "$c" | awk '{print $1, $3, $4, $5}'
    echo "}"
    cat <<EOF2
set {
  basis cc-pvdz
  puream false
  scf_type pk
  e_convergence 1e-10
  d_convergence 1e-8
  qc_module detci
  frozen_docc $(frozen "$c")
  r_convergence 1e-7
}
g = gradient('cisd', dertype=0)
print_out("\nGMAX %.9f\n" % max(abs(x) for x in g.np.ravel()))
EOF2
  } >psi_$c.in
  for nt in 1 8; do
    t0=$(date +%s.%N)
    psi4 -n "$nt" -i psi_$c.in -o psi_${c}_$nt.out >/dev/null 2>&1
    t1=$(date +%s.%N)
    printf '%-13s %-8s %3d %8.2f %8s %8s %8s %14s\n' "$c" psi4-fd "$nt" "$(echo "$t1 - $t0" | bc)" - - - \
      "$(awk '/^GMAX/ {print $2}' psi_${c}_$nt.out)"
  done
done
