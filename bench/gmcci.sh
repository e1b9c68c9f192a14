#!/usr/bin/env bash
# bench/gmcci.sh [--build DIR] [--nproc N] [--case ras|mrx]: the MCSCF with the general
# multiconfiguration CI step
# against psi4's detci RASSCF: water/cc-pVTZ (Cartesian d and f, the bohr geometry of the gmcci
# decks), 1a1 doubly occupied, RAS I 2a1 1b2 3a1 1b1 with at most two holes, RAS III the next four
# orbitals with at most two electrons (korvid: two ORMAS spaces of the GMCPT group; psi4: rasscf
# in C2v with ras1/ras3 per irrep as korvid's orbitals of those spaces lie). Both start from their
# own RHF orbitals. Prints korvid's own wall clock of its MCSCF run (from the MOREAD start) and the wall seconds of
# psi4's energy('rasscf') after its SCF, on N processes and N threads, and the energies.
# --case mrx: one CI step of an MRX(SD) reference of 17,305 determinants, water/cc-pVTZ in C1 with
# 1a1 frozen, the RHF determinant over the four valence orbitals and the next 28 as the one parent
# and NEXCIT=2 (every single and double replacement), against psi4's energy('detci') RASCI with
# ras1 [4], ras3 [28], ex_level 2 (the same determinants) on the RHF orbitals: korvid runs the
# first MCSCF iteration (MAXIT=1: transformation, coupling tables, Davidson to THRCON=1.0E-7; the
# run then ends as not converged, by design; the time is korvid's own wall clock at the end of that
# iteration) and psi4 the CI to r_convergence 1e-7.
# Run it outside the test suite on idle cores.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
nproc=1
case=ras
source "$(dirname "$0")/bench_common.sh"
while [ $# -gt 0 ]; do
  case $1 in
    --build) bench_option "$@"; shift "$took" ;;
    --nproc) nproc=$2; shift 2 ;;
    --case) case=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--nproc N] [--case ras|mrx]" >&2; exit 2 ;;
  esac
done
work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-gmcci-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
case $case in
  ras | mrx | mrx-mcscf) ;;
  *) echo "--case is ras, mrx or mrx-mcscf" >&2; exit 2 ;;
esac
if [ "$case" = mrx ] || [ "$case" = mrx-mcscf ]; then
  # mrx-mcscf: the whole MCSCF of the same reference, 60 iterations on both sides (neither
  # converges it: the rotations between the 28 weakly occupied orbitals and the rest), korvid with
  # its default THRCON=1.0E-10 for every CI step.
  if [ "$case" = mrx ]; then maxit=1; thrcon=" THRCON=1.0E-7"; else maxit=60; thrcon=""; fi
  cat >rhf.inp <<'DECK'
 $CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR $END
 $SYSTEM MWORDS=100 $END
 $BASIS GBASIS=CCT $END
 $SCF CONV=1.0E-10 $END
 $DATA
WATER CC-PVTZ
C1
O 8.0 0.0 0.0 0.0
H 1.0 0.0 1.430522676972 1.109269235644
H 1.0 0.0 -1.430522676972 1.109269235644
 $END
DECK
  KORVID_NO_BUILD=1 KORVID_BUILD=$build "$root/korvid-run" rhf.inp 1 >rhf.out 2>&1 || { tail -20 rhf.out >&2; exit 1; }
  norb=$(awk '/NUMBER OF CARTESIAN GAUSSIAN BASIS FUNCTIONS/ {print $NF; exit}' rhf.out)
  {
    cat <<DECK
 \$CONTRL SCFTYP=MCSCF RUNTYP=ENERGY UNITS=BOHR \$END
 \$SYSTEM MWORDS=200 \$END
 \$MCSCF CISTEP=GMCCI FORS=.FALSE. MAXIT=$maxit \$END
 \$GMCPT NMOFZC=1 NMODOC=0 NMOACT=32 REFTYP=MRX NPDET=1 NEXCIT=2
       $thrcon \$END
 \$PDET
 22220000000000000000000000000000
 \$END
 \$GUESS GUESS=MOREAD NORB=$norb \$END
 \$BASIS GBASIS=CCT \$END
DECK
    sed -n '/^ \$DATA/,/^ \$END/p' rhf.inp
    awk '/^ \$VEC/ {on = 1} on {print} /^ \$END/ && on {exit}' rhf.dat
  } >mrx.inp
  t0=$(date +%s.%N)
  # One iteration cannot converge the orbitals: the run ends abnormally after the first CI step.
  KORVID_NO_BUILD=1 KORVID_BUILD=$build "$root/korvid-run" mrx.inp "$nproc" >mrx.out 2>&1 || true
  t1=$(date +%s.%N)
  # The abnormal end waits before it stops the processes: korvid's time is its own wall clock at
  # the end of the first iteration (0.1 s steps), the outer time is printed beside it.
  tout=$(echo "$t1 - $t0" | bc)
  if [ "$case" = mrx ]; then
    tk=$(awk '/DONE WITH CASSCF ORBITAL UPDATE/ {on = 1} on && /TOTAL WALL CLOCK TIME=/ {print $5; exit}' mrx.out)
  else
    tk=$(awk '/TOTAL WALL CLOCK TIME=/ {v = $5} END {print v}' mrx.out)
    nit=$(awk '/^ +[0-9]+ +-[0-9]+\.[0-9]+ +[-0-9.]+ +[0-9.]+ +[0-9]+ +[0-9]+ / {n = $1} END {print n}' mrx.out)
  fi
  [ -n "$tk" ] || { tail -20 mrx.out >&2; exit 1; }
  ndet=$(awk '/Dimension of reference space =/ {print $6; exit}' mrx.out)
  if [ "$case" = mrx ]; then
    ek=$(awk '/^ ITER +TOTAL ENERGY/ {getline; print $2; exit}' mrx.out)
  else
    ek=$(awk '/^ +[0-9]+ +-[0-9]+\.[0-9]+ +[-0-9.]+ +[0-9.]+ +[0-9]+ +[0-9]+ / {v = $2} END {print v}' mrx.out)
  fi
  [ -n "$ek" ] || { tail -20 mrx.out >&2; exit 1; }
  if [ "$case" = mrx ]; then psimethod=detci; else psimethod=rasscf; fi
  cat >mrx.in <<PSI
import time
memory 4 gb
set_num_threads($nproc)
molecule {
units bohr
symmetry c1
no_reorient
no_com
O 0.0 0.0 0.0
H 0.0 1.430522676972 1.109269235644
H 0.0 -1.430522676972 1.109269235644
}
set {
  basis cc-pvtz
  puream false
  scf_type pk
  e_convergence 1e-10
  d_convergence 1e-8
  restricted_docc [1]
  ras1 [4]
  ras2 [0]
  ras3 [28]
  restricted_uocc [32]
  ex_level 2
  ras3_max 2
  r_convergence 1e-7
  mcscf_maxiter 60
}
energy('scf')
t = time.time()
try:
    e = energy('$psimethod')
except Exception:  # an MCSCF that is not converged after its iterations
    e = psi4.core.get_variable('CURRENT ENERGY')
print_out("\nBENCH RASCI {:.3f} s E {:.10f}\n".format(time.time() - t, e))
PSI
  psi4 -n "$nproc" -i mrx.in -o mrx.psi4.out >/dev/null 2>&1 || { tail -20 mrx.psi4.out >&2; exit 1; }
  tp=$(awk '/^BENCH RASCI/ {v = $3} END {print v}' mrx.psi4.out)
  ep=$(awk '/^BENCH RASCI/ {v = $6} END {print v}' mrx.psi4.out)
  if [ "$case" = mrx ]; then
    echo "water/cc-pVTZ C1 MRX(SD) one CI step, $ndet determinants, $nproc process(es)/thread(s)"
    echo "korvid GMCCI first MCSCF iteration: $tk s (whole run with its abnormal end $tout s)  E = $ek"
    echo "psi4 detci RASCI:                   $tp s  E = $ep"
  else
    echo "water/cc-pVTZ C1 MRX(SD) MCSCF, $ndet determinants, $nproc process(es)/thread(s)"
    echo "korvid GMCCI MCSCF, $nit iterations: $tk s (whole run $tout s)  E = $ek"
    echo "psi4 rasscf, 60 iterations:          $tp s  E = $ep"
  fi
  echo "ratio korvid/psi4: $(echo "scale=3; $tk / $tp" | bc)"
  exit 0
fi
geom=' $DATA
WATER CC-PVTZ
CNV 2

O 8.0 0.0 0.0 0.0
H 1.0 0.0 1.430522676972 1.109269235644
 $END'
cat >rhf.inp <<DECK
 \$CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR \$END
 \$SYSTEM MWORDS=100 \$END
 \$BASIS GBASIS=CCT \$END
 \$SCF CONV=1.0E-10 \$END
$geom
DECK
KORVID_NO_BUILD=1 KORVID_BUILD=$build "$root/korvid-run" rhf.inp 1 >rhf.out 2>&1 || { tail -20 rhf.out >&2; exit 1; }
norb=$(awk '/NUMBER OF CARTESIAN GAUSSIAN BASIS FUNCTIONS/ {print $NF; exit}' rhf.out)
{
  cat <<DECK
 \$CONTRL SCFTYP=MCSCF RUNTYP=ENERGY UNITS=BOHR \$END
 \$SYSTEM MWORDS=100 \$END
 \$MCSCF CISTEP=GMCCI FORS=.FALSE. ACURCY=1.0E-7 \$END
 \$GMCPT NMOFZC=1 NMODOC=0 NMOACT=8 REFTYP=ORMAS NSPACE=2 MSTART(1)=2,6
        MINE(1)=6,0 MAXE(1)=8,2 \$END
 \$GUESS GUESS=MOREAD NORB=$norb \$END
 \$BASIS GBASIS=CCT \$END
$geom
DECK
  awk '/^ \$VEC/ {on = 1} on {print} /^ \$END/ && on {exit}' rhf.dat
} >ras.inp
t0=$(date +%s.%N)
KORVID_NO_BUILD=1 KORVID_BUILD=$build "$root/korvid-run" ras.inp "$nproc" >ras.out 2>&1 || { tail -20 ras.out >&2; exit 1; }
t1=$(date +%s.%N)
tout=$(echo "$t1 - $t0" | bc)
# korvid's own wall clock at the end of the run (0.1 s steps): the outer time adds the pause every
# run makes at its end before the processes stop (about 2 s), printed beside it.
tk=$(awk '/TOTAL WALL CLOCK TIME=/ {v = $5} END {print v}' ras.out)
ek=$(awk '/FINAL MCSCF ENERGY IS/ {print $5; exit}' ras.out)
# The irreps (A1 A2 B1 B2) of the active orbitals 2..9 in korvid's order.
sym=$(awk -F': ' '/<<<Act. MO sym./ {print $2; exit}' ras.out)
count() { echo "$1" | awk -v s="$2" '{n = 0; for (i = 1; i <= length($1); i++) if (substr($1, i, 1) == s) n++; print n}'; }
r1=${sym:0:4} r3=${sym:4:4}
ras1="$(count "$r1" 1), $(count "$r1" 2), $(count "$r1" 3), $(count "$r1" 4)"
ras3="$(count "$r3" 1), $(count "$r3" 2), $(count "$r3" 3), $(count "$r3" 4)"
cat >ras.in <<PSI
import time
memory 4 gb
set_num_threads($nproc)
molecule {
units bohr
symmetry c2v
no_reorient
no_com
O 0.0 0.0 0.0
H 0.0 1.430522676972 1.109269235644
H 0.0 -1.430522676972 1.109269235644
}
set {
  basis cc-pvtz
  puream false
  scf_type pk
  e_convergence 1e-10
  d_convergence 1e-8
  mcscf_type conv
  restricted_docc [1, 0, 0, 0]
  ras1 [$ras1]
  ras2 [0, 0, 0, 0]
  ras3 [$ras3]
  ex_level 2
  ras3_max 2
  mcscf_e_convergence 1e-10
  mcscf_r_convergence 1e-6
  mcscf_maxiter 200
}
energy('scf')
t = time.time()
e = energy('rasscf')
print_out("\nBENCH RASSCF {:.3f} s E {:.10f}\n".format(time.time() - t, e))
PSI
psi4 -n "$nproc" -i ras.in -o ras.psi4.out >/dev/null 2>&1 || { tail -20 ras.psi4.out >&2; exit 1; }
tp=$(awk '/^BENCH RASSCF/ {v = $3} END {print v}' ras.psi4.out)
ep=$(awk '/^BENCH RASSCF/ {v = $6} END {print v}' ras.psi4.out)
echo "water/cc-pVTZ RASSCF(8, 4+4, two holes/particles), $nproc process(es)/thread(s)"
echo "korvid GMCCI MCSCF: $tk s (whole run $tout s)  E = $ek"
echo "psi4 rasscf:        $tp s  E = $ep"
echo "ratio korvid/psi4: $(echo "scale=3; $tk / $tp" | bc)"
