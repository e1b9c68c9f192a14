#!/usr/bin/env bash
# mcscf_solvent_identities.sh ROOT BUILD: no peer program here runs the MCSCF in a continuum, so its
# runs are checked against the one-pair GVB function, which the SCF drivers already couple to the
# continua: singlet methylene, 6-31G(d), bohr. The CASSCF(2,2) (determinant CI step, the singlet
# taken from three roots) is that GVB function, so in every continuum the two drivers reach the
# same self-consistent energy (1e-8): PCM with the iterative C-PCM solver (the default), the stored
# C-PCM, D-PCM and IEF-PCM response matrices, and SS(V)PE. The configuration CI step (GUGA), the
# FULLNR converger and two processes give the same energies (1e-9, 1e-8, 1e-10). The solvent
# lowers the energy below the gas-phase one (-38.881096343854, psi4 1.3.2 CASSCF(2,2), see
# tests/decks/pcm_ch2_gvb_eps1.expect), the PCM results print carries the MCSCF energy, and the
# printed solvent lines are there.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
. "$root/tests/decks/lib/zrf.sh"
deck_scratch mcsolv
fail=0

# deck NAME SCFTYP SOLVENT-GROUP [CI-GROUPS]
deck() {
  local ci=${4:-' $DET NCORE=3 NACT=2 NELS=2 NSTATE=3 WSTATE(1)=1,0,0 PURES=.TRUE. $END
 $MCSCF ACURCY=1.0E-7 $END'}
  [ "$2" = GVB ] && ci=''
  cat >"$1.inp" <<DECK
 \$CONTRL SCFTYP=$2 RUNTYP=ENERGY UNITS=BOHR MAXIT=60 \$END
 \$BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 \$END
 \$GUESS GUESS=HUCKEL \$END
 \$SCF NCO=3 NPAIR=1 NCONV=9 \$END
$3
$ci
 \$DATA
METHYLENE IN A CONTINUUM $1
C1
C 6.0 0.0 0.0 -0.188972598772
H 1.0 0.0 1.870828728 1.039349293
H 1.0 0.0 -1.870828728 1.039349293
 \$END
DECK
}
run() {
  deck_run "$1" "${2:-1}" "UNCONVERGED\|NOT CONVERGED\|NaN" "ERROR|NOT AVAILABLE|CONVERGED|STOP" "did not run to convergence"
}
final() { awk '/ FINAL .* ENERGY IS/ { e = $(NF-3) } END { print e }' "$1.out"; }
has() { grep -qF -- "$2" "$1.out" || { echo "FAIL: $1 lacks \"$2\""; fail=1; }; }

models=(iter stored dpcm ief svp)
declare -A group=(
  [iter]=' $PCM SOLVNT=WATER $END'
  [stored]=' $PCM SOLVNT=WATER IEF=10 $END'
  [dpcm]=' $PCM SOLVNT=WATER IEF=0 $END'
  [ief]=' $PCM SOLVNT=WATER IEF=3 $END'
  [svp]=' $SVP DIELST=78.39 $END'
)
names=()
for m in "${models[@]}"; do
  deck gvb_$m GVB "${group[$m]}"
  deck cas_$m MCSCF "${group[$m]}"
  names+=(gvb_$m cas_$m)
done
deck guga_stored MCSCF "${group[stored]}" ' $DRT GROUP=C1 FORS=.TRUE. NMCC=3 NDOC=1 NVAL=1 $END
 $MCSCF CISTEP=GUGA ACURCY=1.0E-7 $END'
deck fullnr_svp MCSCF "${group[svp]}" ' $DET NCORE=3 NACT=2 NELS=2 NSTATE=3 WSTATE(1)=1,0,0 PURES=.TRUE. $END
 $MCSCF FULLNR=.TRUE. ACURCY=1.0E-7 $END'
cp cas_stored.inp cas_stored_np2.inp
runs "${names[@]}" guga_stored fullnr_svp
run cas_stored_np2 2

for m in "${models[@]}"; do
  check "$m: CASSCF(2,2) gives the one-pair GVB energy" "(a - b) < 1e-8 && (a - b) > -1e-8" \
    "$(final cas_$m)" "$(final gvb_$m)"
  check "$m: the continuum lowers the energy" "a < b - 1e-3" "$(final cas_$m)" "-38.881096343854"
  has cas_$m "SOLVATION MODEL FOR MCSCF REQUIRES"
done
check "GUGA: the configuration CI step gives the determinant energy" "(a - b) < 1e-9 && (a - b) > -1e-9" \
  "$(final guga_stored)" "$(final cas_stored)"
check "FULLNR: the Newton-Raphson converger gives the SOSCF energy" "(a - b) < 1e-8 && (a - b) > -1e-8" \
  "$(final fullnr_svp)" "$(final cas_svp)"
check "two processes give the one-process energy" "(a - b) < 1e-10 && (a - b) > -1e-10" \
  "$(final cas_stored_np2)" "$(final cas_stored)"
# The stored solvers take the nuclei's own induced charges out of the nuclear energy until the
# charges of the nuclei join the Hamiltonian, and print the electronic charges at the end; the
# iterative one prints the total apparent charge.
for m in stored dpcm ief; do
  has cas_$m " PCM SOLVATION MODEL:"
  has cas_$m "-- INDUCED PCM ELECTRONIC CHARGES --"
done
has cas_iter "  PCM ASC="
has cas_svp " SS(V)PE  SOLVATION METHOD ENERGIES"
for m in iter stored; do
  free=$(awk '/FREE ENERGY IN SOLVENT = <PSI\| H\(0\)\+V\/2 \|PSI>/ { e = $(NF-1) } END { print e }' cas_$m.out)
  check "$m: the PCM results print the MCSCF energy" "(a - b) < 1e-9 && (a - b) > -1e-9" "$free" "$(final cas_$m)"
done

exit $fail
