#!/usr/bin/env bash
# ivocas_input.sh ROOT BUILD: the $CASCI reader and the IVO-CAS front end over water RHF/6-31G(d)
# (C2v, 19 orbitals: 10 A1, 1 A2, 3 B1, 5 B2) with $MCQDPT NMOFZC=1 NMODOC=3 NMOACT=2, the
# CAS(2,2) over the 1b1 and the next a1 orbital. An RHF MPLEVL=2 energy with IVOCAS takes the
# front end instead of RHF-MP2: the class counts, the improved virtual orbitals and the MC-QDPT
# stages on them. Without $CASCI, or with IVOCAS false, the run is the plain RHF-MP2 and nothing
# of the front end is printed. An $IVOORB list that keeps the classes of $MCQDPT (the 3a1 moved
# before the 1b2 among the doubly occupied orbitals, the externals made again) changes neither
# the CAS-CI nor the MRMP2 energy: both are invariant to rotations within a class, and IFORB=1
# makes every class canonical again.
# The improved virtual energies (PRINT) against tests/decks/ivocas_psi4.py (psi4 1.3.2 RHF
# orbitals and AO integrals, numpy): per representation, ascending.
ivo_a1="-0.1792647224 0.5693763952 0.6524983928 0.9054947502 1.3947614160 2.0090902550 3.3030745922"
ivo_a2="1.3673649332"
ivo_b1="0.5142306750 1.4016618314"
ivo_b2="-0.0995700351 0.5559554537 0.7974070452 2.3634391445"
# The numbers of an orbital energy list (title line, dashes, lines of four).
energies() {
  awk -v t="$1" '$0 == t {f = 1; getline; next} f && NF == 0 {exit} f {for (i = 1; i <= NF; i++) print $i}' "$2"
}
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch ivocas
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
    [ -n "$casci" ] && echo " $casci" | sed 's/\^/\n/g'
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
  got=$(grep -m1 -A10 -F ' SYMMETRY  NO. OF ORBITALS' "$name.out")
  got2=$(grep -m1 -B1 -A6 -F ' SYMMETRY    # OF ORBITALS  CORE' "$name.out")
  if [ "$tables" = yes ]; then
    [ "$got" = "$table" ] || { echo "$name: class table differs:"; echo "$got"; rc=1; }
    [ "$got2" = "$counts" ] || { echo "$name: per-representation counts differ:"; echo "$got2"; rc=1; }
  else
    [ -z "$got$got2" ] || { echo "$name: class tables printed"; rc=1; }
  fi
  if [ "$name" = road ] || [ "$name" = degenerate ]; then
    hf=$(energies ' HF ORBITAL ENERGY' "$name.out")
    ex=$(energies ' EXCITED ORBITAL ENERGY ' "$name.out")
    [ "$(echo "$hf" | wc -l)" = 19 ] && [ "$(echo "$ex" | wc -l)" = 19 ] ||
      { echo "$name: orbital energy lists not of 19 orbitals"; rc=1; }
    # The occupied energies stay; the virtual ones are the improved energies of their
    # representation at the same rank (SCF labels 1 A1, 2 A2, 3 B1, 4 B2 of the class table).
    [ "$(echo "$hf" | head -5)" = "$(echo "$ex" | head -5)" ] || { echo "$name: occupied energies changed"; rc=1; }
    want=$(printf '%s\n' $ivo_a1 $ivo_a2 $ivo_b1 $ivo_b2 | sort -g)
    got=$(echo "$ex" | tail -14 | sort -g)
    d=$(paste <(echo "$want") <(echo "$got") | awk '{x = $1 - $2; if (x < 0) x = -x; if (x > m) m = x} END {print m + 0}')
    if [ "$name" = road ]; then
      awk -v d="$d" 'BEGIN {exit !(d <= 1e-7)}' || { echo "$name: improved virtual energies off by $d"; rc=1; }
      # The lowest a1 improved orbital takes the SCF LUMO's place (position 6).
      awk -v a="$(echo "$ex" | sed -n 6p)" 'BEGIN {x = a + 0.1792647224; exit !(x < 1e-7 && x > -1e-7)}' ||
        { echo "$name: position 6 is not the lowest a1 improved orbital"; rc=1; }
    else
      # A hole shared by the 1b1 and the 3a1 gives other orbitals.
      awk -v d="$d" 'BEGIN {exit !(d > 1e-3)}' || { echo "$name: DEGENR changed nothing"; rc=1; }
    fi
  fi
done <<'CASES'
road|RUN|$CASCI IVOCAS=.TRUE. PRINT=.TRUE. $END|0|=IVO-CAS MRMP/MCQDPT INPUT PARAMETERS; # DEBUG PRINTING                   =     T; # DEGENERATE HOMO                  =     F; # READ ORBITAL LIST FROM $IVOORB   =     F; # EXECUTE IVO-CASCI CALCULATION    =     T;=          HV-MBPT (MR-MP2);= ****************************** ROUTINE ORBINF  ******************************;=NO OF ORBITALS AND CORE ORBITALS IN EACH SYMMETRY;=FINAL RHF ENERGY IS;= ...... END OF HV-MBPT  CALCULATION ......;=###   MRMP2 RESULTS   ###;!DEGENERATE HOMO FOUND|yes
counts_ignored|RUN|$CASCI IVOCAS=.TRUE. NDOUB=7 NSING=3 IVO=5 $END|0|     1     E(MCSCF)=      -76.0108514151;= ...... END OF HV-MBPT  CALCULATION ......|yes
degenerate|RUN|$CASCI IVOCAS=.TRUE. DEGENR=.TRUE. PRINT=.TRUE. $END|0| # DEGENERATE HOMO                  =     T;!DEGENERATE HOMO FOUND|yes
molist_same|RUN|$CASCI IVOCAS=.TRUE. MOLIST=.TRUE. $END^ $IVOORB^ 4^ 10 3 0 1 0^ 1 0 0 0 0^ 3 0 1 0 0^ 5 1 0 0 0|0| # READ ORBITAL LIST FROM $IVOORB   =     T;     1     E(MCSCF)=      -76.0108514151     E(MP2)=      -76.1999713534|yes
molist_nogroup|RUN|$CASCI IVOCAS=.TRUE. MOLIST=.TRUE. $END|stop|=*** ERROR *** NO $IVOORB INPUT FOUND - STOP;!END OF HV-MBPT|yes
molist_nsym|RUN|$CASCI IVOCAS=.TRUE. MOLIST=.TRUE. $END^ $IVOORB^ 9|stop|=WRONG SYMMETRY IRREP=8;!END OF HV-MBPT|yes
molist_counts|RUN|$CASCI IVOCAS=.TRUE. MOLIST=.TRUE. $END^ $IVOORB^ 4^ 10 3 0 1 0^ 1 0 0 0 0^ 2 0 1 0 0^ 5 1 0 0 0|stop|=*** ERROR *** $IVOORB GIVES 2 ORBITALS FOR SYMMETRY 3, WHICH HAS 3 - STOP;!END OF HV-MBPT|yes
typing|RUN|$CASCI IVOCAS=.TRUE. NDOBU=2 $END|stop|=TYPING ERROR IN $CASCI   , JOB IS KILLED;!IVO-CAS MRMP;!FINAL RHF ENERGY IS;!NOT AVAILABLE YET|no
switched_off|RUN|$CASCI IVOCAS=.FALSE. PRINT=.TRUE. $END|0|=..... DONE WITH MP2 ENERGY .....;!IVO-CAS MRMP;!HV-MBPT;!NOT AVAILABLE YET|no
no_group|RUN||0|=..... DONE WITH MP2 ENERGY .....;!IVO-CAS MRMP;!HV-MBPT;!NOT AVAILABLE YET|no
check|CHECK|$CASCI IVOCAS=.TRUE. $END|0|=          HV-MBPT (MR-MP2);= ...... END OF HV-MBPT  CALCULATION ......;!ROUTINE ORBINF;!EXCITED ORBITAL ENERGY|no
CASES
# Acetylene (D2h): the 1pi_u HOMO pair is degenerate, which switches DEGENR on; the hole shared
# by both orbitals keeps the improved 1pi_g pair (positions 8 and 9, the SCF order of the pi_g
# pair) degenerate, where a hole in one of them would split it.
cat >hcch.inp <<'DECK'
 $CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR MPLEVL=2 $END
 $SCF NCONV=10 $END
 $CASCI IVOCAS=.TRUE. PRINT=.TRUE. $END
 $MCQDPT NMOFZC=2 NMODOC=3 NMOACT=4 ISTSYM=1 $END
 $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 $END
 $DATA
ACETYLENE 6-31G(D)
DNH 2

C 6.0 0.0 0.0 1.1372
H 1.0 0.0 0.0 3.1457
 $END
DECK
"$root/korvid-run" hcch.inp 1 >hcch.out 2>&1 || { echo "hcch: exit status $?"; tail -15 hcch.out; rc=1; }
n=$(grep -c "DEGENERATE HOMO FOUND, FORCING DEGENR=.TRUE." hcch.out)
[ "$n" = 1 ] || { echo "hcch: degenerate-HOMO notice printed $n times"; rc=1; }
hf=$(energies ' HF ORBITAL ENERGY' hcch.out)
ex=$(energies ' EXCITED ORBITAL ENERGY ' hcch.out)
awk -v a="$(echo "$hf" | sed -n 6p)" -v b="$(echo "$hf" | sed -n 7p)" -v c="$(echo "$ex" | sed -n 8p)" \
    -v d="$(echo "$ex" | sed -n 9p)" -v h="$(echo "$hf" | sed -n 8p)" \
    'function abs(x) {return x < 0 ? -x : x} BEGIN {exit !(abs(a - b) <= 1e-6 && abs(c - d) <= 1e-9 && abs(c - h) > 0.1)}' ||
  { echo "hcch: the improved pi_g pair is not degenerate or not improved"; echo "$ex" | sed -n 6,9p; rc=1; }
grep -q "###   MRMP2 RESULTS   ###" hcch.out || { echo "hcch: no MRMP2 table"; rc=1; }
exit $rc
