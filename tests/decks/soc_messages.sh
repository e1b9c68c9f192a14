#!/usr/bin/env bash
# soc_messages.sh ROOT BUILD CHECKER: the messages of the spin-orbit CI, one run a row of the
# table below, each deck made from a committed one by the row's substitutions (sed expressions,
# ';'-separated), checked against its exit status and lines (an entry beginning with ! is a text
# no line may hold). Rows: name | base deck | sed expressions | status | expected lines (';').
set -uo pipefail
root=$1 build=$2 checker=$3
. "$root/tests/decks/lib/deck.sh"
deck_scratch somsg
export KORVID_SCRATCH=$work/scr
d=$root/tests/decks
# C2+ in C2v, one 3A2 state (px py): no rotation couples it with itself.
c2v='s/IROOTS(1)=1,1 NSTATE(1)=1,1/IROOTS(1)=1 NSTATE(1)=1/;s/NUMCI=2/NUMCI=1/;/^ \$DRT2/d;s/ SKIPDM=.FALSE.//'
# C2+ 1s2 2p2 with a singlet block (1D, 1S: six states) before the triplet (3P, three).
singlet='s/MULT=3/MULT=1/;s/NUMCI=1 IROOTS(1)=3 NSTATE(1)=3/NUMCI=2 IROOTS(1)=6,3 NSTATE(1)=6,3/;s/^ \$DRT1 .*/ $DRT1 GROUP=C1 FORS=.TRUE. NFZC=1 NDOC=1 NALP=0 NVAL=2 $END\n $DRT2 GROUP=C1 FORS=.TRUE. NFZC=1 NDOC=0 NALP=2 NVAL=1 $END/'
# The same two blocks with the triplet first.
triplet_first='s/NUMCI=1 IROOTS(1)=3 NSTATE(1)=3/NUMCI=2 IROOTS(1)=3,6 NSTATE(1)=3,6/;s/^ \$DRT1 .*/ $DRT1 GROUP=C1 FORS=.TRUE. NFZC=1 NDOC=0 NALP=2 NVAL=1 $END\n $DRT2 GROUP=C1 FORS=.TRUE. NFZC=1 NDOC=1 NALP=0 NVAL=2 $END/'
# Water CAS(4,4): a singlet block and a triplet block.
water='s/OPERAT=DM NFZC=3 NOCC=7 IROOTS(1)=4 \$END/OPERAT=HSO1 NFZC=3 NOCC=7 NUMCI=2\n IROOTS(1)=2,2 NSTATE(1)=2,2 $END/;s/^ \$DRT1 .*/&\n $DRT2 GROUP=C1 FORS=.TRUE. NFZC=3 NDOC=1 NALP=2 NVAL=1 $END/'
# OPERAT=HSO2 with RESC and NESOC=2: an odd MODEQR (the default) lowers NESOC to 1 (the
# one-electron correction only); MODEQR=2 keeps it with the relativistic two-electron terms. DK
# with NESOC=2 and OPERAT=HSO2P at CLIGHT=1.37D+4: the core-only levels of soc_c2plus_3p_hso2p.
resc='s/OPERAT=HSO1/OPERAT=HSO2/;1s/ \$END$/\n RELWFN=RESC $END/;s/^ \$DATA/ $RELWFN NESOC=2 $END\n $DATA/'
# The reference state of the level summary (RSTATE=1000 m + k, state k of block m) on the
# water blocks of two states each: a state beyond its block and a block beyond the last stop.
rstate="$water;s/NSTATE(1)=2,2/NSTATE(1)=2,2 RSTATE="
# The form-factor operator over MC-QDPT states (C2+ 3P of soqd_c2plus_3p): with one component
# (PARMP=0) the stop; without PARMP the MC-QDPT default PARMP=3, which the operator refuses.
# HCl with NESC (the large and small component bases), OPERAT=HSO2 with NESOC=2: the NESC
# reader keeps NESOC=2 and the transition driver stops before the CI.
nesc='s/SCFTYP=RHF RUNTYP=ENERGY RELWFN=NESC ICHARG=0/SCFTYP=NONE CITYP=GUGA RUNTYP=TRANSITN RELWFN=NESC/;s/^ \$RELWFN NRATOM=1/ $RELWFN NESOC=2 NRATOM=1/;s/^ \$SCF .*/ $TRANST OPERAT=HSO2 NFZC=5 NOCC=9 NUMCI=1 IROOTS(1)=1 NSTATE(1)=1 $END\n $DRT1 GROUP=C1 FORS=.TRUE. NFZC=5 NDOC=3 NVAL=1 $END/'
cases=(
"forbidden|soc_c2plus_passes|$c2v|0| SPIN-ORBIT COUPLING IS FORBIDDEN BY SYMMETRY.; IF YOU PERSIST, SET NOSYM=1 OR 2.;!DIMENSION OF HSO MATRIX; ....... DONE WITH TRANSITION MOMENT ......."
"forbidden_nosym|soc_c2plus_passes|$c2v;s/JZ=0/JZ=0 NOSYM=1/|0|!FORBIDDEN BY SYMMETRY; >>> DIMENSION OF HSO MATRIX =       3"
"etol|soc_c2plus_3p|$singlet;s/JZ=0/JZ=0\n ETOL=0.2/|0| ENERGY TOLERANCE FOR SOC MATRIX =      -27.9913334463; ETOL/UPPREN CAUSES IROOTS( 1) TO BE CHANGED FROM  6 TO  5; >>> DIMENSION OF HSO MATRIX =      14"
"mult_order|soc_c2plus_3p|$triplet_first|143|      2-ND     CI CALCULATION; MULTIPLICITIES MUST BE GIVEN IN INCREASING ORDER.;!FACTORIALS;!DIMENSION OF HSO"
"lval_bent|transitn_water_cas44|$water;s/NSTATE(1)=2,2/NSTATE(1)=2,2 LVAL(1)=0,2/|143| DO NOT SET LVAL FOR NONLINEAR MOLECULES"
"mcp2e_hso2|soc_c2plus_3p|s/OPERAT=HSO1/OPERAT=HSO2\n MCP2E=1/|143| MCP2E=1 AND OPERAT=HSO2 IS AN ILLEGAL COMBINATION;!DIMENSION OF HSO"
"mcp2e_hso1|soc_c2plus_3p|s/OPERAT=HSO1/OPERAT=HSO1\n MCP2E=1/|0|                    MCP CORE-ACTIVE 2E; COULOMB-LIKE MCP 2E SOC INTEGRALS COMPUTED.; >>> DIMENSION OF HSO MATRIX =       9;    5          111.9034    -28.1911634927;!NOT AVAILABLE"
"mcp2e_zero|soc_mcp_c3plus_hso2p|s/ZEFF(1)=6.0/ZEFF(1)=6.0 MCP2E=0/|0|          TWO-ELECTRON SPIN-ORBIT AO INTEGRALS;!MCP CORE-ACTIVE; >>> DIMENSION OF HSO MATRIX =       6;    3          111.9034     -1.7552143706"
"resc_nesoc2_odd|soc_c2plus_3p|$resc|0|     METHOD=RESC     NORDER= 2       NESOC=  1      MODEQR=      1; AVERAGE NON-ANTISYMMETRY INTRODUCED BY RESC TRANSFORMATION IS:; >>> DIMENSION OF HSO MATRIX =       9;!NOT AVAILABLE"
"resc_nesoc2|soc_c2plus_3p|$resc;s/NESOC=2/MODEQR=2 NESOC=2/|0|     METHOD=RESC     NORDER= 2       NESOC=  2      MODEQR=      2; RESC SOC CORRECTION LEVEL 2E; >>> DIMENSION OF HSO MATRIX =       9;!NOT AVAILABLE"
"dk_nesoc2_hso2p|soc_c2plus_3p|$resc;s/OPERAT=HSO2/OPERAT=HSO2P/;s/RELWFN=RESC/RELWFN=DK/;s/NESOC=2/MODEQR=2 NESOC=2 CLIGHT=1.37D+4/|0|     METHOD=DK       NORDER= 2       NESOC=  2      MODEQR=      2;    2           19.9603    -28.1914244554;    5           59.8809    -28.1912425669;!NOT AVAILABLE"
"rstate_state|transitn_water_cas44|${rstate}2003/|143| ILLEGAL NZSPIN        2003           2           3; ILLEGAL NZSPIN           2           2;!CI ENERGY LEVELS"
"rstate_block|transitn_water_cas44|${rstate}3001/|143| ILLEGAL NZSPIN        3001           3           1; ILLEGAL NZSPIN           2;!CI ENERGY LEVELS"
"rstate_last|transitn_water_cas44|${rstate}2002/|0| REFERENCE STATE IS SET TO    2 IN THE DRT NO. 2 (  2002).;!ILLEGAL NZSPIN; CI ENERGY LEVELS IN CM-1 AND CI ABSOLUTE LEVELS IN A.U."
"nesc_nesoc2|rel_hcl_nesc_small|$nesc|143|     METHOD=NESC     NORDER= 2       NESOC=  2      MODEQR=      0; ERROR: NESC 2E CORRECTIONS ARE NOT CODED YET;!DIMENSION OF HSO"
"hso2ff_mcqdpt|soqd_c2plus_3p|s/OPERAT=HSO1/OPERAT=HSO2FF/|143| *** ERROR *** OPERAT=HSO2FF TAKES CI STATES, NOT MC-QDPT STATES (MPLEVL=2).;!DIMENSION OF HSO"
"hso2ff_mcqdpt_parmp|soqd_c2plus_3p|s/OPERAT=HSO1/OPERAT=HSO2FF/;s/ PARMP=0//|143| ILLEGAL MS CHOSEN           3;!NOT AVAILABLE"
)
failed=0
for row in "${cases[@]}"; do
  IFS='|' read -r name base subs status expected <<<"$row"
  sed -e "$subs" "$d/$base.inp" >"$name.inp"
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
    echo "case $name failed"; cat "$name.out"; failed=1
  fi
done
exit $failed
