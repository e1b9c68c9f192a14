#!/usr/bin/env bash
# transitn_dm.sh [--build DIR] [--keep DIR] [--no-psi4]: transition dipoles between CAS-CI states,
# korvid RUNTYP=TRANSITN (OPERAT=DM) beside psi4 1.3.2 detci with tdm, one process (thread) each.
# Formaldehyde 6-31G(d) (Cartesian d), CAS-CI(8,8) on RHF orbitals (four frozen cores), ten
# singlet roots; the same bohr geometry, scf_type pk, residual convergence 1e-7 on both sides.
# korvid computes the moments of all 55 pairs in both forms; psi4 forms the densities of the
# roots and the transition densities from root 0 (tdm). Printed: the wall seconds of the moment
# phase (korvid: from the clock line before the moment banner to the end line; psi4: its detci
# call with opdm and tdm minus the same call without them) and of the whole run (korvid: the RHF
# that makes its $VEC1 plus the transition run), their ratios, and the load average.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/scf_common.sh"
build=$bench_root/build keep= psi4=1
source "$(dirname "$0")/bench_common.sh"
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--keep|--no-psi4) bench_option "$@"; shift "$took";;
    -h|--help) sed -n '2,10p' "$0"; exit 0;;
    *) echo "unknown option $1" >&2; exit 2;;
  esac
done
bench_need_binaries "$build" || exit 2
work=${keep:-$(mktemp -d)}
mkdir -p "$work"
[ -z "$keep" ] && trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
export KORVID_NO_BUILD=1 KORVID_BUILD=$build

atoms='C 6.0 0.0 0.0 -1.1386
O 8.0 0.0 0.0 1.1451
H 1.0 0.0 1.7651 -2.2349
H 1.0 0.0 -1.7651 -2.2349'
data() {
  echo " \$BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 \$END"
  echo " \$DATA"; echo "FORMALDEHYDE 6-31G(D)"; echo "C1"; echo "$atoms"; echo " \$END"
}
{ echo " \$CONTRL SCFTYP=RHF UNITS=BOHR ICUT=11 \$END"; echo " \$SCF NCONV=10 \$END"; data; } >rhf.inp
t0=$(date +%s.%N)
"$bench_root/korvid-run" rhf.inp 1 >rhf.out 2>&1 || { echo "korvid RHF failed" >&2; exit 1; }
{
  echo " \$CONTRL SCFTYP=NONE CITYP=GUGA RUNTYP=TRANSITN UNITS=BOHR ICUT=11 \$END"
  echo " \$SYSTEM MWORDS=50 \$END"
  echo " \$TRANST OPERAT=DM NFZC=4 NOCC=12 IROOTS(1)=10 \$END"
  echo " \$DRT1 GROUP=C1 FORS=.TRUE. NFZC=4 NDOC=4 NVAL=4 \$END"
  echo " \$GUGDIA CVGTOL=1.0E-7 \$END"
  data
  awk '/^ \$VEC/{f=1; print " $VEC1"; next} f{print} f && /^ \$END/{exit}' rhf.dat
} >dm.inp
"$bench_root/korvid-run" dm.inp 1 >dm.out 2>&1 || { echo "korvid transition run failed" >&2; exit 1; }
t1=$(date +%s.%N)
k_total=$(echo "$t1 - $t0" | bc -l)
# The wall clock of the timing line before the moment banner and of the last one.
k_phase=$(awk 'match($0, /WALL CLOCK TIME= *[0-9.]+/) {s = substr($0, RSTART, RLENGTH); sub(/.*= */, "", s); w = s}
  /RADIATIVE TRANSITION MOMENT/ {a = w} END {print w - a}' dm.out)
printf '%-34s %10s %10s %8s %10s %10s %8s %6s\n' case k_moments p_moments ratio k_total p_total ratio load
if [ "$psi4" = 1 ]; then
  for tdm in true false; do
    cat >"psi_$tdm.in" <<EOF
memory 2 gb
molecule m {
units bohr
0 1
$(echo "$atoms" | awk '{print $1, $3, $4, $5}')
symmetry c1
no_reorient
no_com
}
set basis 6-31g*
set puream false
set scf_type pk
set e_convergence 1e-10
set d_convergence 1e-8
set qc_module detci
set r_convergence 1e-7
set frozen_docc [4]
set active [8]
set fci true
set num_roots 10
set ms0 true
set opdm $tdm
set tdm $tdm
import time
t = time.time()
energy('detci')
print_out('DETCI SECONDS %.3f\n' % (time.time() - t))
EOF
    s=$(date +%s.%N)
    PSI_SCRATCH=$work psi4 -n 1 -i "psi_$tdm.in" -o "psi_$tdm.out" >"psi_$tdm.err" 2>&1 ||
      { echo "psi4 failed (psi_$tdm.err)" >&2; exit 1; }
    e=$(date +%s.%N)
    eval "p_total_$tdm=$(echo "$e - $s" | bc -l)"
  done
  secs() { sed -n 's/^DETCI SECONDS //p' "$1"; }
  p_phase=$(echo "$(secs psi_true.out) - $(secs psi_false.out)" | bc -l)
  printf '%-34s %10.2f %10.2f %8.2f %10.2f %10.2f %8.2f %6s\n' "H2CO CAS(8,8)/6-31G(d) 10 roots" "$k_phase" "$p_phase" \
    "$(echo "$k_phase / $p_phase" | bc -l)" "$k_total" "$p_total_true" "$(echo "$k_total / $p_total_true" | bc -l)" \
    "$(cut -d' ' -f1 /proc/loadavg)"
else
  printf '%-34s %10.2f %10s %8s %10.2f %10s %8s %6s\n' "H2CO CAS(8,8)/6-31G(d) 10 roots" "$k_phase" - - "$k_total" - - \
    "$(cut -d' ' -f1 /proc/loadavg)"
fi
