#!/usr/bin/env bash
# transitn_orbitals.sh ROOT BUILD CHECKER: the orbital sets of a transition run. An RHF run of
# water 6-31G punches its orbitals; from them each case below builds $VEC1 and $VEC2 (rotations
# of chosen orbitals by known angles, a sign change, damaged cards), runs the transition deck
# (3 frozen cores and 2 active orbitals, so that the five overlaps fill one printed line) and checks the printed lines in order. The
# corresponding-orbital overlaps follow from the angles: a rotation inside the core or inside
# the active space leaves every overlap 1, an active orbital mixed with a virtual one by theta
# gives cos(theta); the cards carry 8 digits, so the overlaps are checked to 1e-8. The runs that
# pass go on through a CAS-CI(2,2) and its moments.
set -uo pipefail
root=$1 build=$2 checker=$3
. "$root/tests/decks/lib/deck.sh"
deck_scratch trnorb
export KORVID_SCRATCH=$work/scr

molecule() {
  printf '%s\n' " \$BASIS GBASIS=N31 NGAUSS=6 \$END" " \$DATA" "WATER" "C1" "O 8.0 0.0 0.0 -0.12" \
    "H 1.0 0.0 1.43 0.98" "H 1.0 0.0 -1.43 0.98" " \$END"
}
{ echo " \$CONTRL SCFTYP=RHF UNITS=BOHR \$END"; echo " \$SCF NCONV=10 \$END"; molecule; } >rhf.inp
KORVID_SCRATCH=$work/rhfscr "$root/korvid-run" rhf.inp 1 >rhf.out 2>&1 || { echo "the RHF run failed"; cat rhf.out; exit 1; }
awk '/^ \$VEC/{f=1; next} f && /^ \$END/{exit} f' rhf.dat >rhf.vec

# make_vec CHANGES: the RHF orbitals changed by CHANGES (';'-separated: rot:i:j:theta mixes orbitals
# i and j, neg:i changes the sign of orbital i, keep:n keeps the first n orbitals, swap:i:k:l
# swaps cards k and l of orbital i), as cards.
make_vec() {
  python3 - "$1" <<'PY'
import math, sys
cards = [l.rstrip("\n") for l in open("rhf.vec")]
orbs = {}
for c in cards:
    j = int(c[0:2]); k = int(c[2:5])
    vals = [float(c[5 + 15 * m:20 + 15 * m]) for m in range((len(c) - 5) // 15)]
    orbs.setdefault(len(orbs) + 1 if k == 1 else len(orbs), []).extend(vals)
n = len(orbs)
v = [orbs[i + 1] for i in range(n)]
keep, swaps = n, []
for op in filter(None, sys.argv[1].split(";")):
    w = op.split(":")
    if w[0] == "rot":
        i, j, t = int(w[1]) - 1, int(w[2]) - 1, float(w[3])
        a, b = v[i], v[j]
        v[i] = [math.cos(t) * x + math.sin(t) * y for x, y in zip(a, b)]
        v[j] = [-math.sin(t) * x + math.cos(t) * y for x, y in zip(a, b)]
    elif w[0] == "neg":
        i = int(w[1]) - 1
        v[i] = [-x for x in v[i]]
    elif w[0] == "keep":
        keep = int(w[1])
    elif w[0] == "swap":
        swaps.append((int(w[1]), int(w[2]), int(w[3])))
for i in range(keep):
    lines = []
    for k in range(0, len(v[i]), 5):
        lines.append("%2d%3d" % ((i + 1) % 100, k // 5 + 1) + "".join("%15.8E" % x for x in v[i][k:k + 5]))
    for (o, a, b) in swaps:
        if o == i + 1:
            lines[a - 1], lines[b - 1] = lines[b - 1], lines[a - 1]
    print("\n".join(lines))
PY
}

end=' ...... END OF ORBITAL SELECTION ......'
done=' ....... DONE WITH TRANSITION MOMENT .......'
theta=0.3
ones='~1 1 1 1 1'
mixed="~1 1 1 $(python3 -c "import math; print(math.cos($theta))") 1"
counts=' THERE ARE    3 FROZEN CORE ORBITALS, AND    2 ACTIVE ORBITALS'
# An entry ~X1 X2 ... gives the printed overlaps, each checked within 1e-8 (the active ones in
# ascending order).
# name (@N: on N processes) | $TRANST words | $VEC1 changes (- no group) | $VEC2 changes (- no group) | status | expected lines (';')
cases=(
"one_set|NUMVEC=1||-|0| CORRESPONDING ORBITALS; THE CORRESPONDING ORBITAL OVERLAPS ARE;$ones;$end;$done;!ACTIVE ORBITALS"
"identical|NUMVEC=2 IVEX(1)=2|||0|$counts; ABANDONING THE CORRESPONDING MO COMPUTATION...; YOU HAVE INPUT IDENTICAL \$VEC GROUPS.;$ones;$end;$done"
"active_rotation|NUMVEC=2 IVEX(1)=2||rot:4:5:0.4|0|$counts; THE CORRESPONDING ORBITAL OVERLAPS ARE;$ones;$end;$done;!ABANDONING"
"core_sign|NUMVEC=2 IVEX(1)=2||neg:2;rot:4:5:0.7|0|$counts; THE CORRESPONDING ORBITAL OVERLAPS ARE;$ones;$end;$done;!NOT IDENTICAL"
"active_virtual|NUMVEC=2 IVEX(1)=2||rot:5:8:$theta|0|$counts; THE CORRESPONDING ORBITAL OVERLAPS ARE;$mixed;$end;$done"
"active_virtual@2|NUMVEC=2 IVEX(1)=2||rot:5:8:$theta|0|$counts; THE CORRESPONDING ORBITAL OVERLAPS ARE;$mixed;$end;$done"
"debug_prints|NUMVEC=2 IVEX(1)=2 EXETYP=TRNCMO||rot:5:8:$theta|0|$counts; STATE 1 VECTORS; STATE 2 VECTORS; MO OVERLAPS; STATE 1 CMO-S; STATE 2 CMO-S; THE CORRESPONDING ORBITAL OVERLAPS ARE;$mixed; CMO OVERLAP MATRIX;$end;$done"
"core_differs|NUMVEC=2 IVEX(1)=2||rot:1:2:0.01|143|$counts; ***** ERROR ***** THE CORE ORBITALS ARE NOT IDENTICAL; MAX.DEVIATION FROM UNIT MATRIX IS  9.9998E-03 AT I,J=     1     2; IF YOU THINK YOUR INPUT ORBITALS ARE REALLY IDENTICAL,;  ADJUST PARAMETERS TOLZ/TOLE IN \$TRANST DOWNWARD.; ORBITAL OVERLAP MATRIX IS:;!END OF ORBITAL SELECTION"
"no_active|NUMVEC=2 IVEX(1)=2 NFZC=5||rot:4:5:0.4|143| THERE ARE    5 FROZEN CORE ORBITALS, AND    0 ACTIVE ORBITALS; ERROR, THERE ARE NO ACTIVE ORBITALS!;!END OF ORBITAL SELECTION"
"dictionary|NUMVEC=-1|-|-|0| \$VEC WILL BE READ FROM DAF; THE CORRESPONDING ORBITAL OVERLAPS ARE;$ones;$end;$done"
"out_of_order|NUMVEC=1|swap:1:2:3|-|143| ***** ERROR *****, MO-S OUT OF ORDER; CHECK CARD    2 OF MO    1;!CORRESPONDING ORBITALS"
"no_vec2|NUMVEC=2 IVEX(1)=2||-|143| **** ERROR *****, THE \$VEC2  VECTOR GROUP WAS NOT FOUND;!CORRESPONDING ORBITALS"
"no_vec1|NUMVEC=1|-|-|143| **** ERROR *****, THE \$VEC1  VECTOR GROUP WAS NOT FOUND;!CORRESPONDING ORBITALS"
"short_group|NUMVEC=1|keep:4|-|143| **** ERROR *****, ERROR READING MO=         5; GROUP= \$VEC1   EXPECTING NMOS,NAOS=         5        13;!CORRESPONDING ORBITALS"
"all_orbitals|NUMVEC=1 TOLE=-1.0E-6|keep:7|-|143| **** ERROR *****, ERROR READING MO=         8; GROUP= \$VEC1   EXPECTING NMOS,NAOS=        13        13;!CORRESPONDING ORBITALS"
)
failed=0
for row in "${cases[@]}"; do
  IFS='|' read -r name transt vec1 vec2 status expected <<<"$row"
  nproc=1
  case "$name" in *@*) nproc=${name#*@}; name=${name%@*}_$nproc;; esac
  {
    # NUMVEC=-1 restarts from the RHF run's dictionary file, which holds its orbitals.
    irest=; case "$transt" in *NUMVEC=-1*) irest=IREST=1; mkdir -p scr; cp rhfscr/rhf.F10 "scr/$name.F10";; esac
    # An EXETYP word of the table belongs to $CONTRL.
    exetyp=$(grep -o 'EXETYP=[A-Z]*' <<<"$transt"); words=${transt/$exetyp/}
    echo " \$CONTRL SCFTYP=NONE CITYP=GUGA RUNTYP=TRANSITN UNITS=BOHR $irest $exetyp \$END"
    echo " \$TRANST NFZC=3 NOCC=5 $words \$END"
    echo " \$DRT1 GROUP=C1 FORS=.TRUE. NFZC=3 NDOC=1 NVAL=1 \$END"
    molecule
    if [ "$vec1" != - ]; then echo " \$VEC1"; make_vec "$vec1"; echo " \$END"; fi
    if [ "$vec2" != - ]; then echo " \$VEC2"; make_vec "$vec2"; echo " \$END"; fi
  } >"$name.inp"
  {
    echo "status $status"
    IFS=';' read -ra lines <<<"$expected"
    for l in "${lines[@]}"; do
      case "$l" in
        '') ;;
        '!'*) echo "absent ${l#!}";;
        '~'*) read -ra xs <<<"${l#\~}"
              for k in "${!xs[@]}"; do
                col=; [ "$k" -gt 0 ] && col="##$((k + 1))"
                echo "value energy|THE CORRESPONDING ORBITAL OVERLAPS ARE>>$col|${xs[$k]}"
              done;;
        *) echo "line $l";;
      esac
    done
    [ "$status" = 143 ] && echo "prefix  EXECUTION OF KORVID TERMINATED -ABNORMALLY- AT "
  } >"$name.expect"
  "$root/korvid-run" "$name.inp" "$nproc" >"$name.out" 2>"$name.err"
  rc=$?
  rm -rf scr
  if ! "$checker" "$name.expect" "$name.out" "$name.dat" "$rc"; then
    echo "case $name failed"; cat "$name.out"; failed=1
  fi
done
exit $failed
