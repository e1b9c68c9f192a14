#!/usr/bin/env bash
# scfmi_input_errors.sh ROOT BUILD CHECKER: the checks of $SCFMI, one case a row of the table
# below. Each case changes $CONTRL and $SCFMI of one small deck (helium and H2, 30 bohr apart,
# STO-3G: 3 basis functions, 2 occupied orbitals), runs it and checks that every expected message
# is printed, in order, before the one closing line, and that the run stops (status 143).
set -uo pipefail
root=$1 build=$2 checker=$3
. "$root/tests/decks/lib/deck.sh"
deck_scratch scfmi
export KORVID_SCRATCH=$work/scr

# name | $CONTRL words | $SCFMI words | expected lines, separated by ';'
cases=(
"spherical|ISPHER=1|NFRAGS=2 NF(1)=1,1 MF(1)=1,2| ERROR - SCF-MI CANNOT USE SPHERICAL HARMONICS"
"one_fragment||NFRAGS=1 NF(1)=2 MF(1)=3| ERROR - NFRAGS MUST BE AT LEAST 2"
"eleven_fragments||NFRAGS=11 NF(1)=1,1 MF(1)=1,2| ERROR - MAXIMUM NFRAGS IS          10; ERROR - NF(           3 ) MUST BE POSITIVE VALUES; ERROR - NF(          10 ) MUST BE POSITIVE VALUES"
"nf_zero||NFRAGS=2 NF(1)=2,0 MF(1)=1,2| ERROR - NF(           2 ) MUST BE POSITIVE VALUES; ERROR - MF(           1 ) MUST EXCEED NF(           1 )"
"mf_below_nf||NFRAGS=2 NF(1)=1,1 MF(1)=0,3| ERROR - MF(           1 ) MUST EXCEED NF(           1 )"
"sums||NFRAGS=2 NF(1)=1,2 MF(1)=2,2| ERROR - SUMMATION OF NF MUST EQUAL NO. OCC. MO-S =           2; ERROR - SUMMATION OF MF MUST EQUAL TOTAL NO. AO-S =           3"
"uhf|SCFTYP=UHF|NFRAGS=2 NF(1)=1,1 MF(1)=1,2| ERROR - SCFMI WORKS ONLY WITH -RHF- WAVEFUNCTIONS"
"mp2|MPLEVL=2|NFRAGS=2 NF(1)=1,1 MF(1)=1,2| ERROR - SCFMI DOES NOT PERMIT ANY ELECTRON CORRELATION METHOD."
"ci|CITYP=CIS|NFRAGS=2 NF(1)=1,1 MF(1)=1,2| ERROR - SCFMI DOES NOT PERMIT ANY ELECTRON CORRELATION METHOD."
"several|ISPHER=1 MPLEVL=2|NFRAGS=1 NF(1)=0 MF(1)=3| ERROR - SCF-MI CANNOT USE SPHERICAL HARMONICS; ERROR - NFRAGS MUST BE AT LEAST 2; ERROR - NF(           1 ) MUST BE POSITIVE VALUES; ERROR - SUMMATION OF NF MUST EQUAL NO. OCC. MO-S =           2; ERROR - SCFMI DOES NOT PERMIT ANY ELECTRON CORRELATION METHOD."
"keyword||NFRAGS=2 NF(1)=1,1 MF(1)=1,2 NOSUCH=1|"
)
failed=0
for row in "${cases[@]}"; do
  IFS='|' read -r name contrl scfmi expected <<<"$row"
  cat >"$name.inp" <<DECK
 \$CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR $contrl \$END
 \$BASIS GBASIS=STO NGAUSS=3 \$END
 \$GUESS GUESS=HCORE \$END
 \$SCFMI $scfmi \$END
 \$DATA
HELIUM AND H2
C1
HE 2.0 0.0 0.0 0.0
H  1.0 30.0 0.0 -0.7
H  1.0 30.0 0.0  0.7
 \$END
DECK
  {
    echo "status 143"
    IFS=';' read -ra lines <<<"$expected"
    for l in "${lines[@]}"; do [ -n "$l" ] && echo "line $l"; done
    echo "line  ERROR IN \$SCFMI INPUT, JOB IS TERMINATING."
    echo "count 1  ERROR IN \$SCFMI INPUT"
    echo "absent SCF FOR MOLECULAR INTERACTIONS"
  } >"$name.expect"
  "$root/korvid-run" "$name.inp" 1 >"$name.out" 2>"$name.err"
  status=$?
  if ! "$checker" "$name.expect" "$name.out" "$name.dat" "$status"; then
    echo "case $name failed"; cat "$name.out"; failed=1
  fi
done
exit $failed
