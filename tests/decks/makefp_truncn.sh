#!/usr/bin/env bash
# makefp_truncn.sh ROOT BUILD: the $TRUNCN input of an ethanol-like chain (9 atoms, STO-3G, bohr),
# read after the energy. Each input error stops with its message and before the truncation; a
# split molecule (NATAB/NATBF) given with its mirror plane stops with the "not available" message
# of decks from a symmetric $DATA group, as an AM1 run with the semi-empirical message (both
# before any deck card is punched), and with nothing chosen
# (no localisation, no IMOPR) with its own message; a punch option other than 1-3 is refused; DOPROJ=.F. ignores the rest of the group;
# a gradient run with truncation stops with the run-type message; NATAB+NATBF equal to the atom
# count prints its note; ten capping atoms for one run are taken, an eleventh is refused; a
# failed localisation stops the truncation with its reason.
# makefp_truncate.sh checks the truncation itself.
# No reference values: the checks are the messages and exit statuses.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch truncn
fail=0

deck() {  # deck NAME TRUNCN [RUNTYP]
  cat >"$1.inp" <<END
 \$CONTRL SCFTYP=RHF RUNTYP=${3:-ENERGY} UNITS=BOHR \$END
 \$BASIS GBASIS=STO NGAUSS=3 \$END
 \$TRUNCN $2 \$END
 \$DATA
ETHANOL-LIKE CHAIN
C1
C1 6.0 0.0000 0.0000 0.0000
C2 6.0 2.8700 0.0000 0.0000
O3 8.0 3.7400 2.5100 0.0000
H4 1.0 -0.6900 1.9500 0.0000
H5 1.0 -0.6900 -0.9700 1.6900
H6 1.0 -0.6900 -0.9700 -1.6900
H7 1.0 3.5600 -0.9700 1.6900
H8 1.0 3.5600 -0.9700 -1.6900
H9 1.0 5.5600 2.5100 0.0000
 \$END
END
}
# name | $TRUNCN body | text the output must hold
cases='natab_only|DOPROJ=.T. NATAB=3|ERROR IN $TRUNCN INPUT: ONE OF NATAB AND NATBF IS EQUAL TO ZERO
negative|DOPROJ=.T. NATAB=-3 NATBF=2|ERROR IN $TRUNCN INPUT: NATAB OR NATBF IS NEGATIVE
both_kinds|DOPROJ=.T. NATAB=3 NATBF=2 ILAT(1)=4|IN $TRUNCN, EITHER CHOOSE NATAB & NATBF KEYWORDS,\n  OR ILAT & IZAT !!!
too_many|DOPROJ=.T. NATAB=5 NATBF=5|ERROR IN $TRUNCN INPUT: NATAB+NATBF (10) IS GREATER THAN THE TOTAL NUMBER OF ATOMS ( 9)
no_list|DOPROJ=.T.|ERROR: EXACTLY ONE OF IZAT OR ILAT ARRAYS SHOULD BE PRESENT IN $TRUNCN
two_lists|DOPROJ=.T. IZAT(1)=1 ILAT(1)=2|ERROR: EXACTLY ONE OF IZAT OR ILAT ARRAYS SHOULD BE PRESENT IN $TRUNCN
gap|DOPROJ=.T. ILAT(1)=2 ILAT(3)=3|ERROR IN ARRCHK: ELEMENT NUMBER    2 IS ZERO
repeat|DOPROJ=.T. ILAT(1)=2,3,2|ERROR IN ARRCHK: REPETITIVE ELEMENTS
izat_large|DOPROJ=.T. IZAT(1)=1,12|THE LARGEST ELEMENT IN IZAT IS GREATER THAN THE NUMBER OF ATOMS
ilat_large|DOPROJ=.T. ILAT(1)=2,10|THE LARGEST ELEMENT IN ILAT IS GREATER THAN THE NUMBER OF ATOMS
imopr_large|DOPROJ=.T. ILAT(1)=2 IMOPR(1)=1,99|THE LARGEST ELEMENT IN IMOPR IS GREATER THAN THE NUMBER OF MO-S
bad_key|DOPROJ=.T. NOSUCH=1|ERROR IN $TRUNCN INPUT - STOP
npunop|DOPROJ=.T. NATAB=3 NATBF=2 NPUNOP=4|ERROR IN $TRUNCN INPUT: NPUNOP MUST BE 1, 2 OR 3
equal|DOPROJ=.T. NATAB=3 NATBF=6|NATAB+NATBF IS EQUAL TO THE TOTAL NUMBER OF ATOMS.\n NO '"'"'EFP'"'"' ZONE ATOM REMOVAL WILL BE PERFORMED
semiempirical|DOPROJ=.T. NATAB=3 NATBF=2 PLAIN=.T. IMOPR(1)=4|SEMIEMPIRICAL WAVEFUNCTION PROBABLY IS NOT VERY USEFUL IN HYBRID QM/MM CALCULATIONS!
symmetric|DOPROJ=.T. NATAB=3 NATBF=2 PLAIN=.T. IMOPR(1)=4|THE INPUT DECKS OF A COVALENT BOUNDARY ($TRUNCN) ARE PUNCHED ONLY FROM A C1 $DATA GROUP OF CARTESIAN ATOM\n CARDS WITH A BUILT-IN OR EXPLICIT BASIS: REWRITE $DATA IN C1 WITH COORD=UNIQUE OR CART.
gradient|DOPROJ=.T. NATAB=3 NATBF=2|USE RUNTYP=ENERGY OR PROP, IF POSSIBLE IF YOU ARE DOING TRUNCATION'
names=()
while IFS='|' read -r name body text; do
  case $name in
    gradient) deck "$name" "$body" GRADIENT ;;
    semiempirical)
      deck "$name" "$body"
      sed -i 's/GBASIS=STO NGAUSS=3/GBASIS=AM1/' "$name.inp" ;;
    symmetric)  # the chain's mirror plane: H6 and H8 are images of H5 and H7
      deck "$name" "$body"
      sed -i -e '/^H6 /d' -e '/^H8 /d' -e 's/^C1$/CS\n/' "$name.inp" ;;
    *) deck "$name" "$body" ;;
  esac
  printf '%b' "$text" >"$name.want"
  names+=("$name")
done <<<"$cases"
deck off "DOPROJ=.F. NATAB=3"
# N methanes 8 bohr apart, one hydrogen of each in the ab initio region and the rest in the
# buffer: each carbon is a capping atom of the fragment-making run. Ten fit its list; the
# eleventh is refused before any deck card is punched.
methanes() {  # methanes NAME N
  python3 - "$1" "$2" <<'PY'
import sys
name, n = sys.argv[1], int(sys.argv[2])
a = 1.1836
hv = [(a, a, a), (-a, -a, a), (-a, a, -a), (a, -a, -a)]
ab = ['H 1.0 %.4f %.4f %.4f' % (8.0 * i + a, a, a) for i in range(n)]
buf = []
for i in range(n):
    buf.append('C 6.0 %.4f 0.0 0.0' % (8.0 * i))
    buf += ['H 1.0 %.4f %.4f %.4f' % (8.0 * i + v[0], v[1], v[2]) for v in hv[1:]]
head = (' $CONTRL SCFTYP=RHF RUNTYP=ENERGY LOCAL=BOYS UNITS=BOHR $END\n $BASIS GBASIS=STO NGAUSS=3 $END\n'
        ' $TRUNCN DOPROJ=.T. NATAB=%d NATBF=%d $END\n $DATA\n' % (n, len(buf)))
open(name + '.inp', 'w').write(head + 'METHANES, ONE HYDROGEN OF EACH IN THE AB INITIO REGION\nC1\n' +
                               '\n'.join(ab + buf) + '\n $END\n')
PY
}
methanes caps10 10
methanes caps11 11
# Two HF molecules: the Boys sweeps do not converge (the fluorine lone pairs), so no localized
# orbitals are stored; the truncation stops with its reason instead of reading the missing record.
cat >boysfail.inp <<'END'
 $CONTRL SCFTYP=RHF RUNTYP=ENERGY LOCAL=BOYS UNITS=BOHR $END
 $BASIS GBASIS=STO NGAUSS=3 $END
 $TRUNCN DOPROJ=.T. NATAB=2 NATBF=2 $END
 $DATA
TWO HF
C1
H 1.0 0.0 0.0 0.0
H 1.0 6.0 0.0 0.0
F 9.0 0.0 1.733 0.0
F 9.0 6.0 1.733 0.0
 $END
END
run() { "$root/korvid-run" "$1.inp" 1 >"$1.out" 2>&1; echo $? >"$1.status"; }
runs "${names[@]}" off caps10 caps11 boysfail

for name in "${names[@]}"; do
  if [ "$(cat "$name.status")" = 0 ]; then echo "FAIL: $name ended with status 0"; fail=1; fi
  python3 - "$name" <<'PY' || fail=1
import sys
name = sys.argv[1]
want, out = open(name + '.want').read(), open(name + '.out').read()
if want not in out:
    print('FAIL: %s: no message [%s]' % (name, want))
    raise SystemExit(1)
# An input error stops before the truncation is reached; only the sound requests get that far.
if name not in ('symmetric',) and 'NOT AVAILABLE YET' in out:
    print('FAIL: %s: went on to the truncation' % name)
    raise SystemExit(1)
if name in ('symmetric', 'semiempirical') and 'INPUT CARDS FOR THE QM/MM RUN' in open(name + '.dat').read():
    print('FAIL: %s: deck cards punched before the stop' % name)
    raise SystemExit(1)
# The group is read after the energy, except for the gradient run, which stops after its gradient.
if name not in ('bad_key', 'semiempirical') and 'FINAL RHF ENERGY IS' not in out:
    print('FAIL: %s: no energy before the truncation input' % name)
    raise SystemExit(1)
PY
done
# Without localisation no orbital is chosen for a split molecule: the truncation stops, it does not crash.
grep -q 'TRUNCATION: NO ORBITAL IS CHOSEN TO TRUNCATE (NMOPR=0)' equal.out || { echo "FAIL: equal: no stop for the empty choice after the note"; fail=1; }
[ "$(cat off.status)" = 0 ] || { echo "FAIL: off: DOPROJ=.F. did not end normally"; fail=1; }
python3 - <<'PY' || fail=1
import re
bad = []
o10, o11 = open('caps10.out').read(), open('caps11.out').read()
m = re.search(r'NCAPFR=\s*(\d+)\n\s+ICAPFR=((?:\s+\d+)+)\n', o10)
if open('caps10.status').read().strip() != '0' or not m or int(m.group(1)) != 10 \
        or [int(x) for x in m.group(2).split()] != list(range(11, 51, 4)) \
        or 'INPUT CARDS FOR THE QM/MM RUN' not in open('caps10.dat').read():
    bad.append('caps10: the ten carbons are not the capping atoms of a punched deck')
if open('caps11.status').read().strip() == '0' \
        or 'IN TRNCIN: MORE THAN 10 CAPPING ATOMS ARE FOUND FOR ONE OF THE TWO RUNS (ATOM   52); THE LISTS HOLD 10' not in o11 \
        or 'INPUT CARDS FOR THE QM/MM RUN' in open('caps11.dat').read():
    bad.append('caps11: the eleventh capping atom was not refused before the decks')
bf = open('boysfail.out').read()
if open('boysfail.status').read().strip() == '0' or 'LOCALIZATION FAILED' not in bf or 'BOGUS READ' in bf \
        or 'TRUNCATION: THE LOCALIZATION STORED NO LOCALIZED ORBITALS (DID IT FAIL?); NOTHING CAN BE TRUNCATED' not in bf:
    bad.append('boysfail: a failed localisation did not stop the truncation with its reason')
for b in bad:
    print('FAIL:', b)
raise SystemExit(1 if bad else 0)
PY
if grep -v 'INPUT CARD' off.out | grep -q 'NATAB\|TRUNCATION'; then echo "FAIL: off: printed truncation lines"; fail=1; fi
[ $fail = 0 ] || exit 1
