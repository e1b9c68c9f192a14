#!/usr/bin/env bash
# fmo_input_errors.sh ROOT BUILD CHECKER: the refusals of a fragment run's input and the header
# lines that its options switch on, one case a row of the table below. Each case changes one
# deck: two waters in two fragments, the $DATA group the basis library (H and O, 6-31G, no
# coordinates). It runs the case on the given number of processes and checks that every expected
# line is printed, in order (an entry beginning with ! is a text no line may hold, one beginning
# with ^ the start of a line), and that the run ends with the status of its row (143: it stops).
set -uo pipefail
root=$1 build=$2 checker=$3
. "$root/tests/decks/lib/deck.sh"
deck_scratch fmoinp
export KORVID_SCRATCH=$work/scr

atoms=" O 8 0.0 0.0 0.0
 H 1 0.757 0.586 0.0
 H 1 -0.757 0.586 0.0
 O 8 0.0 0.0 3.0
 H 1 0.757 0.586 3.0
 H 1 -0.757 0.586 3.0"
header="The Fragment Molecular Orbital (FMO) method."
done_line=" Successfully finished FMO calculation."
# name | processes | $CONTRL words | $FMO words | $FMOPRP words | other groups | sed edit of $FMOXYZ
#   ("none" drops it) | library cards (',' between cards) | status | expected lines (';')
cases=(
"nbody4|1||NBODY=4|||||143| The only meaningful values for nbody are: 0,1,2,3and you have nbody=  4;!$header"
"mp2_and_cc|2||MPLEVL(1)=2 CCTYP(1)=CCSD(T)|||||143|^ Check MP,CI,CC and TD in layer ;!$header"
"ritrim|1||NBODY=3 MPLEVL(1)=2 RITRIM(1)=2,2,1,1.5|||||143| Invalid trimer option ritrim(3)=   1.00000;       is smaller than ritrim(4)=   1.50000;!$header"
"grad3_resdim|1|RUNTYP=GRADIENT|NBODY=3 RESDIM=2|||||143| 3-body gradient is not available with RESDIM.ne.0.;!$header"
"modprp12|1|||MODPRP=12||||143| Either bit 4 or 8 may be set in modprp, not both!;!$header"
"element_xx|2|||||s/^ O 8 0.0 0.0 0.0/ O XX 0.0 0.0 0.0/||143| Unknown element: XX;!$header"
"element_200|1|||||s/^ H 1 0.757 0.586 3.0/ H 200 0.757 0.586 3.0/||143| Unknown element: 200;!$header"
"basis_h6|1|||||s/^ H 1 0.757 0.586 0.0/ H6. 1 0.757 0.586 0.0/||143|^ Invalid basis number in \$FMOXYZ ;!$header"
"no_fmoxyz|2|||||none||143|  \$FMOXYZ not found;!$header"
"fmo_ci|1|CITYP=CIS||||||143| FMO-CI is not implemented.;!$header"
"hessian|1|RUNTYP=HESSIAN||||||143| FMO Hessian is not available.;!$header"
"cc_gradient|1|RUNTYP=GRADIENT|CCTYP(1)=CCSD|||||143| CCTYP HAS NO ANALYTIC NUCLEAR GRADIENT PROGRAMMED.;!energy for monomer"
"cc_optimize|2|RUNTYP=OPTIMIZE|NLAYER=2 LAYER(1)=1,2 CCTYP(1)=NONE,CCSD||||H 1,O 8,H-2 1,O-2 8|143| CCTYP HAS NO ANALYTIC NUCLEAR GRADIENT PROGRAMMED.;!energy for monomer"
"mp2_kohn_sham_gradient|1|RUNTYP=GRADIENT|MPLEVL(1)=2 DFTTYP(1)=B3LYP|||||143| THE MP2 GRADIENT OF KOHN-SHAM FRAGMENTS (MPLEVL AND DFTTYP IN ONE LAYER) IS NOT PART OF KORVID: ITS ORBITAL TERMS ARE THOSE OF HARTREE-FOCK ORBITALS.;!energy for monomer"
"lattice|2||||\$FMOLAT ABCLAT(1)=10,10,10 ANGLAT(1)=90,90,90 \$END|||143| cell volume (A**3) =            1000.0000;!$header"
"lattice_ops|1||||\$FMOLAT ABCLAT(1)=10,10,10 NSYMOP=30 \$END|||143| \$FMOLAT NSYMOP=30 IS OUT OF RANGE, IT MUST LIE IN 0 TO 24;!cell volume"
"redundant_library|1||||||H 1,O 8,H 1|143| Redundant basis sets for iat= 1, ibas= 1, ilay= 1;!$header"
"effective_fragments|1|RUNTYP=HESSIAN|||\$EFRAG,COORD=CART,FRAGNAME=H2ODFT,O1 0 0 6,H2 0.757 0.586 6,H3 -0.757 0.586 6, \$END|||143| FMO Hessian is not available.;!$header;!NOT AVAILABLE YET"
"effective_fragments_saddle|2|RUNTYP=SADPOINT|||\$EFRAG,COORD=CART,FRAGNAME=H2ODFT,O1 0 0 6,H2 0.757 0.586 6,H3 -0.757 0.586 6, \$END|||143| Only RUNTYP=ENERGY,GRAD,OPTIMIZE,OPTFMO or GLOBOP is permitted.;!$header;!NOT AVAILABLE YET"
"effective_fragments_layers|1|RUNTYP=GRADIENT|NLAYER=2 LAYER(1)=1,2||\$EFRAG,COORD=CART,FRAGNAME=H2ODFT,O1 0 0 6,H2 0.757 0.586 6,H3 -0.757 0.586 6, \$END||H 1,O 8,H-2 1,O-2 8|0|^ Starting layer 2;                     FRAGMENT GRADIENT INFORMATION;$done_line;!NOT AVAILABLE"
"effective_fragments_hess_calc|2|RUNTYP=OPTIMIZE|||\$STATPT HESS=CALC \$END,\$EFRAG,COORD=CART,FRAGNAME=H2ODFT,O1 0 0 6,H2 0.757 0.586 6,H3 -0.757 0.586 6, \$END|||143| FMO Hessian is not available.;!$header"
"effective_fragments_raman|1|RUNTYP=RAMAN|||\$EFRAG,COORD=CART,FRAGNAME=H2ODFT,O1 0 0 6,H2 0.757 0.586 6,H3 -0.757 0.586 6, \$END|||143| Only RUNTYP=ENERGY,GRAD,OPTIMIZE,OPTFMO or GLOBOP is permitted.;!$header;!NOT AVAILABLE YET"
"irc|1|RUNTYP=IRC||||||143| Only RUNTYP=ENERGY,GRAD,OPTIMIZE,OPTFMO or GLOBOP is permitted.;!$header"
"effective_fragments_buffer|1||||\$EFRAG,COORD=CART NBUFFMO=1,FRAGNAME=H2ODFT,O1 0 0 6,H2 0.757 0.586 6,H3 -0.757 0.586 6, \$END|||143| A COVALENT BOUNDARY (NBUFFMO) IS NOT USED IN AN FMO RUN: ITS BUFFER ORBITALS ARE THE FIRST ORBITALS READ FROM \$VEC,; WHICH NO FMO MONOMER, DIMER OR TRIMER HAS. RUN THE QM/FRAGMENT SYSTEM WITHOUT \$FMO.;!NOT AVAILABLE"
"stone_qmmmbuf|1||||\$STONE,  ,  ATOMS,  QMMMBUF, \$END|||143| STONE INPUT KEYWORD=QMMMBUF ; THE QM/MM BUFFER (QMMMBUF) OF \$STONE IS NOT MADE IN AN FMO RUN: IT REMOVES ATOM POINTS AND NUCLEAR CHARGES; THAT THE FMO MONOMER MULTIPOLES COUNT ON.;!DISTRIBUTED MULTIPOLAR ANALYSIS"
"correlated_trimers|2||MPLEVL(1)=2 NBODY=3|||||0| N-body FMO method:       3;    MPLEVL=  2; FMO approximations.;    Using point charge approximation for the 2e ESP with the VdW factor   2.00;    Using ES-dimer approximation with the VdW factor   2.00;    No dynamic correlation for dimers with the VdW factor    2.00;    Ignore trimers using thresholds T1, T2 and T3 if ;    RD>T1 and RM>T2 or RM>T3   2.00   2.00   2.00;    Ignore correlation for trimers separated by the VdW factor   2.00;$done_line"
"monomers_diverge|2|||MAXIT=1||||143| Layer 1 DIVERGED (max iterations  1, conv .10E-06).;!$done_line; Aborting due to an unrecoverable error.; THE MONOMER SCF OF LAYER 1 DID NOT CONVERGE IN MAXIT=   1 ITERATIONS: THE RUN HAS NO FMO ENERGY."
"coincident_atoms|1|||||s/^ H 1 -0.757 0.586 3.0/ H 1 0.757001 0.586 3.0/||143| **** THERE ARE ATOMS LESS THAN   0.100 APART, QUITTING... ****;!THE NUMBER OF CANONICAL ORBITALS KEPT IS;!$done_line"
"uhf|1|SCFTYP=UHF||||||143| Only SCFTYP=RHF or MCSCF is permitted.;!$header"
"rohf_layer|1||NLAYER=2 SCFTYP(1)=RHF,ROHF||||H 1,O 8,H-2 1,O-2 8|143| Only SCFTYP=RHF or MCSCF is permitted.;!$header"
"triplet_rhf|2||MULT(1)=3,1|||||143| Only the MCSCF fragment may be non-singlet.;!$header"
"mcscf_fmo3|1|SCFTYP=MCSCF|NBODY=3 SCFFRG(1)=MCSCF,RHF|||||143| FMO3-MCSCF is not implemented.;!$header"
"two_mcscf|1|SCFTYP=MCSCF|SCFFRG(1)=MCSCF,MCSCF|||||143| Only SCFTYP=RHF or MCSCF is permitted.;!$header"
"tddft_fmo3|1|TDDFT=EXCITE DFTTYP=B3LYP|NBODY=3 IEXCIT(1)=1,1|||||143| FMO3-TDDFT is not implemented.;!$header"
"tddft_no_iexcit|1|TDDFT=EXCITE DFTTYP=B3LYP||||||143| TDDFT fragment undefined in iexcit.;!$header"
"tddft_layer_no_iexcit|1|DFTTYP=B3LYP|NLAYER=2 LAYER(1)=1,2 TDDFT(1)=NONE,EXCITE||||H 1,O 8,H-2 1,O-2 8|143| TDDFT fragment undefined in iexcit.;!$header"
"tddft_iexcit_range|2|TDDFT=EXCITE DFTTYP=B3LYP|IEXCIT(1)=3|||||143| \$FMO IEXCIT(1)=3 IS OUT OF RANGE, IT MUST LIE IN 1 TO 2;!$header"
"tddft_layer_below|1|TDDFT=EXCITE DFTTYP=B3LYP|NLAYER=2 LAYER(1)=1,2 IEXCIT(1)=1 TDDFT(1)=NONE,EXCITE||||H 1,O 8,H-2 1,O-2 8|143| TDDFT fragment     1 in iexcit is in layer 1, which has no TDDFT.;!$header"
"tddft_layer_above|2|TDDFT=EXCITE DFTTYP=B3LYP|NLAYER=2 LAYER(1)=2,1 IEXCIT(1)=1 TDDFT(1)=EXCITE,NONE||||H 1,O 8,H-2 1,O-2 8|143| TDDFT fragment     1 in iexcit is in layer 2, which has no TDDFT.;!$header"
"tddft_layer_own|1|TDDFT=EXCITE DFTTYP=B3LYP EXETYP=CHECK|NLAYER=2 LAYER(1)=1,2 IEXCIT(1)=2 TDDFT(1)=NONE,EXCITE||||H 1,O 8,H-2 1,O-2 8|0|     Excited fragment:             2;$done_line"
"ixesp64_layers|1||NLAYER=2 NBODY(1)=2,2 MPLEVL(1)=0,2 IXESP=64||||H 1,O 8,H-2 1,O-2 8|143| Only FMO3-RHF/FMO2-MP2 is allowed.;!$header"
"cc_restart|1|CCTYP=CCSD||IREST=3||||143| *** ERROR *** IREST=   3 RESUMES FROM THE FMO FILE OF THE RUN BEFORE, WHICH IS MISSING OR EMPTY:;^ /;^ RUN THE FIRST JOB WITH KORVID_SCRATCH SET TO A DIRECTORY OF ITS OWN, WHICH KEEPS ITS SCRATCH FILES,;^ AND THE RESTART WITH THE SAME KORVID_SCRATCH;!RARD;!NOT AVAILABLE YET;!NOT PART OF KORVID"
"td_restart|1|TDDFT=EXCITE DFTTYP=B3LYP|IEXCIT(1)=1|IREST=4||||143| AN FMO ENERGY RESTART (IREST ABOVE 2) OF AN FMO-TDDFT RUN IS NOT PART OF KORVID:;^ THE ENERGY GROUPS HOLD NO EXCITED STATES, WHICH THE EXCITED PAIRS AND THE SUMMARY NEED; RESTART IT FROM THE DENSITIES OF THE FMO FILE (IREST=2).;!\$FMOENM"
"pieda_gradient|1|RUNTYP=GRADIENT||IPIEDA=1 MODORB=1||||143| PIEDA has to be run as gas phase RUNTYP=ENERGY,; nbody=2 and MODORB may be 1 or 3.;!energy for monomer"
"pieda_bsse|1||NBSSE=1|IPIEDA=1 MODORB=1||||143| PIEDA cannot be combined with NBSSE in a run without correlation.;!Total energy of the molecule"
"ixesp128_maxcao|1||IXESP=128||\$FMOHYB,O631 9 1,1 0 1 0 0 0 0 0 0 0 0, \$END, \$FMOBND,-1 4 O631 O631, \$END|||143|^ Please set maxcao in \$FMO to;!$header"
"dimer_charge|2||NBODY=-2|||||0|^ Running dimer    2    1;$done_line"
"pair_potential_groups|2||MODESP=4||\$GPXJ NGROUP=2 \$END|||143|^ MODESP bit value 4 needs MODESP bits 1 and 2 clear, RESDIM not below RESPPC(1) and one group:;!Total energy of the molecule"
"pair_potential_form|1||MODESP=5|||||143|^ MODESP bit value 4 needs MODESP bits 1 and 2 clear, RESDIM not below RESPPC(1) and one group:;!Total energy of the molecule"
"pair_potential|1||MODESP=4|||||0|^ VI ;^ VJ ;$done_line"
"options|1|EXETYP=CHECK|MODESP=9 RESPAP=1.5 MAXBND=7|ESPSCA(1)=0.5,0.7 MODPAR=2 NPRINT=8 MODORB=3||||0|    Using AO pop approximation for the 2e ESP with the VdW factor   1.50;    The consistent distances will be used in ESPs for unconnected n-mers.;    Orbitals will be exchanged between fragments.;    Energy will be exchanged between fragments.;    SCF ESP scaling at initial iterations: 0.50 0.70;    ESPs will be fragment parallelised.;    Voluminous print-out level.;    Atomic charges will be printed.;                       7     10      9      5;!Density will be exchanged;!Smart parallel load balancing;$done_line"
"rounded|1|EXETYP=CHECK|NFRND=1 RESDIM=2.57 RESPPC=2.99|||||0|    Using point charge approximation for the 2e ESP with the VdW factor   2.90;    Using ES-dimer approximation with the VdW factor   2.50; FMO extensions.;    G94-like interfragment distances: rounded off to .1A.;$done_line"
)
failed=0
for row in "${cases[@]}"; do
  IFS='|' read -r name nproc contrl fmo prp other edit library status expected <<<"$row"
  {
    echo " \$CONTRL $contrl \$END"
    echo " \$BASIS GBASIS=N31 NGAUSS=6 \$END"
    echo " \$FMO    NFRAG=2 INDAT(1)=1,1,1,2,2,2"
    echo "   $fmo \$END"
    [ -n "$prp" ] && echo " \$FMOPRP $prp \$END"
    [ -n "$other" ] && printf ' %s\n' "$other" | tr ',' '\n'
    if [ "$edit" != none ]; then
      echo " \$FMOXYZ"
      if [ -n "$edit" ]; then sed "$edit" <<<"$atoms"; else echo "$atoms"; fi
      echo " \$END"
    fi
    echo " \$DATA"
    echo "Two waters"
    echo "C1"
    if [ -n "$library" ]; then tr ',' '\n' <<<"$library"; else printf 'H 1\nO 8\n'; fi
    echo " \$END"
  } >"$name.inp"
  {
    echo "status $status"
    IFS=';' read -ra lines <<<"$expected"
    for l in "${lines[@]}"; do
      case "$l" in
        '') ;;
        '!'*) echo "absent ${l#!}";;
        '^'*) echo "prefix ${l#^}";;
        *) echo "line $l";;
      esac
    done
    [[ "$expected" == *"ATOMS LESS THAN"* ]] || echo "absent ATOMS LESS THAN"
    echo "absent CHECK YOUR INPUT CHARGE AND MULTIPLICITY"
    [ "$status" = 143 ] && echo "prefix  EXECUTION OF KORVID TERMINATED -ABNORMALLY- AT "
  } >"$name.expect"
  "$root/korvid-run" "$name.inp" "$nproc" >"$name.out" 2>"$name.err"
  rc=$?
  if ! "$checker" "$name.expect" "$name.out" "$name.dat" "$rc"; then
    echo "case $name failed"; cat "$name.inp"; cat "$name.out"; failed=1
  fi
done
exit $failed
