#!/usr/bin/env bash
# soci_inputs.sh ROOT BUILD: the $SODET checks, the space counts and the check run of the
# second-order CI, one run a row of the table below on water 6-31G (13 orbitals, C2v; $CIDET
# NCORE=3 NACT=4 NELS=4 NSTATE=2 and the row's additions), each against its exit status and the
# lines it must print. Rows: name | $CONTRL additions | other groups | $CIDET additions | $SODET
# body ("-" leaves the group out) | exit status (0, or 143 for exit(911)) | lines, each a fixed
# string that some output line must contain (or, after a leading "!", no line may contain),
# separated by ";;". Four rows run at a time.
# The counts 294 and 10, 36, 36, 24, 24, 164 (NEXT=6, active 3a1 1b1 4a1 2b2) are those of psi4
# 1.3.2 detci for the RAS space (RAS I the active orbitals with up to 4 holes, RAS III the
# externals with ras3_max 2) and of an independent enumeration (ci/tests/soci_space_test.cpp).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch sociinp
molecule='CNV 2

O 8.0 0.0 0.0 -0.12
S 6
1 5484.6717000 0.0018311
2 825.2349500 0.0139501
3 188.0469600 0.0684451
4 52.9645000 0.2327143
5 16.8975700 0.4701930
6 5.7996353 0.3585209
L 3
1 15.5396160 -0.1107775 0.0708743
2 3.5999336 -0.1480263 0.3397528
3 1.0137618 1.1307670 0.7271586
L 1
1 0.2700058 1.0 1.0

H 1.0 0.0 1.43 0.98
S 3
1 18.7311370 0.03349460
2 2.8253937 0.23472695
3 0.6401217 0.81375733
S 1
1 0.1612778 1.0
'
run_row() {
  local name=$1 contrl=$2 groups=$3 cidet=$4 sodet=$5 status=$6 lines=$7
  printf ' $CONTRL SCFTYP=RHF CITYP=FSOCI UNITS=BOHR %s $END\n %s\n' "$contrl" "$groups" >"$name.inp"
  printf ' $CIDET NCORE=3 NACT=4 NELS=4 NSTATE=2 %s $END\n' "$cidet" >>"$name.inp"
  [ "$sodet" = "-" ] || printf ' $SODET %s $END\n' "$sodet" >>"$name.inp"
  printf ' $DATA\nWATER 6-31G, $SODET CHECK %s\n%s\n $END\n' "$name" "$molecule" >>"$name.inp"
  "$root/korvid-run" "$name.inp" 1 >"$name.out" 2>&1
  local got=$? fail="" w want
  [ "$got" = "$status" ] || fail="exit status $got, expected $status"
  IFS=$'\n' read -r -d '' -a want < <(printf '%s' "$lines" | sed 's/;;/\n/g'; printf '\0')
  for w in "${want[@]}"; do
    case $w in
      '!'*) ! grep -qF -- "${w#!}" "$name.out" || fail="$fail; a line holds [${w#!}]" ;;
      *) grep -qF -- "$w" "$name.out" || fail="$fail; no line holding [$w]" ;;
    esac
  done
  if [ -n "$fail" ]; then
    { echo "FAIL $name: ${fail#; }"; tail -15 "$name.out"; } >"$name.verdict"
  else
    echo "ok   $name" >"$name.verdict"
  fi
}
names=()
while IFS='|' read -r name contrl groups cidet sodet status lines; do
  [ -z "$name" ] && continue
  case $name in \#*) continue ;; esac
  names+=("$name")
  run_row "$name" "$contrl" "$groups" "$cidet" "$sodet" "$status" "$lines" &
  while [ "$(jobs -rp | wc -l)" -ge 4 ]; do wait -n; done
done <<'TABLE'
# A check run counts the space, prints the memory and computes nothing; NEXT at its maximum.
check_run|EXETYP=CHECK|||NEXT=6 NSOST=2|0|STATE   1  ENERGY=         0.0000000000;;FULL SECOND-ORDER CI OPTIONS;;NUMBER OF EXTERNAL ORBITALS      =    6;;IN POINT GROUP C2V  WITH SZ=  0.0 IS            294;;NO. OF ZEROTH ORDER DETS              =             10;;NO. OF SINGLE ALPHA EXCITED DETS      =             36;;NO. OF SINGLE  BETA EXCITED DETS      =             36;;NO. OF DOUBLE ALPHA EXCITED DETS      =             24;;NO. OF DOUBLE  BETA EXCITED DETS      =             24;;NO. OF SINGLE ALPHA+BETA EXCITED DETS =            164;;THE DETERMINANT FULL SOCI REQUIRES;;NATURAL ORBITAL GENERATION;;EXECUTION OF KORVID TERMINATED NORMALLY;;!ITERATION      ENERGY
# Without the group: every orbital left is external, as many states as $CIDET, MAXPSO from MXXPAN.
no_group|EXETYP=CHECK|||-|0|NUMBER OF EXTERNAL ORBITALS      =    6;;NUMBER OF SOCI STATES REQUESTED  =    2;;MAX. NO. OF SOCI EXPANSION VECS  =   10;;ORBITAL SET BEING USED           =MOS;;NUMBER OF OCCUPIED ORBITALS      =   13
fewer_externals||||NEXT=2 NSOST=1|0|NUMBER OF EXTERNAL ORBITALS      =    2;;NUMBER OF SOCI STATES REQUESTED  =    1;;EXTERNAL= B2    B1;;!EXTERNAL= B2    B1    A1
maxpso_raised|EXETYP=CHECK|||NSOST=2 MAXPSO=3|0|MAX. NO. OF SOCI EXPANSION VECS  =    4
c1_labels|EXETYP=CHECK||GROUP=C1|NEXT=6|0|THE POINT GROUP                  =   C1;;EXTERNAL= A     A     A     A     A     A;;IN POINT GROUP C1   WITH SZ=  0.0 IS
silent_reader|EXETYP=CHECK|$CIINP NPFLG(1)=-23 $END||NEXT=6|0|IN POINT GROUP C2V  WITH SZ=  0.0 IS            294;;!NUMBER OF EXTERNAL ORBITALS;;!SYMMETRIES FOR THE   3 CORE
silent_reader_error|EXETYP=CHECK|$CIINP NPFLG(1)=-23 $END||NEXT=7|143|MORE EXTERNAL ORBITALS THAN IS POSSIBLE;;!NUMBER OF EXTERNAL ORBITALS
too_many_externals||||NEXT=7|143|**** ERROR, THIS RUN SPECIFIES MORE EXTERNAL ORBITALS THAN IS POSSIBLE;;CHECK $SODET    INPUT: NEXT=   7
silly_externals||||NEXT=0|143|**** ERROR, THIS RUN SPECIFIES A SILLY NUMBER OF EXTERNAL ORBITALS;;CHECK $SODET    INPUT: NEXT=   0
bad_orbital_set||||ORBS=XYZ|143|ERROR: -ORBS- CAN ONLY BE -MOS- OR -NOS-
no_natural_orbitals||||ORBS=NOS|143|ORBITAL SET BEING USED           =NOS;;**** ERROR, ORBS=NOS NEEDS NATURAL ORBITALS ON THE DICTIONARY FILE (RECORD 19),;;CHECK $SODET    INPUT: ORBS
too_many_states||||NSOST=3|143|**** ERROR, NO. OF SOCI STATES WANTED IS MORE  THAN NO. OF FCI STATES REQUESTED;;CHECK $SODET    INPUT: NSOST=   3
reader_error||||NEXT=2 BOGUS=1|143|**** ERROR, THIS RUN REQUIRES INPUT OF A $SODET    GROUP
# Refusals that keep the iterations inside their arrays and the properties on a computed state.
root_not_computed|||IROOT=2 WSTATE(1)=1.0,1.0|NSOST=1|143|**** ERROR, THE STATE SELECTED FOR PROPERTIES, IROOT=   2,;;IS NOT ONE OF THE   1 SOCI STATES
no_states||||NSOST=0|143|**** ERROR, NO. OF SOCI STATES WANTED MUST BE AT LEAST 1;;CHECK $SODET    INPUT: NSOST=   0
maxpso_above_nhgss|||NHGSS=10|MAXPSO=12|143|**** ERROR, MAX. NO. OF SOCI EXPANSION VECTORS=   12;;EXCEEDS THE LIMIT OF   10 (NHGSS OF $CIDET, AT MOST 100);;CHECK $SODET    INPUT: MAXPSO
maxpso_above_100|||NHGSS=300|MAXPSO=101|143|**** ERROR, MAX. NO. OF SOCI EXPANSION VECTORS=  101;;EXCEEDS THE LIMIT OF  100
# A run that reaches ITERMX stops after its report; the orbital labels of the converged SCF.
not_converged|||ITERMX=1 CVGTOL=1.0E-9|NEXT=6|143|RAN OUT OF ITERATIONS;;STATE MATCHED TO ZEROTH ORDER STATE  1;;..... DONE WITH DETERMINANT SOCI COMPUTATION .....;;CI COMPUTATION DID NOT CONVERGE, JOB CANNOT CONTINUE;;  ACTIVE= A1    B1    A1    B2;;EXTERNAL= B2    B1    A1    A1    B2    A1;;!ONE PARTICLE DENSITY MATRIX
# Four states (S = 0, 1, 0, 0 in both spaces), each matched to its zeroth-order state; the
# Davidson blocks are checked below. PRTTOL above every coefficient leaves only the headings.
davidson_q|||NSTATE=4|NSOST=4|0|STATE MATCHED TO ZEROTH ORDER STATE  1;;STATE MATCHED TO ZEROTH ORDER STATE  2;;STATE MATCHED TO ZEROTH ORDER STATE  3;;STATE MATCHED TO ZEROTH ORDER STATE  4;;!COULD NOT MATCH
no_coefficients|||PRTTOL=1.5|NSOST=1|0|PRINTING CI COEFFICIENTS LARGER THAN  1.500000;;    ALPHA     |    BETA      | COEFFICIENT;;!| 1100         |;;!1100         | 1100
# The smallest subspace (a collapse every second pass) reaches the same states; NFLGDM=2 prints
# the density before the natural orbitals; NRNFG(5)=0 forms no density.
small_subspace|||CVGTOL=1.0E-7|NSOST=2 MAXPSO=4|0|MAX. NO. OF SOCI EXPANSION VECS  =    4;;STATE   1  ENERGY=       -76.02573573;;STATE   2  ENERGY=       -75.64564008;;ALL STATES CONVERGED.
density_print|||NFLGDM(1)=2|NSOST=1|0|ONE PARTICLE DENSITY MATRIX;;1-PARTICLE DENSITY MATRIX IN MO BASIS;;NATURAL ORBITALS IN ATOMIC ORBITAL BASIS
no_density||$CIINP NRNFG(5)=0 $END||NSOST=1|0|ALL STATES CONVERGED.;;!ONE PARTICLE DENSITY MATRIX;;!NATURAL ORBITAL GENERATION;;!1-PARTICLE DENSITY MATRIX IN MO BASIS
TABLE
wait
rc=0
for name in "${names[@]}"; do
  cat "$name.verdict"
  grep -q '^FAIL' "$name.verdict" && rc=1
done
# Each renormalised Davidson block: EREF is the total energy of the matched zeroth-order state,
# E-E(REF) the difference, E(Q) = (1-C0SQ)(EREF-E)/C0SQ and E(SD+Q) = E - E(Q), to the printed
# digits.
if [ -f davidson_q.out ]; then
  awk '
    /^ STATE .*ENERGY=.*S=/ { n++; e[n] = $4 }
    /^ STATE MATCHED TO ZEROTH ORDER STATE/ { m = $NF }
    /^ C0SQ=/ { c0 = substr($1, 6); if (c0 == "") c0 = $2
                split($0, f, /EREF=|E-E\(REF\)=|E\(Q\)=/); eref = f[2] + 0; de = f[3] + 0; eq = f[4] + 0 }
    /GIVES A E\(SD\+Q\) ESTIMATE OF/ {
      k = n - 4; E = e[n]; Z = e[m]
      bad = 0
      if ((eref - Z) > 1e-6 || (Z - eref) > 1e-6) bad = 1
      if ((de - (E - eref)) > 2e-6 || ((E - eref) - de) > 2e-6) bad = 1
      q = (1 - c0) * (eref - E) / c0
      if ((eq - q) > 2e-6 || (q - eq) > 2e-6) bad = 1
      if (($NF - (E - eq)) > 2e-6 || ((E - eq) - $NF) > 2e-6) bad = 1
      if (bad) { printf "FAIL davidson block of state %d: E=%s EREF=%s (zeroth %s) E(Q)=%s (%.6f) E(SD+Q)=%s\n", k, E, eref, Z, eq, q, $NF; fails++ }
      blocks++
    }
    END { if (blocks != 4) { print "FAIL davidson blocks: " blocks + 0 " of 4"; fails++ }
          if (!fails) print "ok   davidson blocks"; exit fails > 0 }' davidson_q.out || rc=1
fi
exit $rc
