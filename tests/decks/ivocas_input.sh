#!/usr/bin/env bash
# ivocas_input.sh ROOT BUILD: the $CASCI reader and the IVO-CAS front end over water RHF/6-31G(d)
# (C2v, 19 orbitals: 10 A1, 1 A2, 3 B1, 5 B2) with $MCQDPT NMOFZC=1 NMODOC=3 NMOACT=2, the
# CAS(2,2) over the 1b1 and the next a1 orbital. An RHF MPLEVL=2 energy with IVOCAS takes the
# front end instead of RHF-MP2; the improved virtual orbitals are not built yet, so the front end
# prints the class counts and then stops with the not-available line. Without $CASCI, or with
# IVOCAS false, the run is the plain RHF-MP2 and nothing of the front end is printed.
set -uo pipefail
root=$1 build=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-ivocas.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
export KORVID_NO_BUILD=1 KORVID_BUILD=$build
rc=0
table=$(printf '%s\n' \
  ' SYMMETRY  NO. OF ORBITALS  CORE  OCC-VAL  UNO-VAL  EXCITED  SING-VAL' \
  '' \
  '     1                  10     3        0        1        6        0' \
  '     2                   1     0        0        0        1        0' \
  '     3                   3     0        1        0        2        0' \
  '     4                   5     1        0        0        4        0' \
  '     5                   0     0        0        0        0        0' \
  '     6                   0     0        0        0        0        0' \
  '     7                   0     0        0        0        0        0' \
  '     8                   0     0        0        0        0        0' \
  ' **********************************************************************')
# Orbitals per representation, and those among the five doubly occupied.
counts=$(printf '%s\n' \
  ' -------------------------------' \
  ' SYMMETRY    # OF ORBITALS  CORE' \
  ' -------------------------------' \
  '     1            10           3' \
  '     2             1           0' \
  '     3             3           1' \
  '     4             5           1' \
  ' -------------------------------')
# name | exetyp | $CASCI card (empty: none) | status (0 or stop) | expected ('='-prefixed: exactly
# once; '!'-prefixed: absent; ';' separates) | class tables printed (yes/no)
while IFS='|' read -r name exetyp casci status want tables; do
  [ -z "$name" ] && continue
  {
    echo " \$CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR MPLEVL=2 EXETYP=$exetyp \$END"
    echo ' $SCF NCONV=10 $END'
    [ -n "$casci" ] && echo " $casci"
    echo ' $MCQDPT NMOFZC=1 NMODOC=3 NMOACT=2 ISTSYM=1 $END'
    echo ' $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 $END'
    echo ' $DATA'
    echo 'WATER 6-31G(D)'
    echo 'CNV 2'
    echo ''
    echo 'O 8.0 0.0 0.0 0.0'
    echo 'H 1.0 0.0 1.430522676972 1.109269235644'
    echo ' $END'
  } >"$name.inp"
  "$root/korvid-run" "$name.inp" 1 >"$name.out" 2>&1
  s=$?
  if [ "$status" = 0 ]; then
    [ $s -eq 0 ] || { echo "$name: exit status $s, expected 0"; tail -15 "$name.out"; rc=1; }
  elif [ $s -ne 143 ] && [ $s -ne 911 ]; then
    echo "$name: exit status $s, expected the abnormal stop"; tail -15 "$name.out"; rc=1
  fi
  IFS=';' read -ra lines <<<"$want"
  for w in "${lines[@]}"; do
    case $w in
      =*) n=$(grep -cF -- "${w#=}" "$name.out"); [ "$n" = 1 ] || { echo "$name: '${w#=}' printed $n times"; rc=1; } ;;
      !*) grep -qF -- "${w#!}" "$name.out" && { echo "$name: unexpected line '${w#!}'"; rc=1; } ;;
      *) grep -qF -- "$w" "$name.out" || { echo "$name: no line '$w'"; tail -15 "$name.out"; rc=1; } ;;
    esac
  done
  got=$(grep -A10 -F ' SYMMETRY  NO. OF ORBITALS' "$name.out")
  got2=$(grep -B1 -A6 -F ' SYMMETRY    # OF ORBITALS  CORE' "$name.out")
  if [ "$tables" = yes ]; then
    [ "$got" = "$table" ] || { echo "$name: class table differs:"; echo "$got"; rc=1; }
    [ "$got2" = "$counts" ] || { echo "$name: per-representation counts differ:"; echo "$got2"; rc=1; }
  else
    [ -z "$got$got2" ] || { echo "$name: class tables printed"; rc=1; }
  fi
done <<'CASES'
road|RUN|$CASCI IVOCAS=.TRUE. PRINT=.TRUE. $END|stop|=IVO-CAS MRMP/MCQDPT INPUT PARAMETERS; # DEBUG PRINTING                   =     T; # DEGENERATE HOMO                  =     F; # READ ORBITAL LIST FROM $IVOORB   =     F; # EXECUTE IVO-CASCI CALCULATION    =     T;=          HV-MBPT (MR-MP2);= ****************************** ROUTINE ORBINF  ******************************;=NO OF ORBITALS AND CORE ORBITALS IN EACH SYMMETRY;=FINAL RHF ENERGY IS;=THE IVO-CAS FRONT END OF $CASCI (IMPROVED VIRTUAL ORBITALS) IS NOT AVAILABLE YET;!END OF HV-MBPT;!..... DONE WITH MP2 ENERGY .....|yes
counts_ignored|RUN|$CASCI IVOCAS=.TRUE. NDOUB=7 NSING=3 IVO=5 DEGENR=.TRUE. MOLIST=.TRUE. $END|stop| # DEGENERATE HOMO                  =     T; # READ ORBITAL LIST FROM $IVOORB   =     T; # DEBUG PRINTING                   =     F;=THE IVO-CAS FRONT END OF $CASCI (IMPROVED VIRTUAL ORBITALS) IS NOT AVAILABLE YET;!..... DONE WITH MP2 ENERGY .....|yes
typing|RUN|$CASCI IVOCAS=.TRUE. NDOBU=2 $END|stop|=TYPING ERROR IN $CASCI   , JOB IS KILLED;!IVO-CAS MRMP;!FINAL RHF ENERGY IS;!THE IVO-CAS FRONT END OF $CASCI (IMPROVED VIRTUAL ORBITALS) IS NOT AVAILABLE YET|no
switched_off|RUN|$CASCI IVOCAS=.FALSE. PRINT=.TRUE. $END|0|=..... DONE WITH MP2 ENERGY .....;!IVO-CAS MRMP;!HV-MBPT;!THE IVO-CAS FRONT END OF $CASCI (IMPROVED VIRTUAL ORBITALS) IS NOT AVAILABLE YET|no
no_group|RUN||0|=..... DONE WITH MP2 ENERGY .....;!IVO-CAS MRMP;!HV-MBPT;!THE IVO-CAS FRONT END OF $CASCI (IMPROVED VIRTUAL ORBITALS) IS NOT AVAILABLE YET|no
check|CHECK|$CASCI IVOCAS=.TRUE. $END|stop|=          HV-MBPT (MR-MP2);= ...... END OF HV-MBPT  CALCULATION ......;=THE IVO-CAS FRONT END OF $CASCI (IMPROVED VIRTUAL ORBITALS) IS NOT AVAILABLE YET;!ROUTINE ORBINF|no
CASES
exit $rc
