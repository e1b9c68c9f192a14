#!/usr/bin/env bash
# transitn_input_errors.sh ROOT BUILD CHECKER: the $TRANST checks of a transition run, one case a
# row of the table below. Each case changes $CONTRL, $TRANST, $DRT1 and the extra groups of one
# deck (water 6-31G, CAS(4,4) over three frozen cores), runs it and checks that every expected
# line is printed, in order (an entry beginning with ! is a text no line may hold), and the status.
# Cases that pass every check go on to the orbital phase, which finds no $VEC1 group here.
set -uo pipefail
root=$1 build=$2 checker=$3
. "$root/tests/decks/lib/deck.sh"
deck_scratch transt
export KORVID_SCRATCH=$work/scr

orbital_stop=' **** ERROR *****, THE $VEC1  VECTOR GROUP WAS NOT FOUND'
drt='GROUP=C1 FORS=.TRUE. NFZC=3 NDOC=2 NVAL=2'
water='O 8.0 0.0 0.0 -0.12,H 1.0 0.0 1.43 0.98,H 1.0 0.0 -1.43 0.98'
# HCl with the SBKJC core potential on chlorine (seven valence electrons, ten removed).
hcl='CL 17.0 0.0 0.0 0.0,H 1.0 0.0 0.0 2.41'
hcl_drt='GROUP=C1 FORS=.TRUE. NFZC=1 NDOC=3 NVAL=1'
# name | $CONTRL words | $TRANST words (- for no group) | $DRT1 words | other groups | status |
# expected lines (';') | $BASIS words (default 6-31G) | atoms (',', default water)
cases=(
"no_group||-|$drt||143| TRANST GROUP IS REQUIRED FOR A SPIN-ORBIT RUN.;!INPUT FOR TRANSITION MOMENT RUN"
"bad_keyword||NOSUCH=1|$drt||143| **** ERROR IN TRANST GROUP...HALTING.;!INPUT FOR TRANSITION MOMENT RUN"
"cityp|SCFTYP=RHF CITYP=ORMAS|NFZC=3 NOCC=7|$drt|\$ORMAS NSPACE=1 MSTART(1)=4 MINE(1)=4 MAXE(1)=4 \$END \$DET NCORE=3 NACT=4 NELS=4 \$END|143| **** ERROR ***** THE ONLY CORRECT CITYP IS CITYP=GUGA;!INPUT FOR TRANSITION MOMENT RUN"
"unknown_operat||OPERAT=ABC NFZC=3 NOCC=7|$drt||143| UNKNOWN OPERAT=ABC     ;!INPUT FOR TRANSITION MOMENT RUN;!DISTINCT ROW TABLE"
"numci_100||NUMCI=100 NFZC=3 NOCC=7|$drt||143| NUMCI=100 IS OUT OF RANGE: A TRANSITION RUN HAS 1 TO 99 CI BLOCKS.;!INPUT FOR TRANSITION MOMENT RUN"
"numvec_minus2||NUMVEC=-2 NFZC=3 NOCC=7|$drt||143| ONLY ONE \$VEC IS CURRENTLY SUPPORTED WITH NUMVEC<0.;!INPUT FOR TRANSITION MOMENT RUN"
"numvec_3||NUMVEC=3 NFZC=3 NOCC=7|$drt||143|     NUMCI =       1     NUMVEC=       3     SYMTOL=   1.0E-04; NUMVEC CAN ONLY TAKE VALUES OF 1 OR 2;!ONE ELECTRON INTEGRALS"
"ivex_3||NUMVEC=2 IVEX(1)=3 NFZC=3 NOCC=7|$drt||143|       IVEX  =  3; ILLEGAL IVEX GIVEN;!ONE ELECTRON INTEGRALS"
"iroots_101||IROOTS(1)=101 NFZC=3 NOCC=7|$drt||143|       IROOTS=101;       NSTATE=101; INTERNAL BUFFER FOR CI ROOTS IS TOO SMALL:         100;!ONE ELECTRON INTEGRALS"
"action||ACTION=XYZ NFZC=3 NOCC=7|$drt||143| UNRECOGNISED ACTION=XYZ     (NOT NORMAL,READ,SAVE);!ONE ELECTRON INTEGRALS"
"foci_two_sets||NUMVEC=2 IVEX(1)=2 NFZC=3 NOCC=7|GROUP=C1 FOCI=.TRUE. NFZC=3 NDOC=4 NVAL=1 NEXT=-1||143| **** ERROR, A CORRESPONDING ORBITAL TRANSFORMATION; FOR FOCI OR SOCI WILL CHANGE THE WAVEFUNCTION.; FOCI/SOCI REQUIRE USE OF JUST ONE SET OF ORBITALS.;!ONE ELECTRON INTEGRALS"
"mcqdpt_rdvecs|SCFTYP=NONE MPLEVL=2|NFZC=3 NOCC=7|$drt||143| RDVECS=.FALSE. IS NOT SUPPORTED FOR SO-MCQDPT JOBS.;!INPUT FOR TRANSITION MOMENT RUN"
"spin_orbit||OPERAT=HSO2P NFZC=3 NOCC=7|$drt||143|     OPERAT=HSO2P        NFZC  =       3     NOCC  =       7;     NUMCI =       2     NUMVEC=       1     SYMTOL=   1.0E-04;     JZ    =       0     PARMP =       0     ZEFTYP=TRUE    ;       IROOTS=  1  1;     ZEFF  =   8.0   1.0   1.0;!NOT AVAILABLE YET;$orbital_stop"
"zeff_321||OPERAT=HSO2 ZEFTYP=3-21G ZEFF(2)=0.5 NFZC=3 NOCC=7|$drt||143|     JZ    =       0     PARMP =       0     ZEFTYP=3-21G   ;     ZEFF  =   6.0   0.5   1.0;!NOT AVAILABLE YET;$orbital_stop"
"zeff_sbkjc|SCFTYP=NONE CITYP=GUGA PP=SBKJC|OPERAT=HSO2 ZEFTYP=SBKJC NFZC=1 NOCC=5|$hcl_drt||143|     JZ    =       1     PARMP =       0     ZEFTYP=SBKJC   ;     ZEFF  = 204.0   1.0;!NOT AVAILABLE YET;$orbital_stop|GBASIS=SBKJC|$hcl"
"zeff_true_core|SCFTYP=NONE CITYP=GUGA PP=SBKJC|OPERAT=HSO2FF ZEFF(2)=2.5 NFZC=1 NOCC=5|$hcl_drt||143|     JZ    =       1     PARMP =      -2     ZEFTYP=TRUE    ;     ZEFF  =   7.0   2.5;!NOT AVAILABLE YET;$orbital_stop|GBASIS=SBKJC|$hcl"
"hso1_jz||OPERAT=HSO1 JZ=1 NFZC=3 NOCC=7|$drt||143|     JZ    =       1     PARMP =       0     ZEFTYP=TRUE    ;!NOT AVAILABLE YET;$orbital_stop"
"hso1_tmomnt||OPERAT=HSO1 TMOMNT=.TRUE. NFZC=3 NOCC=7|$drt||143|     TMOMNT=       T     SKIPDM=       T     PRTPRM=       F;!NOT AVAILABLE YET;$orbital_stop"
"hso2ff_parmp||OPERAT=HSO2FF PARMP=2 NFZC=3 NOCC=7|$drt||143|     ZEFF  =   8.0   1.0   1.0; ILLEGAL MS CHOSEN           2;!NOT AVAILABLE YET"
"defaults||IROOTS(1)=3 NOSYM=3 NFZC=3 NOCC=7|$drt||143|     OPERAT=DM           NFZC  =       3     NOCC  =       7;     NUMCI =       1     NUMVEC=       1     SYMTOL=   1.0E-04;     IPRHSO=       0     NOSYM =      -1     ETOL  =   100.000000;     UPPER ENERGY LIMIT FOR SPIN-ORBIT CI MATRIX   =      100.000 HARTREE.;     TMOMNT=       F     SKIPDM=       T     PRTPRM=       F;     JZ    =       0     PARMP =      -2     ZEFTYP=TRUE    ;       IROOTS=  3;       NSTATE=  3;       IVEX  =  1;!ZEFF  =;$orbital_stop"
"tmomnt_two_sets||NUMVEC=2 IVEX(1)=2 TMOMNT=.TRUE. NFZC=3 NOCC=7|$drt||143|     TMOMNT=       T     SKIPDM=       T     PRTPRM=       F;       IVEX  =  2;$orbital_stop"
"from_dictionary||NUMVEC=-1 NFZC=3 NOCC=7|$drt||143| \$VEC WILL BE READ FROM DAF;     NUMCI =       1     NUMVEC=       1     SYMTOL=   1.0E-04; RECORD NUMBER   15 OF LENGTH       169 WAS NEVER PREVIOUSLY WRITTEN."
)
failed=0
for row in "${cases[@]}"; do
  IFS='|' read -r name contrl transt drt1 other status expected basis atoms <<<"$row"
  basis=${basis:-GBASIS=N31 NGAUSS=6} atoms=${atoms:-$water}
  case "$contrl" in *SCFTYP=*) ;; *) contrl="SCFTYP=NONE CITYP=GUGA $contrl";; esac
  {
    echo " \$CONTRL $contrl RUNTYP=TRANSITN UNITS=BOHR \$END"
    echo " \$BASIS $basis \$END"
    [ "$transt" != - ] && echo " \$TRANST $transt \$END"
    echo " \$DRT1 $drt1 \$END"
    [ -n "$other" ] && echo " $other"
    printf '%s\n' " \$DATA" "TRANSITION RUN" "C1"
    IFS=',' read -ra lines <<<"$atoms"
    printf '%s\n' "${lines[@]}"
    echo " \$END"
  } >"$name.inp"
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
    [ "$status" = 143 ] && echo "prefix  EXECUTION OF KORVID TERMINATED -ABNORMALLY- AT "
  } >"$name.expect"
  "$root/korvid-run" "$name.inp" 1 >"$name.out" 2>"$name.err"
  rc=$?
  if ! "$checker" "$name.expect" "$name.out" "$name.dat" "$rc"; then
    echo "case $name failed"; cat "$name.out"; failed=1
  fi
done
exit $failed
