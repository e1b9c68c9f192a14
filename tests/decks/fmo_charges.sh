#!/usr/bin/env bash
# fmo_charges.sh ROOT BUILD: the pair charge transfers and n-body Mulliken charges of FMO runs
# ($FMOPRP NPRINT=8 with the default point charges, $CONTRL NPRINT=-5, $SCF CONV=1.0E-09) across
# cut bonds, in several layers and at three bodies, against the atomic populations each run prints
# (fmo_charges.py recomputes Q(I->J) and Q(1), Q(2) from them) and against korvid's own plain runs:
# - ethane (6-31G, angstrom) cut at its C-C bond into two methyls (the hybrid set of
#   fmo_energies.sh), RESDIM=0, IMECT 0 to 4: the pair's Q(I->J) is the change of the pair's
#   populations on fragment 2's atoms against its monomer's, with the change on the detached carbon
#   (its own part in fragment 1, charge 5, and its part in fragment 2, charge 1) split by each rule
#   (the printed F8.4; the rules give 0.0298 with IMECT=4, -0.1705 with IMECT=0); Q(1) puts both
#   parts of the detached carbon on it, and Q(2), the pair being the whole molecule in no field, is
#   the plain ethane's Mulliken charges (1e-6); on 4 processes in two groups the n-body charges and
#   the charge-transfer summary are those of one process;
# - propane (6-31G, angstrom) cut at both C-C bonds into three fragments, NBODY=3, RESDIM=0, RITRIM
#   0,0,0,0: the middle carbon is the attached atom of both bonds, so the two pairs holding it print
#   "Warning: CT algorithm confused." and transfer 0, the pair 3,1 its transfer from the populations;
#   Q(1) and Q(2) from the populations, and Q(3), the trimer being the whole molecule, the plain
#   propane's Mulliken charges (1e-6);
# - three waters (STO-3G, bohr), NBODY=3, RESDIM=0, RITRIM 0,0,0,0, layers 1,2,2: in one method
#   (RHF/STO-3G in both layers) the n-body charges and the pairs' transfers of the one-layer run
#   (1e-6); with layer 2 in 6-31G each pair is measured against its monomers of its own layer (Q(1),
#   Q(2) and Q(I->J) from the populations), and Q(3) - Q(2) is the one-layer STO-3G run's (2e-6,
#   the trimer's term is measured in its layer 1 with every pair of it computed there, as its
#   energy is; its pair 3,2 of layer 2 taken off instead would make Q(3) the plain STO-3G
#   trimer's Mulliken charges); the same on 4 processes in two groups (1e-6).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch fmochg
fail=0

hyb=" \$FMOHYB
 C631 9 5
 1 0  -0.069673   0.187252  -0.000000  -0.000000
       0.378348   0.191016  -0.000000  -0.000000   0.192055
 0 1   1.005848   0.003937   0.000000  -0.000000
      -0.000000  -0.038595   0.000000  -0.000000  -0.000000
 0 1  -0.069673   0.187252  -0.178355   0.308919
      -0.126116   0.191016  -0.090536   0.156812  -0.064018
 0 1  -0.069673   0.187252   0.356709   0.000000
      -0.126116   0.191016   0.181071   0.000000  -0.064018
 0 1  -0.069673   0.187252  -0.178355  -0.308919
      -0.126116   0.191016  -0.090536  -0.156812  -0.064018
 \$END"
ethane="C 6 0.000000 0.000000 0.000000
H 1 0.000000 1.026720 0.363000
H 1 0.889165 -0.513360 0.363000
H 1 -0.889165 -0.513360 0.363000
C 6 0.000000 0.000000 -1.540000
H 1 0.000000 -1.026720 -1.903000
H 1 -0.889165 0.513360 -1.903000
H 1 0.889165 0.513360 -1.903000"
propane="C 6 0.883346 0.883346 0.883346
H 1 0.522888 1.911311 0.845151
H 1 1.911311 0.845151 0.522888
H 1 0.845151 0.522888 1.911311
C 6 0.000000 0.000000 0.000000
H 1 -0.629312 0.629312 -0.629312
H 1 -0.629312 -0.629312 0.629312
C 6 0.883346 -0.883346 -0.883346
H 1 1.663345 -0.274922 -1.341082
H 1 0.274922 -1.341082 -1.663345
H 1 1.341082 -1.663345 -0.274922"
waters="O 8 0.0 0.0 0.0
H 1 1.430 1.107 0.0
H 1 -1.430 1.107 0.0
O 8 0.0 -5.45 0.3
H 1 0.0 -3.62 0.15
H 1 0.0 -5.95 2.05
O 8 5.2 -2.6 -0.4
H 1 3.85 -3.85 -0.2
H 1 5.9 -2.7 -2.1"

# fmo NAME CONTRL-WORDS BASIS PRP-WORDS FMO-WORDS INDAT ATOMS [EXTRA-GROUPS] [LIBRARY]
fmo() {
  {
    echo " \$CONTRL RUNTYP=ENERGY NPRINT=-5 $2 \$END"
    echo " \$SCF CONV=1.0E-09 \$END"
    echo " \$BASIS $3 \$END"
    echo " \$FMOPRP NPRINT=8 $4 \$END"
    echo " \$FMO    NFRAG=$(tr ',' '\n' <<<"$6" | sort -u | wc -l) INDAT(1)=$6"
    echo "   $5 \$END"
    [ -n "${8:-}" ] && printf '%b\n' "$8"
    echo " \$FMOXYZ"; echo "$7"; echo " \$END"
    echo " \$DATA"; echo "$1"; echo "C1"; printf '%b' "${9:-H 1\nC 6\nO 8\n}"; echo " \$END"
  } >"$1.inp"
}
plain() {  # plain NAME CONTRL-WORDS BASIS ATOMS
  { echo " \$CONTRL RUNTYP=ENERGY $2 \$END"; echo " \$SCF CONV=1.0E-09 \$END"; echo " \$BASIS $3 \$END"
    echo " \$DATA"; echo "$1"; echo "C1"; echo "$4"; echo " \$END"; } >"$1.inp"
}
run() {  # run NAME [NPROC]
  "$root/korvid-run" "$1.inp" "${2:-1}" >"$1.out" 2>"$1.err" ||
    { echo "FAIL: $1 ended with status $?"; tail -20 "$1.out"; fail=1; }
}
# charges NAME: the n-body charge table's rows
charges() { awk '/atomic charges Q\(n\)/ {on = 1; next} on && /^ +[0-9]+ +[0-9]+ +[0-9.]+ / {print} on && NF == 0 && n++ > 1 {on = 0}' "$1.out"; }
# nq NAME ATOM N: Q(N) of the atom
nq() { charges "$1" | awk -v a="$2" -v n="$3" '$1 == a {print $(3 + n); exit}'; }
mull() { awk -v a="$2" '/TOTAL MULLIKEN AND LOWDIN/ {on = 1; next} on && $1 == a {print $4; exit}' "$1.out"; }
same() {
  if ! awk -v a="${2:-nan}" -v b="${3:-nan}" -v t="$4" '
      function num(x) { return x ~ /^[ \t]*[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?[ \t]*$/ }
      BEGIN { if (!num(a) || !num(b) || !num(t)) exit 1; d = a - b; if (d < 0) d = -d; exit !(d <= t + 0) }'; then
    echo "FAIL: $1: $2 against $3 (tolerance $4)"; fail=1
  fi
}
from_pops() {  # from_pops NAME INDAT BONDS SCHEME
  python3 "$root/tests/decks/fmo_charges.py" "$1.out" "$2" "$3" "$4" || { echo "FAIL: $1: charges against its populations"; fail=1; }
}
# rows_alike NAME REF TOL: the n-body charge tables agree value by value
rows_alike() {
  python3 - "$1" "$2" "$3" <<'PY' || { echo "FAIL: $1: n-body charges against $2"; fail=1; }
import re, sys
def rows(n):
    t = open(n + ".out").read()
    m = re.search(r"atomic charges Q\(n\)\n\n.*\n((?: +\d+ +\d+ +[\d.]+ .*\n)+)", t)
    return [list(map(float, r.split()[3:])) for r in m.group(1).strip("\n").split("\n")] if m else []
a, b = rows(sys.argv[1]), rows(sys.argv[2])
sys.exit(0 if a and len(a) == len(b) and all(len(x) == len(y) and max(abs(u - v) for u, v in zip(x, y)) <= float(sys.argv[3])
                                          for x, y in zip(a, b)) else 1)
PY
}
transfer() { awk '/Charge transfer for each fragment:/ {on = 1} on && /^ +[0-9]+ +-?[0-9]+ +-?[0-9.]+ =/' "$1.out"; }

sto="GBASIS=STO NGAUSS=3" n31="GBASIS=N31 NGAUSS=6"
for s in 0 1 2 3 4; do
  fmo cut_s$s "" "$n31" "IMECT=$s" "RESDIM=0" "1,1,1,1,2,2,2,2" "$ethane" "$hyb\n \$FMOBND\n -1 5 C631 C631\n \$END"
done
sed 's/^ \$SCF/ $GPXJ NGROUP=2 $END\n $SCF/' cut_s4.inp >cut_groups.inp
plain ethane "" "$n31" "$ethane"
fmo cut3 "" "$n31" "" "NBODY=3 RESDIM=0 RITRIM(1)=0,0,0,0" "1,1,1,1,2,2,2,3,3,3,3" "$propane" \
  "$hyb\n \$FMOBND\n -1 5 C631 C631\n -8 5 C631 C631\n \$END"
plain propane "" "$n31" "$propane"
w3="NBODY=3 RESDIM=0 RITRIM(1)=0,0,0,0"
fmo tri "UNITS=BOHR" "$sto" "" "$w3" "1,1,1,2,2,2,3,3,3" "$waters"
fmo tri_lay "UNITS=BOHR" "$sto" "" "$w3 NLAYER=2 LAYER(1)=1,2,2" "1,1,1,2,2,2,3,3,3" "$waters" "" \
  "H 1\nO 8\nH-2 1\nO-2 8\n"
fmo tri_bases "UNITS=BOHR" "$sto" "" "$w3 NLAYER=2 LAYER(1)=1,2,2" "1,1,1,2,2,2,3,3,3" "$waters" "" \
  "H 1\n STO 3\n\nO 8\n STO 3\n\nH-2 1\n N31 6\n\nO-2 8\n N31 6\n\n"
sed -i '/^ \$BASIS/d' tri_bases.inp
sed 's/^ \$SCF/ $GPXJ NGROUP=2 $END\n $SCF/' tri_bases.inp >tri_bases_groups.inp
plain trimer "UNITS=BOHR" "$sto" "$waters"
runs cut_s0 cut_s1 cut_s2 cut_s3 cut_s4 ethane cut3 propane tri tri_lay tri_bases trimer
run cut_groups 4
run tri_bases_groups 4

# The cut ethane.
for s in 0 1 2 3 4; do from_pops cut_s$s 1,1,1,1,2,2,2,2 1-5 $s; done
for a in 1 2 3 4 5 6 7 8; do same "cut Q(2) of atom $a" "$(nq cut_s4 $a 2)" "$(mull ethane $a)" 1e-6; done
rows_alike cut_groups cut_s4 1e-6
[ -n "$(transfer cut_s4)" ] && [ "$(transfer cut_groups)" = "$(transfer cut_s4)" ] ||
  { echo "FAIL: cut_groups: charge-transfer summary [$(transfer cut_groups)], one process [$(transfer cut_s4)]"; fail=1; }
# The schemes differ (the check would see nothing with one rule for all).
q0=$(transfer cut_s0 | awk '$1 == 1 {print $3}') q4=$(transfer cut_s4 | awk '$1 == 1 {print $3}')
awk -v a="${q0:-0}" -v b="${q4:-0}" 'BEGIN {d = a - b; exit !(d > 0.01 || d < -0.01)}' ||
  { echo "FAIL: IMECT=0 and 4 move the same charge ($q0, $q4)"; fail=1; }
# Propane at three bodies.
from_pops cut3 1,1,1,1,2,2,2,3,3,3,3 1-5,8-5 4
[ "$(grep -c "Warning: CT algorithm confused." cut3.out)" = 2 ] ||
  { echo "FAIL: cut3 does not warn about its two pairs with the middle carbon"; fail=1; }
for a in $(seq 1 11); do same "cut3 Q(3) of atom $a" "$(nq cut3 $a 3)" "$(mull propane $a)" 1e-6; done
# The waters in two layers.
rows_alike tri_lay tri 1e-6
from_pops tri_bases 1,1,1,2,2,2,3,3,3 - 4
d32() { awk -v a="$(nq "$1" "$2" 3)" -v b="$(nq "$1" "$2" 2)" 'BEGIN {if (a == "" || b == "") print "nan"; else printf "%.7f\n", a - b}'; }
for a in $(seq 1 9); do same "tri_bases Q(3) - Q(2) of atom $a" "$(d32 tri_bases $a)" "$(d32 tri $a)" 2e-6; done
# (with the pair of layer 2 in the trimer of layer 1 Q(3) would be the plain trimer's charges)
awk -v a="$(nq tri_bases 5 3)" -v b="$(mull trimer 5)" 'BEGIN {d = a - b; exit !(a != "" && (d > 1e-3 || d < -1e-3))}' ||
  { echo "FAIL: tri_bases Q(3) of atom 5 is the plain STO-3G trimer's"; fail=1; }
rows_alike tri_bases_groups tri_bases 1e-6
# In 6-31G layer 2 differs from layer 1 (the check would see nothing otherwise).
awk -v a="$(nq tri_bases 5 2)" -v b="$(nq tri 5 2)" 'BEGIN {d = a - b; exit !(d > 1e-3 || d < -1e-3)}' ||
  { echo "FAIL: tri_bases Q(2) of atom 5 is the one-basis run's"; fail=1; }
exit $fail
