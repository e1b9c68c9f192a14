#!/usr/bin/env bash
# bench/gmcpt.sh [--build DIR] [--nproc N] [--water-basis B] [--h2co-basis B] [--passes K]
#                [--cases "water h2co"] [--keep DIR]:
# second-order perturbation on general reference spaces (MRPT=GMCPT) beside korvid's MC-QDPT; no
# peer installed here has the method.
#   water (the bohr geometry of the gmcci decks; GBASIS=CCT by default): RASSCF with the general CI
#     step, 1a1 frozen, eight electrons in 2a1 1b2 3a1 1b1 (at most two holes) and the next four
#     orbitals (at most two electrons), then GMC-PT on that RAS reference (REFTYP=RAS, NEXCIT=2);
#   formaldehyde (GBASIS=CCD by default): CASSCF(6,6) of the lowest A1 state, then two-state
#     GMC-QDPT on the complete active space as one ORMAS space, and two-state MC-QDPT (IROT=1) of
#     the same CASSCF.
# Water starts from the RHF orbitals; formaldehyde from the CASSCF orbitals of one FULLNR
# run on 1 process (from the RHF orbitals the SOSCF steps diverge in cc-pVTZ and beyond, and a
# parallel FULLNR run leaves AO-direct integrals that MC-QDPT does not take). The perturbation step's time is read from the run's own
# wall clock: the "TOTAL WALL CLOCK TIME" printed at the end of the run less the one printed when
# the MCSCF's property step ends, just before the perturbation step starts (0.1 s resolution); the
# least of K passes (3 by default), and their mean (both clock readings are rounded to 0.1 s, so
# the mean of many passes reads a short step more finely than the least). Each row ends with the machine's load averages (1, 5 and 15
# minutes) as the row's runs end. Run it outside the test suite on idle cores.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
nproc=1
wbasis=CCT
hbasis=CCD
passes=3
cases="water h2co"
keep=
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --nproc) nproc=$2; shift 2 ;;
    --water-basis) wbasis=$2; shift 2 ;;
    --h2co-basis) hbasis=$2; shift 2 ;;
    --passes) passes=$2; shift 2 ;;
    --cases) cases=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--nproc N] [--water-basis B] [--h2co-basis B] [--passes K] [--cases LIST] [--keep DIR]" >&2; exit 2 ;;
  esac
done
if [ -n "$keep" ]; then
  # The decks and outputs stay in DIR for a look at the step's own timings.
  mkdir -p "$keep"
  work=$(cd "$keep" && pwd)
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-gmcpt-bench.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
cd "$work"
step() {  # step OUT: wall seconds from the end of the MCSCF's property step to the end of the run
  awk '/TOTAL WALL CLOCK TIME=/ {w = $5; if (prop) {t0 = w; prop = 0}}
       /END OF PROPERTY EVALUATION/ {prop = 1}
       END {printf "%.1f\n", w - t0}' "$1"
}
run() {  # run NAME NPROC: the least perturbation-step seconds of the passes on NAME.inp, and their mean
  local t best= sum=0
  for pass in $(seq "$passes"); do
    KORVID_NO_BUILD=1 KORVID_BUILD=$build "$root/korvid-run" "$1.inp" "$2" >"$1.out" 2>&1 || { tail -20 "$1.out" >&2; exit 1; }
    t=$(step "$1.out")
    sum=$(echo "$sum + $t" | bc)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
  done
  echo "$best $(echo "scale=2; $sum / $passes" | bc)"
}
vec() {  # vec FILE [HEADING]: the first $VEC group of a punch file, or the first after HEADING
  awk -v h="${2:-}" 'h == "" || index($0, h) {seen = 1} seen && /^ \$VEC/ {on = 1} on {print} /^ \$END/ && on {exit}' "$1"
}

water=' $DATA
WATER
CNV 2

O 8.0 0.0 0.0 0.0
H 1.0 0.0 1.430522676972 1.109269235644
 $END'
h2co=' $DATA
FORMALDEHYDE
CNV 2

C 6.0 0.0 0.0 0.0
O 8.0 0.0 0.0 2.2771
H 1.0 0.0 1.7733 -1.0998
 $END'
for mol in water h2co; do
  basis=$wbasis; geom=$water
  [ $mol = h2co ] && basis=$hbasis && geom=$h2co
  cat >rhf_$mol.inp <<DECK
 \$CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR \$END
 \$SYSTEM MWORDS=200 \$END
 \$BASIS GBASIS=$basis \$END
 \$SCF CONV=1.0E-10 \$END
$geom
DECK
  passes=1 run rhf_$mol 1 >/dev/null
done
nw=$(awk '/NUMBER OF CARTESIAN GAUSSIAN BASIS FUNCTIONS/ {print $NF; exit}' rhf_water.out)
nf=$(awk '/NUMBER OF CARTESIAN GAUSSIAN BASIS FUNCTIONS/ {print $NF; exit}' rhf_h2co.out)

has() { case " $cases " in *" $1 "*) return 0 ;; esac; return 1; }
load() { echo "load $(cut -d' ' -f1-3 /proc/loadavg)"; }
echo "$nproc process(es); perturbation step wall seconds, least of $passes"
# water: RASSCF, then GMC-PT on the RAS reference
if has water; then
for pt in 2; do
  {
    cat <<DECK
 \$CONTRL SCFTYP=MCSCF RUNTYP=ENERGY UNITS=BOHR MPLEVL=$pt \$END
 \$SYSTEM MWORDS=200 \$END
 \$MRMP MRPT=GMCPT \$END
 \$MCSCF CISTEP=GMCCI FORS=.FALSE. ACURCY=1.0E-7 \$END
 \$GMCPT NMOFZC=1 NMODOC=0 NMOACT=8 REFTYP=RAS MSTART(1)=2,6,6 NEXCIT=2 \$END
 \$GUESS GUESS=MOREAD NORB=$nw \$END
 \$BASIS GBASIS=$wbasis \$END
$water
DECK
    vec rhf_water.dat
  } >water_$pt.inp
done
r=$(run water_2 "$nproc"); read -r t2 m2 <<<"$r"
ew=$(awk '/E\(GMC-PT2\)=/ {print $NF; exit}' water_2.out)
echo "water/$wbasis GMC-PT on RAS(8, 4+4, NEXCIT=2): $t2 s (mean $m2)  E(GMC-PT2) = $ew  $(load)"
fi

# formaldehyde: CASSCF(6,6), then GMC-QDPT and MC-QDPT of two states
has h2co || exit 0
for kind in cas gmc mcq; do
  conv=
  case $kind in
    cas) pt=0 conv=' FULLNR=.TRUE.' group=' $MRMP MRPT=GMCPT $END' ;;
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
 \$MCSCF$conv ACURCY=1.0E-7 MAXIT=200 \$END
 \$GUESS GUESS=MOREAD NORB=$nf \$END
 \$BASIS GBASIS=$hbasis \$END
$h2co
DECK
    if [ $kind = cas ]; then vec rhf_h2co.dat; else vec h2co_cas.dat "OPTIMIZED MCSCF MO-S"; fi
  } >h2co_$kind.inp
  if [ $kind = cas ]; then passes=1 run h2co_cas 1 >/dev/null; fi
done
r=$(run h2co_gmc "$nproc"); read -r thg mhg <<<"$r"
r=$(run h2co_mcq "$nproc"); read -r thm mhm <<<"$r"
eg=$(awk '/E\(GMC-QDPT2\)=/ {print $NF; exit}' h2co_gmc.out)
em=$(awk '/E\(MP2\)=/ {print $NF; exit}' h2co_mcq.out)
# The diagonal of the effective Hamiltonian as well: GMC-QDPT leaves out terms below THRDE that
# MC-QDPT keeps, which moves the energies when a state has an intruder.
hg=$(awk '/^ Heff\(  1\) =/ {print $NF; exit}' h2co_gmc.out)
hm=$(awk '/E\(MRMP2\)=/ {print $NF; exit}' h2co_mcq.out)
dg=$(awk '/Second-order terms left out/ {print $NF; exit}' h2co_gmc.out)
echo "formaldehyde/$hbasis CAS(6,6) two states: GMC-QDPT $thg s (mean $mhg)  E1 = $eg  Heff(1,1) = $hg  left out: $dg  $(load)"
echo "                                           MC-QDPT  $thm s (mean $mhm)  E1 = $em  Heff(1,1) = $hm  $(load)"
[ "$thm" != 0.0 ] && echo "ratio GMC-QDPT/MC-QDPT: $(echo "scale=2; $thg / $thm" | bc)"
true
