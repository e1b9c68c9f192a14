#!/usr/bin/env bash
# soqd_messages.sh ROOT BUILD CHECKER: the checks of a transition run over MC-QDPT states, one run
# a row of the table below, each deck made from soqd_c2plus_3p by the row's substitutions (sed
# expressions, ';'-separated), checked against its exit status and lines (an entry beginning with
# ! is a text no line may hold). Rows: name | sed expressions | status | expected lines (';').
set -uo pipefail
root=$1 build=$2 checker=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-soqdmsg.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
export KORVID_NO_BUILD=1 KORVID_BUILD=$build KORVID_SCRATCH=$work/scr
d=$root/tests/decks
# The singlet of C2+ 2p2 (six CSFs) in place of the triplet.
singlet='s/MULT=3 MPLEVL/MULT=1 MPLEVL/;s/MULT=3 ISTSYM/MULT=1 ISTSYM/'
drt1='s/^ \$MCQD1 .*/&\n $DRT1 GROUP=C1 FORS=.TRUE. NFZC=1 NDOC=0 NALP=2 NVAL=1 $END/'
# Three blocks: the singlet (six states), the triplet (three) and the triplet again (one state).
three='s/MULT=3 MPLEVL/MULT=1 MPLEVL/;s/NUMCI=1 IROOTS(1)=3 NSTATE(1)=3/NUMCI=3 IROOTS(1)=6,3,1 NSTATE(1)=6,3,1/;s/^ \$MCQD1 .*/ $MCQD1 NMOFZC=1 NMODOC=0 NMOACT=3 NEL=4 MULT=1 ISTSYM=1 $END\n $MCQD2 NMOFZC=1 NMODOC=0 NMOACT=3 NEL=4 MULT=3 ISTSYM=1 $END\n $MCQD3 NMOFZC=1 NMODOC=0 NMOACT=3 NEL=4 MULT=3 ISTSYM=1 $END/'
cases=(
"three_blocks|$three|0|       3-RD MCQDPT CALCULATION;       2-ND MCQDPT CALCULATION;       1-ST MCQDPT CALCULATION; >>> DIMENSION OF HSO MATRIX =      18"
"dm|s/OPERAT=HSO1/OPERAT=DM/|143| OPERAT=DM CANNOT BE USED WITH MCQDPT;!MC-QDPT2 (MR-MP2)"
"numvec0|s/PARMP=0/PARMP=0 NUMVEC=0/|143| NUMVEC SHOULD BE EQUAL TO NEGATIVE \$MCQD DECK NUMBER,; WHENCE THE ORBITALS ARE TAKEN (CANONICAL OR NOT)."
"core|s/NMOFZC=1 NMODOC=0 NMOACT=3/NMOFZC=0 NMODOC=0 NMOACT=4/|143| INCOMPATIBLE \$DRT AND \$MCQDPT, CHECK CORE  0 AND  1AND ACTIVE   4 AND  3;!DIMENSION OF HSO"
"kstate|$singlet;s/NSTATE(1)=3/NSTATE(1)=4/|143| KSTATE ARRAY DISAGREES WITH IROOT  3  4;!DIMENSION OF HSO"
"warning|s/PARMP=0/PARMP=0 NUMVEC=1/|0| WARNING: INCOSISTENT ORBITAL CHOICE IN \$MCQDPT AND \$TRANST; SPECIFICALLY, IFORB AND NUMVEC OPTIONS.; >>> DIMENSION OF HSO MATRIX =       9"
"nogroup|s/^ \$MCQD1/ \$MCQDX/|143| PLEASE DEFINE ALL \$MCQDX GROUPS AND RESUBMIT."
"modpar_mult|s/PARMP=0/PARMP=0 MODPAR=19/;$drt1;s/NALP=2 NVAL=1/NDOC=1 NALP=0 NVAL=2/;s/NDOC=0 NDOC=1/NDOC=1/|143| MULTIPLICITIES DIFFER IN \$MCQD AND \$DRT."
"modpar_guga|s/PARMP=0/PARMP=0 MODPAR=19/;$drt1|0|      1-ST     CI CALCULATION; >>> DIMENSION OF HSO MATRIX =       9;    5          111.9034    -28.1911634927"
"iforb3|s/ISTSYM=1/ISTSYM=1 IFORB=3/|0|!NUMVEC IS RESET; CANONICALIZED ORBITALS AVERAGED OVER ALL MULTIPLICITIES HAVE BEEN COMPUTED. ;    5          111.9034    -28.1911634927"
"wstate|s/ISTSYM=1/ISTSYM=1 IFORB=3\n   WSTATE(1)=0.9,0.9,0.9/|143| WSTATE WEIGHTS DO NOT SUM TO ONE (AFTER NORMALISATION; BY THE TOTAL NUMBER OF ROOTS IN IROOTS)  0.90000;!DIMENSION OF HSO"
"iforb0_numvec|s/ISTSYM=1/ISTSYM=1 IFORB=0/|0| WARNING: INCOSISTENT ORBITAL CHOICE IN \$MCQDPT AND \$TRANST; ENERGIES FOR THE SELECTED MULTIPLICITY HAVE BEEN COMPUTED.; WARNING: INCOSISTENT ORBITAL CHOICE IN \$MCQDPT AND \$TRANST;    5          111.9034    -28.1911634927"
"parmp1|s/NMOFZC=1 NMODOC=0/NMOFZC=0 NMODOC=1/;s/PARMP=0/PARMP=1/|0| ISF SPIN-DEPENDENT PARAMETER SET TO    0.000000000; MCQDPT SPIN-ORBIT COUPLING HAMILTONIAN AND PROPERTIES;!NOT AVAILABLE YET"
"parmp1_direct|s/NMOFZC=1 NMODOC=0/NMOFZC=0 NMODOC=1/;s/PARMP=0/PARMP=1 NFFBUF=0/|0| ISF SPIN-DEPENDENT PARAMETER SET TO    0.000000000; CASCI  SPIN-ORBIT COUPLING HAMILTONIAN AND PROPERTIES; MCQDPT SPIN-ORBIT COUPLING HAMILTONIAN AND PROPERTIES"
"parmp3_core|s/OPERAT=HSO1/OPERAT=HSO2P/;s/NMOFZC=1 NMODOC=0/NMOFZC=0 NMODOC=1/;s/PARMP=0/PARMP=3 NFFBUF=0/|143| SECOND-ORDER SPIN-ORBIT MC-QDPT COUPLINGS WITH THE TWO-ELECTRON CORE TERM (PARMP 3 OR -1 WITH HSO2 OR HSO2P) IS NOT AVAILABLE YET IN THIS VERSION OF KORVID.;!MC-QDPT2 (MR-MP2)"
"parmp1_empty|s/PARMP=0/PARMP=1/|0| CASCI  SPIN-ORBIT COUPLING HAMILTONIAN AND PROPERTIES; MCQDPT SPIN-ORBIT COUPLING HAMILTONIAN AND PROPERTIES; WARNING: MCQDPT HAMILTONIAN IS COMPUTED IN THE BASIS; OF CAS STATES. ALL LABELS (\"STATE ID\" ETC) FOR THE ; EIGENVECTORS REFER TO CAS, NOT MCQDPT STATES.;    5          111.9034          111.9034    -28.1911634927    -28.1911634927"
)
failed=0
for row in "${cases[@]}"; do
  IFS='|' read -r name subs status expected <<<"$row"
  sed -e "$subs" "$d/soqd_c2plus_3p.inp" >"$name.inp"
  {
    echo "status $status"
    IFS=';' read -ra lines <<<"$expected"
    for l in "${lines[@]}"; do
      case "$l" in
        '') ;;
        '!'*) echo "absent ${l#!}";;
        *) echo "line $l";;
      esac
    done
  } >"$name.expect"
  "$root/korvid-run" "$name.inp" 1 >"$name.out" 2>"$name.err"
  rc=$?
  if ! "$checker" "$name.expect" "$name.out" "$name.dat" "$rc"; then
    echo "case $name failed"; failed=1
  fi
done
exit $failed
