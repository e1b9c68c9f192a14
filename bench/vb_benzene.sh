#!/usr/bin/env bash
# vb_benzene.sh [--build DIR] [--keep DIR] [--basis STO-3G|6-31G] [--rounds N]: valence-bond runs
# (VBTYP=TORMAL) of benzene's six pi electrons beside a Hartree-Fock core of the 36 sigma
# electrons: SCVB(6) (the five Rumer structures, VBSCF) and CASVB(6,6) (175 structures at fixed
# orbitals, the orbitals rotated with the core and the virtual space between macro-iterations).
# Timed alone: no peer program has this package. Prints, per run, the median whole-process wall
# time, the package's own CPU lines (set-up and macro-iterations), the macro-iteration count and
# the final VB energy. One core (taskset -c 2). The geometry is bench/molecules/benzene.xyz (bohr).
# Not part of the test suite.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$root/build keep= basis=STO-3G rounds=3
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(cd "$2" && pwd) || exit 2; shift 2;;
    --keep) keep=$2; shift 2;;
    --basis) basis=$2; shift 2;;
    --rounds) rounds=$2; shift 2;;
    *) echo "unknown option $1" >&2; exit 2;;
  esac
done
case "$basis" in
  STO-3G) gbasis=" \$BASIS GBASIS=STO NGAUSS=3 \$END";;
  6-31G) gbasis=" \$BASIS GBASIS=N31 NGAUSS=6 \$END";;
  *) echo "basis STO-3G or 6-31G" >&2; exit 2;;
esac
work=${keep:-$(mktemp -d)}
mkdir -p "$work"
atoms=$(grep -v '^#' "$here/molecules/benzene.xyz" | awk 'NF>=5 {printf "%s %.1f %s %s %s\n", $1, $2, $3, $4, $5}')
for run in scvb casvb; do
  case $run in
    scvb) route="#! SCVB(6)/$basis";;
    casvb) route="#! CASVB(6,6)/$basis";;
  esac
  cat > "$work/bz_$run.inp" <<DECK
 \$CONTRL SCFTYP=RHF VBTYP=TORMAL RUNTYP=ENERGY UNITS=BOHR \$END
$gbasis
 \$SCF CONV=1.0E-8 \$END
 \$TORMAL
$route

Benzene pi electrons beside the sigma core
\$MACROITER
30
 \$END
 \$DATA
BENZENE
C1
$atoms
 \$END
DECK
  times=()
  for ((r = 1; r <= rounds; ++r)); do
    t0=$(date +%s.%N)
    (cd "$work" && KORVID_NO_BUILD=1 KORVID_BUILD=$build KORVID_END_PAUSE=0 taskset -c 2 "$root/korvid-run" "bz_$run.inp" > "bz_$run.log" 2>&1)
    status=$?
    t1=$(date +%s.%N)
    times+=("$(echo "$t1 - $t0" | bc)")
    [ $status -eq 0 ] || { echo "$run: korvid stopped (status $status), see $work/bz_$run.log"; break; }
  done
  median=$(printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  log=$work/bz_$run.log
  echo "$run ($basis): wall ${median} s (median of ${#times[@]})"
  grep -E "CPU TIME FOR (INITIALIZATION|MACROITERATION)" "$log" | sed 's/^/  /'
  echo "  macro-iterations: $(grep -c 'ENERGY AND DIFF OF MACROITER' "$log"), final: $(grep 'ENERGY AND DIFF OF MACROITER' "$log" | tail -1 | awk '{print $7}')"
done
[ -n "$keep" ] || rm -rf "$work"
