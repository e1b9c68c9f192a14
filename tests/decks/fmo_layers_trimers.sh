#!/usr/bin/env bash
# fmo_layers_trimers.sh ROOT BUILD: FMO3 in two layers (NBODY=3, bohr, 6-31G, RESDIM=0,
# RITRIM 0,0,0,0, $SCF CONV=1.0E-09, $FMOPRP CONV=1.0E-08) against korvid's own one-layer runs.
# Each trimer is computed in the lowest layer of its three fragments, and its increment is measured
# there: from that layer's monomers and from its three pairs of that layer, a pair of two
# fragments above it being computed in it as well (for the trimers only). Checked:
# - (H2O)8 in STO-3G with RESDIM=1.0 and RITRIM 1,1,1 (separated pairs, 16 of the 56 trimers),
#   the waters in layers 1 and 2 by turns, RHF in both: the one-layer totals (1e-8) from the same
#   trimers, layer 1 computing the three pairs of layer 2 that its trimers hold besides its own;
# - four waters, layers 1,2,2,2, RHF in both layers: the one-layer FMO3-RHF totals E(1..3) (1e-8),
#   and the three-body rows of trimers 3,2,1 and 4,3,2 marked as of layers 1 and 2 ("N1", "N2");
# - the same four waters, layer 1 RHF and layer 2 MP2 (same basis, so the layer-2 SCF energies are
#   layer 1's): Euncorr(3) is the one-layer FMO3-RHF E(3), and Ecorr(3) that plus the correlation
#   energy of the one trimer of layer 2, EFMOc - EFMOu of trimer 4,3,2 in the one-layer FMO3-MP2
#   run (2e-8): every n-mer of layer 1 enters at its RHF value, every n-mer of layer 2's three
#   fragments at its MP2 value; its trimer rows: 4,3,2 "C2", the others "N1";
#   the same run on 4 processes in two groups gives the same totals (1e-9);
# - three waters, layers 1,2,2, RHF/MP2: a trimer of layer 1 whose pair 3,2 is of layer 2; E(3)
#   is the RHF energy of the trimer plus the correlation energy of that pair, EFMOc - EFMOu of
#   pair 3,2 of the one-layer FMO2-MP2 run (2e-8), Euncorr(3) the RHF energy of the trimer (1e-8).
#   (Measuring the trimer from the pair of layer 2 would give the RHF trimer at both levels.)
# - the two-layer FMO3-RHF/FMO2-MP2 mode (IXESP=64, NBODY(1)=3,2, layer 1 RHF, layer 2 MP2): layer
#   1 computes every fragment, pair and trimer with RHF, layer 2 its own fragments and their pairs
#   with MP2; every fragment in layer 2: E(2) is the one-layer FMO2-MP2 total at both levels, E(3)
#   that plus the three-body terms of the one-layer FMO3-RHF run, E(3) - E(2) (1e-8); layers
#   1,2,2,2: E(2) is the two-layer FMO2 total (layer 1 RHF, layer 2 MP2), E(3) that plus the same
#   RHF terms (1e-8); the trimer rows are of type N in layer 1 ("N1"); the second on 4 processes
#   in two groups gives the same totals (1e-9);
# - three waters, layers 1,2,2, layer 1 B3LYP, layer 2 BLYP (NRAD=32 NLEB=50 in all four runs):
#   E(3), the summary's exchange-correlation energy and grid electron count are those of the
#   two-layer FMO2 run plus the three-body terms of the one-layer B3LYP runs (FMO3 less FMO2; 1e-8);
# - the three-body dipole of the RHF/RHF, RHF/MP2 (1 and 4 processes) and IXESP=64 runs of four
#   waters is that of the one-layer FMO3-RHF run (the moments are those of the SCF densities; 3e-7
#   debye, the printed digits);
# - three waters, layers 1,2,2, layer 1 STO-3G, layer 2 6-31G: E(3) - E(2) is the three-body term of
#   the one-layer STO-3G run (its E(3) - E(2), 1e-8): the trimer's pairs and monomers of layer 1,
#   in layer 1's basis, are those of that run;
# - counterpoise (NBSSE=1) at three bodies of several layers: three waters, layers 1,2,2, RHF/MP2,
#   the BSSE-corrected E(2) lines are those of the same two-layer FMO2 run (2e-9, the printed
#   digits; pair 3,2, computed in layer 1 for the trimer, takes its correction from layer 2) and
#   Ecorr(3) is that of the run without counterpoise plus the E(2) correction (1e-9), as in one
#   layer; the IXESP=64 mode with every fragment in layer 2: the corrected E(2) lines are those of
#   the one-layer FMO2-MP2 run (2e-9);
# - a gradient of a multilayer FMO3 run with an MP2 layer stops as every correlated three-body
#   gradient does (RCORSD); IREST=2 on the FMO file a multilayer FMO3-RHF run left in layer 2, with
#   its energy groups, gives its totals (1e-7, the monomers converged again) (more energy restarts:
#   fmo_layers_restart.sh; the gradients of RHF and Kohn-Sham layers: fmo_grad_layers3.sh).
# Measuring a trimer's increment from its pairs each of its own layer instead (a pair of layer 2 in
# a trimer of layer 1) puts E(3) of three waters, STO-3G under 6-31G, at the one-layer STO-3G E(3),
# some 2 hartree off (a 6-31G pair taken off an STO-3G trimer), and loses the MP2 correlation of
# pair 3,2 from the RHF/MP2 E(3): the checks marked "(the two forms)" tell them apart.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch fmolay3
fail=0

water_a="O 8 0.0 0.0 0.0
H 1 1.430 1.107 0.0
H 1 -1.430 1.107 0.0"
water_b="O 8 0.0 -5.45 0.3
H 1 0.0 -3.62 0.15
H 1 0.0 -5.95 2.05"
water_c="O 8 5.2 -2.6 -0.4
H 1 3.85 -3.85 -0.2
H 1 5.9 -2.7 -2.1"
water_d="O 8 -4.9 -2.2 1.1
H 1 -3.3 -3.1 0.8
H 1 -5.2 -1.9 2.9"

top() {  # top CONTRL-WORDS
  echo " \$CONTRL RUNTYP=ENERGY UNITS=BOHR NPRINT=-5 $1 \$END"
  echo " \$SCF CONV=1.0E-09 \$END"
  echo " \$BASIS GBASIS=N31 NGAUSS=6 \$END"
}
plain() {  # plain NAME CONTRL-WORDS ATOMS...
  local name=$1 contrl=$2; shift 2
  { top "$contrl"; echo " \$DATA"; echo "$name"; echo "C1"; printf '%s\n' "$@"; echo " \$END"; } >"$name.inp"
}
fmo() {  # fmo NAME CONTRL-WORDS FMO-WORDS ATOMS...: one water a fragment
  local name=$1 contrl=$2 words=$3; shift 3
  local indat
  indat=$(for f in $(seq 1 $#); do printf '%s,%s,%s,' "$f" "$f" "$f"; done)
  {
    top "$contrl"
    echo " \$FMOPRP CONV=1.0E-08 \$END"
    echo " \$FMO    NFRAG=$# NBODY${nbody:-=3} RESDIM=0 RITRIM(1)=0,0,0,0"
    echo "   INDAT(1)=${indat%,}"
    echo "   $words \$END"
    echo " \$FMOXYZ"; printf '%s\n' "$@"; echo " \$END"
    echo " \$DATA"; echo "$name"; echo "C1"; printf 'H 1\nO 8\n'
    case $words in *NLAYER=2*) printf 'H-2 1\nO-2 8\n' ;; esac
    echo " \$END"
  } >"$name.inp"
}
run() {  # run NAME [NPROC]
  "$root/korvid-run" "$1.inp" "${2:-1}" >"$1.out" 2>"$1.err" ||
    { echo "FAIL: $1 ended with status $?"; tail -20 "$1.out"; fail=1; }
}
# total NAME LABEL LEVEL: a total-energy line ("Ecorr  (3)=")
total() { grep -E "Total energy of the molecule: E$2 *\($3\)=" "$1.out" | tail -1 | sed 's/.*=//' | awk '{print $1}'; }
# nmer NAME KIND I J [K]: the EFMOc or EFMOu value printed for a pair or trimer
nmer() {
  local pat=" iFrag= *$3 jFrag= *$4"
  [ -n "${5:-}" ] && pat="$pat kFrag= *$5"
  grep -E "$pat $2=" "$1.out" | tail -1 | sed "s/.*$2= *//" | awk '{print $1}'
}
same() {
  # In awk: a python3 start costs a quarter of a CPU-second, and the checks are many. A value that
  # is not a decimal number (an empty one included) fails.
  if ! awk -v a="${2:-nan}" -v b="${3:-nan}" -v t="$4" '
      function num(x) { return x ~ /^[ \t]*[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?[ \t]*$/ }
      BEGIN { if (!num(a) || !num(b) || !num(t)) exit 1; d = a - b; if (d < 0) d = -d; exit !(d <= t + 0) }'; then
    echo "FAIL: $1: $2 against $3 (tolerance $4)"; fail=1
  fi
}
# sum X..., minus X Y: in awk as same is, all digits kept; nan where a value is not a number.
calc_awk='function num(x) { return x ~ /^[ \t]*[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?[ \t]*$/ }'
sum() {
  awk "$calc_awk"'
    BEGIN { s = 0; for (i = 1; i < ARGC; i++) { if (!num(ARGV[i])) { print "nan"; exit } s += ARGV[i] }
            printf "%.17g\n", s; exit }' "$@"
}
minus() {
  awk "$calc_awk"'
    BEGIN { if (ARGC < 3 || !num(ARGV[1]) || !num(ARGV[2])) { print "nan"; exit } printf "%.17g\n", ARGV[1] - ARGV[2]; exit }' "$@"
}
differs() {  # differs WHAT X [LIMIT]: |X| above LIMIT (1e-5)
  awk -v x="${2:-nan}" -v t="${3:-1e-5}" "$calc_awk"' BEGIN { exit !(num(x) && (x > t || x < -t)) }' ||
    { echo "FAIL: $1: the difference $2 is not above ${3:-1e-5}"; fail=1; }
}
row() {  # row NAME I J K: the type and layer of a three-body row
  awk -v i="$2" -v j="$3" -v k="$4" '/Three-body FMO properties/ {t = 1} t && $1 == i && $2 == j && $3 == k {print $4}' \
    "$1.out" | tail -1
}
want_row() {  # want_row NAME I J K DL
  [ "$(row "$1" "$2" "$3" "$4")" = "$5" ] ||
    { echo "FAIL: $1: trimer $2,$3,$4 is of [$(row "$1" "$2" "$3" "$4")], not $5"; fail=1; }
}

w4=("$water_a" "$water_b" "$water_c" "$water_d")
# (H2O)8 on a cube of edge 5.5 bohr (the waters of fmo_trimers.sh), one water a fragment.
atoms8="O 8 0.0000 0.0000 0.0000
H 1 1.4300 1.1070 0.0000
H 1 -1.4300 1.1070 0.0000
O 8 0.0000 0.0000 5.5000
H 1 0.0000 -1.1070 6.9300
H 1 0.0000 -1.1070 4.0700
O 8 0.0000 5.5000 0.0000
H 1 0.0000 4.3930 1.4300
H 1 0.0000 4.3930 -1.4300
O 8 0.0000 5.5000 5.5000
H 1 1.4300 6.6070 5.5000
H 1 -1.4300 6.6070 5.5000
O 8 5.5000 0.0000 0.0000
H 1 5.5000 -1.1070 1.4300
H 1 5.5000 -1.1070 -1.4300
O 8 5.5000 0.0000 5.5000
H 1 6.9300 1.1070 5.5000
H 1 4.0700 1.1070 5.5000
O 8 5.5000 5.5000 0.0000
H 1 6.9300 6.6070 0.0000
H 1 4.0700 6.6070 0.0000
O 8 5.5000 5.5000 5.5000
H 1 5.5000 4.3930 6.9300
H 1 5.5000 4.3930 4.0700"
w8=()
while read -r a && read -r b && read -r c; do w8+=("$a"$'\n'"$b"$'\n'"$c"); done <<<"$atoms8"
w3=("$water_a" "$water_b" "$water_c")
fmo one_rhf "" "" "${w4[@]}"
fmo one_mp2 "MPLEVL=2" "" "${w4[@]}"
fmo two_rhf "" "NLAYER=2 LAYER(1)=1,2,2,2" "${w4[@]}"
fmo two_mp2 "" "NLAYER=2 LAYER(1)=1,2,2,2 MPLEVL(1)=0,2" "${w4[@]}"
sed 's/^ \$SCF/ $GPXJ NGROUP=2 BALTYP=LOOP $END\n $SCF/' two_mp2.inp >two_mp2_groups.inp
plain trimer "" "${w3[@]}"
fmo tri_mp2 "MPLEVL=2" "" "${w3[@]}"
fmo tri_two "" "NLAYER=2 LAYER(1)=1,2,2 MPLEVL(1)=0,2" "${w3[@]}"
# The two-layer FMO3-RHF/FMO2-MP2 mode.
nbody="(1)=3,2" fmo x64_all "" "IXESP=64 NLAYER=2 LAYER(1)=2,2,2,2 MPLEVL(1)=0,2" "${w4[@]}"
nbody="(1)=3,2" fmo x64 "" "IXESP=64 NLAYER=2 LAYER(1)=1,2,2,2 MPLEVL(1)=0,2" "${w4[@]}"
sed 's/^ \$SCF/ $GPXJ NGROUP=2 BALTYP=LOOP $END\n $SCF/' x64.inp >x64_groups.inp
fmo oct "" "" "${w8[@]}"
fmo oct_two "" "NLAYER=2 LAYER(1)=1,2,1,2,1,2,1,2" "${w8[@]}"
# In STO-3G: the identity holds in any basis, and the pairs and trimers follow the distances.
sed -i 's/RESDIM=0 RITRIM(1)=0,0,0,0/RESDIM=1.0 RITRIM(1)=1.0,1.0,1.0/; s/GBASIS=N31 NGAUSS=6/GBASIS=STO NGAUSS=3/' oct.inp oct_two.inp
fmo tri_rhf2 "" "NLAYER=2 LAYER(1)=1,2,2" "${w3[@]}"
# Layer 1 STO-3G, layer 2 6-31G: the basis of each layer on its atom lines of $DATA.
bases() {  # bases NAME LAYER-1-BASIS [LAYER-2-BASIS]: tri_rhf2 in those bases (one layer without the second)
  {
    printf 'H 1\n %s\n\nO 8\n %s\n\n' "$2" "$2"
    [ -n "${3:-}" ] && printf 'H-2 1\n %s\n\nO-2 8\n %s\n\n' "$3" "$3"
  } >"$1.atoms"
  sed '/^ \$BASIS/d; /^H 1$/,/^O-2 8$/d' tri_rhf2.inp | sed "/^C1\$/r $1.atoms" >"$1.inp"
  [ -n "${3:-}" ] || sed -i 's/ NLAYER=2 LAYER(1)=1,2,2//' "$1.inp"
}
bases one_sto "STO 3"
# Kohn-Sham layers, B3LYP below and BLYP above, at two and three bodies, and B3LYP alone.
for n in 2 3; do
  nbody="=$n" fmo ks1_$n "DFTTYP=B3LYP" "" "${w3[@]}"
  nbody="=$n" fmo ks2_$n "DFTTYP=B3LYP" "NLAYER=2 LAYER(1)=1,2,2 DFTTYP(1)=B3LYP,BLYP" "${w3[@]}"
  sed -i 's/^ \$SCF/ $DFT NRAD=32 NLEB=50 $END\n $SCF/' ks1_$n.inp ks2_$n.inp
done
bases tri_bases "STO 3" "N31 6"
# Counterpoise at three bodies of several layers, and at two bodies for the corrections.
fmo cp3 "" "NLAYER=2 LAYER(1)=1,2,2 MPLEVL(1)=0,2 NBSSE=1" "${w3[@]}"
nbody="=2" fmo cp2 "" "NLAYER=2 LAYER(1)=1,2,2 MPLEVL(1)=0,2 NBSSE=1" "${w3[@]}"
nbody="(1)=3,2" fmo x64_cp "" "IXESP=64 NLAYER=2 LAYER(1)=2,2,2,2 MPLEVL(1)=0,2 NBSSE=1" "${w4[@]}"
nbody="=2" fmo mp2_cp "MPLEVL=2" "NBSSE=1" "${w4[@]}"
sed 's/RUNTYP=ENERGY/RUNTYP=GRADIENT/' tri_two.inp >stop_grad.inp
cp tri_rhf2.inp tri_keep.inp
for d in one_rhf one_mp2 two_rhf two_mp2 trimer tri_mp2 tri_two x64_all x64 one_sto tri_bases oct oct_two ks1_2 ks1_3 ks2_2 ks2_3 cp3 cp2 x64_cp mp2_cp; do deck_bg run $d; done
deck_wait
run two_mp2_groups 4
run x64_groups 4
# The correlated three-body gradient stops.
for d in stop_grad; do "$root/korvid-run" $d.inp 1 >$d.out 2>&1 & done
mkdir -p keep
KORVID_SCRATCH=$PWD/keep run tri_keep
wait
grep -qF "3-body gradient is not available with RCORSD.ne.0." stop_grad.out ||
  { echo "FAIL: stop_grad does not stop"; tail -5 stop_grad.out; fail=1; }
# IREST=2 on the FMO file the RHF/RHF run left in layer 2, with its energy groups: layer 2's
# monomers from the densities again, layer 1's n-mers from the groups.
for f in keep/tri_keep.F*; do cp "$f" "keep/lay2.${f#keep/tri_keep.}"; done
# (One group of each kind, with the n-mer lines of every layer's group; the orbital groups out.)
{ sed 's/^ \$FMOPRP CONV=1.0E-08/ $FMOPRP CONV=1.0E-08 IREST=2/' tri_keep.inp
  for g in FMOENM FMOEND FMOENT; do
    echo " \$$g"
    awk -v g=" \$$g" '/^ \$VEC/ {v = 1; next} v && /^ \$END/ {v = 0; next} v {next}
         $0 == g {on = 1; next} on && /^ \$END/ {on = 0; next} on && /^ +[0-9]+ +[0-9]+ / {print}' tri_keep.dat
    echo " \$END"
  done
} >lay2.inp
KORVID_SCRATCH=$PWD/keep run lay2
for n in 1 2 3; do same "lay2 E($n)" "$(total lay2 uncorr $n)" "$(total tri_keep uncorr $n)" 1e-7; done
grep -q "Monomer restart dens record is" lay2.out || { echo "FAIL: lay2 does not resume the monomer loop"; fail=1; }

for n in 1 2 3; do same "two_rhf E($n)" "$(total two_rhf uncorr $n)" "$(total one_rhf uncorr $n)" 1e-8; done
want_row two_rhf 3 2 1 N1
want_row two_rhf 4 3 2 N2
same "two_mp2 Euncorr(3)" "$(total two_mp2 uncorr 3)" "$(total one_rhf uncorr 3)" 1e-8
c432=$(minus "$(nmer one_mp2 EFMOc 4 3 2)" "$(nmer one_mp2 EFMOu 4 3 2)")
same "two_mp2 Ecorr(3)" "$(total two_mp2 corr 3)" "$(sum "$(total one_rhf uncorr 3)" "$c432")" 2e-8
# (the two forms: the trimers of layer 1 would take the MP2 pairs 3,2, 4,2 and 4,3 off)
differs "the correlation energy of pair 3,2 in one_mp2" "$(minus "$(nmer one_mp2 EFMOc 3 2)" "$(nmer one_mp2 EFMOu 3 2)")"
want_row two_mp2 4 3 2 C2
for t in "3 2 1" "4 2 1" "4 3 1"; do want_row two_mp2 $t N1; done
for n in 1 2 3; do
  for l in corr uncorr; do
    same "two_mp2_groups E$l($n)" "$(total two_mp2_groups $l $n)" "$(total two_mp2 $l $n)" 1e-9
  done
done
# x64: E(2) is the FMO2 total of its layers, E(3) that plus the FMO3-RHF three-body terms.
rhf3=$(minus "$(total one_rhf uncorr 3)" "$(total one_rhf uncorr 2)")
for x in x64_all:one_mp2 x64:two_mp2; do
  d=${x%%:*} ref=${x#*:}
  for l in corr uncorr; do
    same "$d E$l(2)" "$(total $d $l 2)" "$(total $ref $l 2)" 1e-8
    same "$d E$l(3)" "$(total $d $l 3)" "$(sum "$(total $ref $l 2)" "$rhf3")" 1e-8
  done
  want_row $d 4 3 2 N1
done
for n in 2 3; do
  for l in corr uncorr; do same "x64_groups E$l($n)" "$(total x64_groups $l $n)" "$(total x64 $l $n)" 1e-9; done
done
for n in 1 2 3; do same "oct_two E($n)" "$(total oct_two uncorr $n)" "$(total oct uncorr $n)" 1e-8; done
# Layer 1 computes three pairs of layer 2 for its trimers (the case would show nothing without).
[ "$(grep -c "RHF      dimer" oct_two.out)" = 13 ] && [ "$(grep -c "RHF      dimer" oct.out)" = 10 ] ||
  { echo "FAIL: oct_two runs $(grep -c "RHF      dimer" oct_two.out) pair SCFs, not the 10 of one layer and 3 for trimers"; fail=1; }
[ "$(grep -c " kFrag=" oct_two.out)" = "$(grep -c " kFrag=" oct.out)" ] ||
  { echo "FAIL: oct_two runs $(grep -c " kFrag=" oct_two.out) trimers, the one-layer run $(grep -c " kFrag=" oct.out)"; fail=1; }
# Kohn-Sham: the trimer's term of layer 1 is that of the one-layer B3LYP run, for the energy and for
# the exchange-correlation energy and electron count of the summary (each trimer with the monomers
# and pairs of its layer).
xc() { grep -F "$2" "$1.out" | tail -1 | awk '{print $NF}'; }
same "ks2_3 E(3)" "$(total ks2_3 uncorr 3)" \
  "$(sum "$(total ks2_2 uncorr 2)" "$(minus "$(total ks1_3 uncorr 3)" "$(total ks1_2 uncorr 2)")")" 1e-8
# (the two forms: from the BLYP pair 3,2 E(3) would be the one-layer B3LYP E(3), which E(2) of the
# two layers, and so E(3), is not)
differs "ks2_2 E(2) against the one-layer B3LYP E(2)" "$(minus "$(total ks2_2 uncorr 2)" "$(total ks1_2 uncorr 2)")"
for w in "DFT exchange+correlation energy=" "Total electron number          ="; do
  same "ks2_3 $w" "$(xc ks2_3 "$w")" "$(sum "$(xc ks2_2 "$w")" "$(minus "$(xc ks1_3 "$w")" "$(xc ks1_2 "$w")")")" 1e-8
done
# The three-body dipole: each trimer's moments less its pairs' plus its monomers', all of its layer
# (the SCF densities of both layers are the same here).
dip() { grep -F "Dipole moment D(xyz),DA(3)=" "$1.out" | tail -1 | sed 's/.*=//'; }
for d in two_rhf two_mp2 two_mp2_groups x64; do
  python3 -c "import sys; a, b = (list(map(float, x.split())) for x in sys.argv[1:3]); sys.exit(0 if len(a) == 4 and len(b) == 4 and max(abs(x - y) for x, y in zip(a, b)) <= 3e-7 else 1)" \
    "$(dip $d)" "$(dip one_rhf)" 2>/dev/null ||
    { echo "FAIL: $d: three-body dipole [$(dip $d)], one-layer FMO3-RHF [$(dip one_rhf)]"; fail=1; }
done
erhf=$(awk '/FINAL RHF ENERGY IS/ {print $5}' trimer.out | tail -1)
c32=$(minus "$(nmer tri_mp2 EFMOc 3 2)" "$(nmer tri_mp2 EFMOu 3 2)")
same "tri_two Euncorr(3)" "$(total tri_two uncorr 3)" "$erhf" 1e-8
same "tri_two Ecorr(3)" "$(total tri_two corr 3)" "$(sum "$erhf" "$c32")" 2e-8
# (the two forms: with the MP2 pair 3,2 taken off the RHF trimer Ecorr(3) would be the RHF energy)
differs "tri_two Ecorr(3) against the RHF energy of the trimer" "$(minus "$(total tri_two corr 3)" "$erhf")"
# Three fragments, layers 1,2,2: E(3) - E(2) is the trimer's term of layer 1, E_321 less the pairs
# and monomers of layer 1, which with these layers is that of the one-layer run of layer 1's basis.
same "tri_bases E(3)" "$(total tri_bases uncorr 3)" \
  "$(sum "$(total tri_bases uncorr 2)" "$(minus "$(total one_sto uncorr 3)" "$(total one_sto uncorr 2)")")" 1e-8
# (the two forms: from the 6-31G pair 3,2 E(3) would be the one-layer STO-3G E(3), 2 hartree off)
differs "tri_bases E(3) against the one-layer STO-3G E(3)" "$(minus "$(total tri_bases uncorr 3)" "$(total one_sto uncorr 3)")" 1
# bsse NAME LABEL: the E(2) total without and with the counterpoise correction
bsse() { grep -F -A1 "Total energy E$2(2) without BSSE" "$1.out" | tail -2 | sed 's/.*: *//' | awk '{print $1}'; }
for l in "corr  " "uncorr"; do
  for d in "cp3 cp2" "x64_cp mp2_cp"; do
    read -r x y <<<"$d"
    mapfile -t a < <(bsse "$x" "$l")
    mapfile -t b < <(bsse "$y" "$l")
    same "$x E$l(2) without BSSE" "${a[0]:-}" "${b[0]:-}" 2e-9
    same "$x E$l(2) with BSSE" "${a[1]:-}" "${b[1]:-}" 2e-9
  done
done
mapfile -t b < <(bsse cp2 "corr  ")
same "cp3 Ecorr(3)" "$(total cp3 corr 3)" "$(sum "$(total tri_two corr 3)" "$(minus "${b[1]:-}" "${b[0]:-}")")" 1e-9
exit $fail
