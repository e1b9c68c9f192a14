#!/usr/bin/env bash
# svp_input_errors.sh ROOT BUILD CHECKER: the refusals of $SVP and $CAVITY and of the runs the model
# cannot serve, one case a row of the table below. Each case changes one small deck (water, STO-3G,
# bohr) and checks that the expected messages are printed, in order, and that the run ends with the
# expected status. The messages are list-directed lines: the output adds one leading blank.
set -uo pipefail
root=$1 build=$2 checker=$3
. "$root/tests/decks/lib/deck.sh"
deck_scratch svperr

water='O 8.0 0.0 0.0 -0.188972598772
H 1.0 0.0 1.417294490791 0.944862993861
H 1.0 0.0 -1.417294490791 0.944862993861'

# Restart groups with faults: cavity cards numbered 1, 2, 4; a field whose second point has the
# number 3; a field header with more points than a surface holds.
xyz124=' $SVPXYZ
    1   0.00000000   1.87130000   0.02000000 0.000000 0.981625-0.190821  0.19219
    2   0.00000000  -1.87130000   0.02000000 0.000000-0.981625-0.190821  0.19219
    4   0.00000000   0.00000000   1.72770000 0.000000 0.000000 1.000000  0.15711
 $END'
irf12=' $SVPIRF
 POLARIZATION CHARGES WITH NCAV =      2  NVLPL =      0
    1   0.0000000000   3.5362820000   0.0377950000  -0.0028960000   0.6128590000
    1   0.0000000000   0.9816250000  -0.1908210000
    3   0.0000000000  -3.5362820000   0.0377950000  -0.0028960000   0.6128590000
    3   0.0000000000  -0.9816250000  -0.1908210000
 $END'
irfbig=' $SVPIRF
 POLARIZATION CHARGES WITH NCAV =   6000  NVLPL =      0
 $END'

# name | processes | $CONTRL words | $SVP words | further groups (@NAME: the variable NAME) | status |
# expected lines ('~')
cases=(
"parallel|2||||143|SORRY, SVP MODEL DOES NOT RUN IN PARALLEL YET."
"keyword|1||NOSUCH=1||143|ERROR READING \$SVP INPUT, CHECK ABOVE"
"nvlpl26|1||NVLPL=26||143| ILLEGAL VALUE REQUESTED FOR SOME SVP PARAMETER"
"nvlpl_mthsvp|1||NVLPL=5 MTHSVP=1||143| NVLPL.GT.0 IS INCONSISTENT WITH MTHSVP.NE.0"
"irotgr|1||IROTGR=1 ITRNGR=2||143| IROTGR.EQ.1 IS INCONSISTENT WITH ITRNGR.NE.1"
"points|1||NPTLEB=10000||143| ILLEGAL NUMBER OF SURFACE POINTS REQUESTED       10000"
"cavity_keyword|1||ISHAPE=2| \$CAVITY NOSUCH=1 \$END|143|ERROR READING \$CAVITY INPUT, CHECK ABOVE"
"cavity_points|1||ISHAPE=2| \$CAVITY MINBEM=5 MAXBEM=6 RADII(1)=0.3,0.3,0.3 \$END|143|TOO MANY -CAVITY- SURFACE POINTS"
"cavity_maxbem|1||ISHAPE=2| \$CAVITY MAXBEM=6 IFICOS=1 \$END|143|-MAXBEM- TOO LARGE FOR PARAMETERS IN -CAVMAK-"
"cavity_levels|1||ISHAPE=2| \$CAVITY MINBEM=6 MAXBEM=6 \$END|143|-MINBEM- AND -MAXBEM- NEED       16384 SEGMENTS AND POINTS, MORE THAN       10920 IN -CAVMAK-"
"two_models|1||| \$PCM SOLVNT=WATER \$END|143|ERROR: MULTIPLE SOLVENT MODELS SELECTED.~NO MORE THAN ONE OF THE SCRF/PCM/EFP/COSMO/SVP"
"correlated|1|MPLEVL=2|||143|SVP MODEL: THIS IS NOT AN SCF CASE?"
"gradient|1|RUNTYP=GRADIENT|||143|SVP SOLVATION MODEL HAS NO ANALYTIC GRADIENT.~YOUR RUNTYP=GRADIENT REQUIRES NUCLEAR GRADIENTS,~ \$CONTRL NUMGRD=.T. \$END"
"xyz_missing|1||ISHAPE=3||143|ERROR, CANNOT FIND \$SVPXYZ GROUP"
"xyz_order|1||ISHAPE=3|@xyz124|143|LINE NO. MISMATCH IN \$SVPXYZ"
"irf_missing|1||IRDRF=1||143| ERROR: INPUT GROUP \$SVPIRF NOT FOUND."
"irf_order|1||IRDRF=1|@irf12|143| POINT OUT OF ORDER IN -\$SVPIRF- AT I=           2"
"irf_too_many|1||IRDRF=1|@irfbig|143| \$SVPIRF HEADER GIVES        6000 POINTS AND           0 LAYERS; AT MOST        5810 POINTS FIT. STOP"
"idn_missing|1||IPNDN=99||143| NO NAMELIST -\$SVPIDN- FOUND. STOP"
)
failed=0
for row in "${cases[@]}"; do
  IFS='|' read -r name nproc contrl svp groups status expected <<<"$row"
  # @NAME: the groups held in the variable NAME (cards of several lines)
  case $groups in @*) v=${groups#@}; groups=${!v} ;; esac
  runtyp=ENERGY
  case $contrl in RUNTYP=*) runtyp=${contrl#RUNTYP=}; contrl= ;; esac
  cat >"$name.inp" <<DECK
 \$CONTRL SCFTYP=RHF RUNTYP=$runtyp UNITS=BOHR $contrl \$END
 \$BASIS GBASIS=STO NGAUSS=3 \$END
 \$SVP $svp \$END
$groups
 \$DATA
SVP INPUT CHECK $name
C1
$water
 \$END
DECK
  {
    echo "status $status"
    IFS='~' read -ra lines <<<"$expected"
    for l in "${lines[@]}"; do [ -n "$l" ] && echo "line  $l"; done
    # the $SVPIDN read comes after the energy
    case $name in idn_missing) ;; *) echo "absent FINAL RHF ENERGY IS" ;; esac
    echo "absent NaN"
  } >"$name.expect"
  "$root/korvid-run" "$name.inp" "$nproc" >"$name.out" 2>"$name.err"
  st=$?
  if ! "$checker" "$name.expect" "$name.out" "$name.dat" "$st"; then
    echo "case $name failed"; cat "$name.out"; failed=1
  fi
done
exit $failed
