#!/usr/bin/env bash
# elg_scf_aids.sh ROOT BUILD: the convergence aids SHIFT, DAMP, RSTRCT and DEM in a later elongation step.
# The 6-31G H2 chain with units 5.0 bohr apart (bond 1.4 bohr, bohr input): step 1 on (H2)3 with
# NATM=2, then step 2 on (H2)4 with NATM=4, each variant of step 2 from a copy of the same step-1
# files. The frozen-orbital SCF has one solution, so every variant's FINAL RHF ENERGY equals the
# step run with the default converger to 1e-9:
# - NOCONV SHIFT: the level shift acts (a nonzero VIR. SHIFT in the table); the adaptive shift
#   slows the last digits (30 to 45 iterations at CONV=1e-10), so the SHIFT runs take MAXIT=100;
# - NOCONV DAMP: the damping acts (a DAMPING factor above 0 after the second iteration);
# - RSTRCT with the default converger, and NOCONV RSTRCT: the new orbitals follow the old ones by
#   overlap from the second iteration on;
# - DIIS in place of the default SOSCF: its error leaves out the frozen orbitals' couplings (they
#   are no eigenvectors of F, and with them the error stalls at 2.7e-5 and the SCF runs out of
#   iterations);
# - NOCONV DEM with DEMCUT=0.001: no search in the first iteration, one in the second (DEM column).
# The first iteration of a step places its orbitals by energy: the starting set has unit vectors
# of the new unit's functions for region M, and the first Fock matrix comes from the previous
# step's density, so neither is a state to follow (polyethylene, where following it blows the SCF
# up, is in elg_polyethylene.sh).
# - the three together on 4 processes, from a step 1 run on 4 (each process keeps its own files;
#   DEM's trial points are parallel Fock builds).
# DEM's trial points may not move the frozen orbitals: with debug print, the second iteration's
# search point at TAU=1.00 is the energy of the unscaled active-space step, which the plain
# iteration (NOCONV, EXTRAP off, no DEM) reaches as its third iteration's energy, to 1e-9 (with
# region A free to rotate it lies 3.2e-4 lower).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch elg-scf-aids
chain() {  # chain UNITS NELONG NATM SCF-OPTIONS [CONTRL-OPTIONS]
  printf ' $CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR %s $END\n' "${5:-}"
  printf ' $BASIS GBASIS=N31 NGAUSS=6 $END\n $SCF CONV=1.0E-10 %s $END\n' "$4"
  printf ' $ELG NELONG=%s NATM=%s $END\n $DATA\n(H2)%s CHAIN\nC1\n' "$2" "$3" "$1"
  local k
  for ((k = 0; k < $1; k++)); do printf 'H 1.0 0.0 0.0 %d.0\nH 1.0 0.0 0.0 %d.4\n' $((5 * k)) $((5 * k + 1)); done
  printf ' $END\n'
}
bad=0
final() { awk '/FINAL RHF ENERGY IS/ {print $5; exit}' "$1"; }
# iteration N OUT: the TOTAL ENERGY of iteration N in the table (ITER EX DEM ETOT ...).
iteration() { awk -v n="$1" '$1 == n && NF >= 7 && $4 ~ /^-[0-9]+\.[0-9]+$/ {print $4; exit}' "$2"; }
same() {  # same WHAT GOT REF TOL
  [ -n "$2" ] && [ -n "$3" ] || { echo "$1: no energy ($2 / $3)"; bad=1; return; }
  awk -v g="$2" -v r="$3" -v t="$4" 'BEGIN { d = g - r; exit !(d <= t && d >= -t) }' ||
    { echo "$1: $2 against $3 (tolerance $4)"; bad=1; }
  echo "$1: $2 - $3 = $(awk -v g="$2" -v r="$3" 'BEGIN { printf "%.2e", g - r }')"
}
export KORVID_SCRATCH=$work/scr
mkdir -p "$KORVID_SCRATCH" step1
( cd step1 && chain 3 2 2 "" >chain.inp && "$root/korvid-run" chain.inp 1 >step1.out 2>&1 &&
  KORVID_SCRATCH=$work/scr4 "$root/korvid-run" chain.inp 4 >step1_np4.out 2>&1 ) ||
  { echo "FAIL: step 1"; exit 1; }
step2() {  # step2 NAME SCF-OPTIONS [CONTRL-OPTIONS [NPROC]]: step 2 from a copy of the step-1 files
  local from=$KORVID_SCRATCH
  [ "${4:-1}" = 4 ] && from=$work/scr4
  mkdir -p "$1" && cp -r "$from" "$1/scr" || exit 2
  ( cd "$1" && chain 4 3 4 "$2" "${3:-}" >chain.inp &&
    KORVID_SCRATCH=$work/$1/scr "$root/korvid-run" chain.inp "${4:-1}" >step2.out 2>&1 ) ||
    { echo "FAIL: step 2 $1 ($2 ${3:-}) ended with an error"; grep -E "ERROR|NOT AVAILABLE" "$1/step2.out" | head -3; bad=1; }
}
step2 plain ""
step2 shift "NOCONV=.T. SHIFT=.T." "MAXIT=100"
step2 damp "NOCONV=.T. DAMP=.T."
step2 rstrct "RSTRCT=.T."
step2 diis "DIIS=.T. SOSCF=.F."
step2 rstrct_noconv "NOCONV=.T. RSTRCT=.T."
step2 dem "NOCONV=.T. DEM=.T. DEMCUT=0.001"
step2 roothaan "NOCONV=.T. EXTRAP=.F."
step2 dem_debug "NOCONV=.T. EXTRAP=.F. DEM=.T. DEMCUT=0.001" "NPRINT=5"
step2 all_np4 "NOCONV=.T. SHIFT=.T. RSTRCT=.T. DEM=.T. DEMCUT=0.001" "MAXIT=100" 4
ref=$(final plain/step2.out)
for v in shift damp rstrct diis rstrct_noconv dem roothaan dem_debug all_np4; do
  same "step 2 $v against the default converger" "$(final $v/step2.out)" "$ref" 1e-9
done
grep -q "SHIFT=T  RSTRCT=F" shift/step2.out || { echo "shift: SHIFT not on in the option line"; bad=1; }
grep -q "RSTRCT=T" rstrct/step2.out || { echo "rstrct: RSTRCT not on in the option line"; bad=1; }
# The VIR. SHIFT column (8th) of some iteration line is nonzero.
awk '$1 ~ /^[0-9]+$/ && NF == 9 && $8 + 0 > 0 { found = 1 } END { exit !found }' shift/step2.out ||
  { echo "shift: the level shift never acted"; bad=1; }
# Damping acts after the first two iterations (a DAMPING column, the 9th, above 0 from iteration 3).
awk '$1 ~ /^[0-9]+$/ && $1 > 2 && NF == 9 && $4 ~ /^-[0-9]+\./ && $9 + 0 > 0 { found = 1 } END { exit !found }' \
  damp/step2.out || { echo "damp: the damping never acted"; bad=1; }
# No DEM search in the first iteration, one in the second.
awk '$1 ~ /^[12]$/ && NF >= 7 && $4 ~ /^-[0-9]+\./ { dem[$1] = $3 } END { exit !(dem[1] == 0 && dem[2] > 0) }' \
  dem/step2.out || { echo "dem: not the DEM columns 0 and above 0 of the first two iterations"; bad=1; }
# The first search, in the second iteration (the first DEM MINIMUM line ends it).
tau1=$(awk '/DEM MINIMUM|EXCEEDED/ { exit } /DEM SEARCH POINT/ && $6 == "1.00" { print $8; exit }' dem_debug/step2.out)
same "DEM trial point TAU=1.00 against the plain third iteration" "$tau1" "$(iteration 3 roothaan/step2.out)" 1e-9
exit $bad
