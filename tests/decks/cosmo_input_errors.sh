#!/usr/bin/env bash
# cosmo_input_errors.sh ROOT BUILD CHECKER: the refusals of $COSYRV and of the runs COSMO cannot
# serve, one case a row of the table below. Each case changes one small deck (water, STO-3G, bohr;
# a magnesium atom where the radius table has none) and checks that the expected messages are
# printed, in order, and that the run ends with the expected status. List-directed lines get one
# leading blank in the output.
set -uo pipefail
root=$1 build=$2 checker=$3
. "$root/tests/decks/lib/deck.sh"
deck_scratch coserr

water='O 8.0 0.0 0.0 0.0
H 1.0 0.0 1.430522676972 1.109269235644
H 1.0 0.0 -1.430522676972 1.109269235644'
magnesium='MG 12.0 0.0 0.0 0.0'

# name | processes | $CONTRL words (SCFTYP=... or a RUNTYP=... among them replaces that keyword) | $COSYRV words |
# further groups | molecule | status | expected lines ('~')
cases=(
"keyword|1||EPSI=78.39 NOSUCH=1|||143|ERROR IN \$COSYRV INPUT - STOP"
"epsi_missing|1||NSPA=92|||143| EPSI (THE DIELECTRIC CONSTANT) MUST BE GIVEN IN \$COSYRV AND BE AT LEAST 1.0"
"epsi_below_one|1||EPSI=0.5|||143| EPSI (THE DIELECTRIC CONSTANT) MUST BE GIVEN IN \$COSYRV AND BE AT LEAST 1.0"
"rsolv|1||EPSI=78.39 RSOLV=-1.0|||143| RSOLV MUST NOT BE NEGATIVE"
"delsc_large|1||EPSI=78.39 DELSC=1.8|||143| DELSC UNREASONABLY LARGE"
"radius|1||EPSI=78.39||magnesium|143|MISSING VAN DER WAALS RADIUS"
"nspa11|1||EPSI=78.39 NSPA=11|||143|VALUE OF NPPA NOT ALLOWED: IT MUST BE 10*3**K*4**L+2~K,L,NPPA=        11        11         2"
"nspa1082|1||EPSI=78.39 NSPA=1082|||143| NSPA=1082 NEEDS 1082 AND 362 SEED DIRECTIONS; THE TABLES HOLD 1082 AND 360: USE SMALLER NSPA"
"two_models|1||EPSI=78.39| \$PCM SOLVNT=WATER \$END||143|ERROR: MULTIPLE SOLVENT MODELS SELECTED.~NO MORE THAN ONE OF THE SCRF/PCM/EFP/COSMO/SVP"
"mp2_parallel|2|MPLEVL=2|EPSI=78.39|||143|COSMO+MP2 IS IMPLEMENTED ONLY IN THE SERIAL MP2 PROGRAM~PLEASE TRY THIS CALCULATION AGAIN ON ONE CPU ONLY"
"mp2_code|1|MPLEVL=2|EPSI=78.39| \$MP2 CODE=ZUV \$END||143|COSMO+MP2 IS IMPLEMENTED ONLY IN THE SERIAL MP2 PROGRAM~PLEASE TRY THIS CALCULATION AGAIN ON ONE CPU ONLY"
"delsc_small|1||EPSI=78.39 DELSC=0.05|||0| DELSC TOO SMALL: SET TO 0.1"
"uhf|1|SCFTYP=UHF MULT=3|EPSI=78.39|||143|COSMO WITH SCFTYP OTHER THAN RHF IS NOT AVAILABLE YET IN THIS VERSION OF KORVID."
"gradient|1|RUNTYP=GRADIENT|EPSI=78.39|||0|NOW CALCULATING SAS-NUC GRADIENT CONTRIBUTION:"
"mp2_gradient|1|MPLEVL=2 RUNTYP=GRADIENT|EPSI=78.39|||143|ERROR: INAPPROPRIATE SOLVENT CALCULATION.~SCFTYP=RHF      MPLEVL=   2 CITYP=NONE"
"optimize|1|RUNTYP=OPTIMIZE|EPSI=78.39|||143|COSMO WITH RUNTYP OTHER THAN ENERGY OR GRADIENT IS NOT AVAILABLE YET IN THIS VERSION OF KORVID."
)
failed=0
for row in "${cases[@]}"; do
  IFS='|' read -r name nproc contrl cosyrv groups molecule status expected <<<"$row"
  atoms=$water
  [ -n "$molecule" ] && atoms=${!molecule}
  scftyp=RHF runtyp=ENERGY
  case $contrl in
    SCFTYP=*) scftyp=${contrl#SCFTYP=}; contrl= ;;
    *RUNTYP=*) runtyp=${contrl#*RUNTYP=}; runtyp=${runtyp%% *}; contrl=${contrl/RUNTYP=$runtyp/} ;;
  esac
  cat >"$name.inp" <<DECK
 \$CONTRL SCFTYP=$scftyp RUNTYP=$runtyp UNITS=BOHR $contrl \$END
 \$BASIS GBASIS=STO NGAUSS=3 \$END
 \$COSYRV $cosyrv \$END
$groups
 \$DATA
COSMO INPUT CHECK $name
C1
$atoms
 \$END
DECK
  {
    echo "status $status"
    IFS='~' read -ra lines <<<"$expected"
    for l in "${lines[@]}"; do [ -n "$l" ] && echo "line  $l"; done
    # A refused run stops before the SCF (the MP2 program's choice is checked by the MP2 step).
    [ "$status" = 0 ] || [ "$name" = mp2_code ] || echo "absent FINAL RHF ENERGY IS"
    echo "absent NaN"
  } >"$name.expect"
  "$root/korvid-run" "$name.inp" "$nproc" >"$name.out" 2>"$name.err"
  st=$?
  if ! "$checker" "$name.expect" "$name.out" "$name.dat" "$st"; then
    echo "case $name failed"; cat "$name.out"; failed=1
  fi
done
exit $failed
