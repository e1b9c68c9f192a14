#!/usr/bin/env bash
# bench/gmcpt.sh [--build DIR] [--nproc N]: second-order perturbation on general reference spaces
# (MRPT=GMCPT) beside korvid's MC-QDPT; no peer installed here has the method.
#   water/cc-pVTZ (the bohr geometry of the gmcci decks): RASSCF with the general CI step, 1a1
#     frozen, eight electrons in 2a1 1b2 3a1 1b1 (at most two holes) and the next four orbitals (at
#     most two electrons), then GMC-PT on that RAS reference (REFTYP=RAS, NEXCIT=2);
#   formaldehyde/cc-pVDZ: CASSCF(6,6) of the lowest A1 state, then two-state GMC-QDPT on the
#     complete active space as one ORMAS space, and two-state MC-QDPT of the same CASSCF.
# Every run starts from the RHF orbitals; the second-order step's time is the least wall time of
# three passes of the whole run less that of the same MCSCF run without it (MPLEVL=0). Prints the seconds on N
# processes. Run it outside the test suite on idle cores.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
nproc=1
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --nproc) nproc=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--nproc N]" >&2; exit 2 ;;
  esac
done
work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-gmcpt-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
run() {  # run NAME NPROC: the least wall seconds of three korvid-run passes on NAME.inp
  local t0 t1 best=
  for pass in 1 2 3; do
    t0=$(date +%s.%N)
    KORVID_NO_BUILD=1 KORVID_BUILD=$build "$root/korvid-run" "$1.inp" "$2" >"$1.out" 2>&1 || { tail -20 "$1.out" >&2; exit 1; }
    t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}
vec() { awk '/^ \$VEC/ {on = 1} on {print} /^ \$END/ && on {exit}' "$1"; }

water=' $DATA
WATER CC-PVTZ
CNV 2

O 8.0 0.0 0.0 0.0
H 1.0 0.0 1.430522676972 1.109269235644
 $END'
h2co=' $DATA
FORMALDEHYDE CC-PVDZ
CNV 2

C 6.0 0.0 0.0 0.0
O 8.0 0.0 0.0 2.2771
H 1.0 0.0 1.7733 -1.0998
 $END'
for mol in water h2co; do
  basis=CCT; geom=$water
  [ $mol = h2co ] && basis=CCD && geom=$h2co
  cat >rhf_$mol.inp <<DECK
 \$CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR \$END
 \$SYSTEM MWORDS=200 \$END
 \$BASIS GBASIS=$basis \$END
 \$SCF CONV=1.0E-10 \$END
$geom
DECK
  run rhf_$mol 1 >/dev/null
done
nw=$(awk '/NUMBER OF CARTESIAN GAUSSIAN BASIS FUNCTIONS/ {print $NF; exit}' rhf_water.out)
nf=$(awk '/NUMBER OF CARTESIAN GAUSSIAN BASIS FUNCTIONS/ {print $NF; exit}' rhf_h2co.out)

# water: RASSCF, then GMC-PT on the RAS reference
for pt in 0 2; do
  {
    cat <<DECK
 \$CONTRL SCFTYP=MCSCF RUNTYP=ENERGY UNITS=BOHR MPLEVL=$pt \$END
 \$SYSTEM MWORDS=200 \$END
 \$MRMP MRPT=GMCPT \$END
 \$MCSCF CISTEP=GMCCI FORS=.FALSE. ACURCY=1.0E-7 \$END
 \$GMCPT NMOFZC=1 NMODOC=0 NMOACT=8 REFTYP=RAS MSTART(1)=2,6,6 NEXCIT=2 \$END
 \$GUESS GUESS=MOREAD NORB=$nw \$END
 \$BASIS GBASIS=CCT \$END
$water
DECK
    vec rhf_water.dat
  } >water_$pt.inp
done
t0=$(run water_0 "$nproc")
t2=$(run water_2 "$nproc")
ew=$(awk '/E\(GMC-PT2\)=/ {print $NF; exit}' water_2.out)

# formaldehyde: CASSCF(6,6), then GMC-QDPT and MC-QDPT of two states
for kind in none gmc mcq; do
  case $kind in
    none) pt=0 group=' $MRMP MRPT=GMCPT $END' ;;
    gmc) pt=2 group=' $MRMP MRPT=GMCPT $END
 $GMCPT NMOFZC=2 NMODOC=3 NMOACT=6 REFTYP=ORMAS NSPACE=1 MSTART(1)=6
        MINE(1)=6 MAXE(1)=6 KSTATE(1)=1,1 WSTATE(1)=1,1 $END' ;;
    mcq) pt=2 group=' $MRMP MRPT=MCQDPT $END
 $MCQDPT NMOFZC=2 NMODOC=3 NMOACT=6 KSTATE(1)=1,1 WSTATE(1)=1,1 IROT=1 $END' ;;
  esac
  {
    cat <<DECK
 \$CONTRL SCFTYP=MCSCF RUNTYP=ENERGY UNITS=BOHR MPLEVL=$pt \$END
 \$SYSTEM MWORDS=200 \$END
$group
 \$DET NCORE=5 NACT=6 NELS=6 CVGTOL=1.0E-10 \$END
 \$MCSCF ACURCY=1.0E-7 MAXIT=200 \$END
 \$GUESS GUESS=MOREAD NORB=$nf \$END
 \$BASIS GBASIS=CCD \$END
$h2co
DECK
    vec rhf_h2co.dat
  } >h2co_$kind.inp
done
th0=$(run h2co_none "$nproc")
thg=$(run h2co_gmc "$nproc")
thm=$(run h2co_mcq "$nproc")
eg=$(awk '/E\(GMC-QDPT2\)=/ {print $NF; exit}' h2co_gmc.out)
em=$(awk '/E\(MP2\)=/ {print $NF; exit}' h2co_mcq.out)
echo "$nproc process(es)"
echo "water/cc-pVTZ GMC-PT on RAS(8, 4+4, NEXCIT=2): $(echo "$t2 - $t0" | bc) s  E(GMC-PT2) = $ew"
echo "formaldehyde/cc-pVDZ CAS(6,6) two states: GMC-QDPT $(echo "$thg - $th0" | bc) s  E1 = $eg"
echo "                                           MC-QDPT  $(echo "$thm - $th0" | bc) s  E1 = $em"
echo "ratio GMC-QDPT/MC-QDPT: $(echo "scale=3; ($thg - $th0) / ($thm - $th0)" | bc)"
