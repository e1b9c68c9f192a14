#!/usr/bin/env bash
# fmo_grad_layers3.sh ROOT BUILD: FMO3 gradients of two layers (NBODY=3, RESDIM=0, RITRIM 0,0,0,0,
# bohr, $SCF CONV=1.0E-09, $FMOPRP CONV=1.0E-08). Each trimer is computed in the lowest layer of its
# three fragments and its increment takes the monomers and pairs of that layer, a pair of two
# fragments above it being computed there for the trimers only; the gradient follows the energy.
# Against korvid's own runs (no packaged program runs FMO):
# - four waters, layers 1,2,1,2, RHF/6-31G in both: G(2) and G(3) are those of the one-layer run
#   (1e-8; found 0 at the printed digits): the counts of pairs and trimers across the layers;
# - three waters in layer 2 (RHF/6-31G) and a neon atom 37 bohr away in layer 1 (RHF/STO-3G, the
#   waters' layer-1 monomers and pairs in STO-3G too): the trimers with neon add nothing, so G(3)
#   is the RHF/6-31G gradient of the water trimer as a plain deck and zero on neon (5e-7; found
#   4e-9); taking the layer-2 pairs or monomers where the layer-1 trimers need their layer-1 ones
#   puts G(3) 0.17 off; the same on 4 processes in two groups (1e-8);
# - the same with the waters in a B3LYP layer 2 ($DFT NRAD=32 NLEB=110): G(3) is that of the
#   one-layer FMO3-B3LYP run (3e-8; found 9e-9), and the projected B3LYP gradient of the water
#   trimer (neon at rest; mass weighted, masses H 1.007825, O 15.99491, Ne 19.99244) within 2e-6
#   (found 1.3e-6, as the one-layer run: the grids of the n-mers);
# - four waters, layers 1,2,2,2, RHF/STO-3G below RHF/6-31G (three trimers in layer 1, one in
#   layer 2, pairs 3-2, 4-2 and 4-3 computed in both): central differences (0.001 bohr) of E(3) on
#   three coordinates within 4e-3 (found 2.0e-4, 2.8e-3, 2.1e-4; the monomers' response to the
#   embedding, which the method leaves out, is large between these layers: G(2) against the
#   differences of E(2) is 4.9e-4, 1.9e-3, 2.6e-4 off there); with the wrong-layer pairs above
#   G(3) is 6.5e-2 and 4.7e-2 off on the two coordinates of layer 2 (0.14 at most); 2 processes
#   give the one-process G(3) (1e-8);
# - the two-layer FMO3-RHF/FMO2-MP2 mode (IXESP=64, NBODY(1)=3,2), four waters in 6-31G: layer 1
#   computes every n-mer with RHF, layer 2 its fragments and their pairs with MP2; G(2) is the
#   gradient of the two-layer FMO2 run (layers 1,2,2,2) or, with every water in layer 2, of the
#   one-layer FMO2-MP2 run (1e-8; found 0 and 2e-9), and G(3) that plus the three-body terms
#   G(3) - G(2) of the one-layer FMO3-RHF run (1e-8; found 1e-9 and 3e-9), as the energies are;
#   4 processes in two groups give the one-process G(3) (2e-7, the MP2 gradient's own spread on
#   several processes; found 8e-8). By hand, central differences of Ecorr(3) (layers 1,2,2,2):
#   5.3e-4, 1.8e-3, 4.7e-4 off on the three coordinates below, which is the sum of the two-layer
#   FMO2 run's error and the FMO3-RHF three-body terms' (the monomers' response left out);
# - the gradient restart of that run (IREST=1024, its FMO file left in layer 2) from the trimers
#   (IREST=1033, 9 plus 1024, with the punched $FMOENM, $FMOEND and $FMOENT in one group each)
#   computes no SCF and prints the same G(3) (1e-9; found 0) and E(3); without the per-layer
#   trimer counts and trimer-only pairs in the restart record G(3) is 0.17 off; the same on 4
#   processes in two groups (the uninterrupted run in groups gives the one-process G(3), 1e-8,
#   and so does its restart); restarts of layer 2 from its pairs (IREST=1028, 1 process and 4 in
#   two groups) and before them (IREST=1027, its pairs computed again), which compute its trimer
#   4,3,2 again and take the trimers of layer 1 from $FMOENT and their gradient sum from the
#   record, print the same E(3) and G(3) (1e-8; found 2e-9, the trimer converged again;
#   with the trimers of layer 1 dropped from the sum G(3) is 0.17 off); a correlated layer stops
#   with the input, as every correlated three-body gradient: fmo_layers_trimers.sh.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
. "$root/tests/decks/lib/rows.sh"
deck_scratch fmogradlay3
fail=0

wa="O 8 0.0 0.0 0.0
H 1 1.430 1.107 0.0
H 1 -1.430 1.107 0.0"
wb="O 8 0.0 -5.45 0.3
H 1 0.0 -3.62 0.15
H 1 0.0 -5.95 2.05"
wc="O 8 5.2 -2.6 -0.4
H 1 3.85 -3.85 -0.2
H 1 5.9 -2.7 -2.1"
wd="O 8 -4.9 -2.2 1.1
H 1 -3.3 -3.1 0.8
H 1 -5.2 -1.9 2.9"
neon="NE 10 0.0 0.0 37.0"
# fmo NAME CONTRL-WORDS FMO-WORDS LIBRARY ATOMS...: one molecule a fragment; LIBRARY the $DATA atoms
# ("631" the waters in 6-31G in every layer, neon in STO-3G; "sto/631" H, O, NE in STO-3G and
# H-2, O-2, the atoms of layer 2, in 6-31G).
fmo() {
  local name=$1 contrl=$2 words=$3 lib=$4; shift 4
  local indat="" f=0 a
  for a in "$@"; do
    f=$((f + 1))
    indat+=$(awk -v f=$f 'NF {printf "%s,", f}' <<<"$a")
  done
  {
    echo " \$CONTRL RUNTYP=GRADIENT UNITS=BOHR $contrl \$END"
    case $contrl in *DFTTYP*) echo " \$DFT NRAD=32 NLEB=110 \$END" ;; esac
    echo " \$SCF CONV=1.0E-09 \$END"
    echo " \$FMOPRP CONV=1.0E-08 \$END"
    echo " \$FMO    NFRAG=$# NBODY${nbody:-=3} RESDIM=0 RITRIM(1)=0,0,0,0"
    echo "   INDAT(1)=${indat%,}"
    echo "   $words \$END"
    echo " \$FMOXYZ"; printf '%s\n' "$@"; echo " \$END"
    echo " \$DATA"; echo "$name"; echo "C1"
    if [ "$lib" = 631 ]; then
      printf 'H 1\n N31 6\n\nO 8\n N31 6\n\nNE 10\n STO 3\n\n'
      case $words in *NLAYER=2*) printf 'H-2 1\n N31 6\n\nO-2 8\n N31 6\n\n' ;; esac
    else
      printf 'H 1\n STO 3\n\nO 8\n STO 3\n\nNE 10\n STO 3\n\nH-2 1\n N31 6\n\nO-2 8\n N31 6\n\n'
    fi
    echo " \$END"
  } >"$name.inp"
}
plain() {  # plain NAME CONTRL-WORDS ATOMS...
  local name=$1 contrl=$2; shift 2
  {
    echo " \$CONTRL RUNTYP=GRADIENT UNITS=BOHR $contrl \$END"
    case $contrl in *DFTTYP*) echo " \$DFT NRAD=32 NLEB=110 \$END" ;; esac
    echo " \$SCF CONV=1.0E-09 \$END"
    echo " \$BASIS GBASIS=N31 NGAUSS=6 \$END"
    echo " \$DATA"; echo "$name"; echo "C1"; printf '%s\n' "$@"; echo " \$END"
  } >"$name.inp"
}
run() {  # run NAME NPROC [may_stop]
  "$root/korvid-run" "$1.inp" "$2" >"$1.out" 2>"$1.err"
  local rc=$?
  if [ $rc -ne 0 ] && [ "${3:-}" != may_stop ]; then echo "FAIL: $1 ended with status $rc"; tail -20 "$1.out"; fail=1; fi
}
rows() { awk -v n="$2" 'index($0, "no BSSE: G(" n ")") {on=1; next} on && /^ +[0-9]+ +[0-9]+ +[0-9.]+ / {print $4, $5, $6} on && /MAXIMUM GRADIENT/ {on=0}' "$1.out"; }
plain_rows() { awk '/GRADIENT OF THE ENERGY/ {on=1; next} on && /^ +[0-9]+ [A-Z]/ {print $3, $4, $5} on && /MAXIMUM GRADIENT/ {on=0}' "$1.out"; }
stops() { grep -qF -- "$2" "$1.out" || { echo "FAIL: $1 does not stop with [$2]"; tail -5 "$1.out"; fail=1; }; }
num='^[-+]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][-+]?[0-9]+)?$'

fmo one4 "" "" 631 "$wa" "$wb" "$wc" "$wd"
fmo same4 "" "NLAYER=2 LAYER(1)=1,2,1,2" 631 "$wa" "$wb" "$wc" "$wd"
fmo far "" "NLAYER=2 LAYER(1)=2,2,2,1" sto/631 "$wa" "$wb" "$wc" "$neon"
sed 's/^ \$SCF/ $GPXJ NGROUP=2 $END\n $SCF/' far.inp >far_groups.inp
plain trimer "" "$wa" "$wb" "$wc"
fmo far_ks "DFTTYP=B3LYP" "NLAYER=2 LAYER(1)=2,2,2,1 DFTTYP(1)=NONE,B3LYP" sto/631 "$wa" "$wb" "$wc" "$neon"
fmo one_ks "DFTTYP=B3LYP" "" 631 "$wa" "$wb" "$wc" "$neon"
plain trimer_ks "DFTTYP=B3LYP" "$wa" "$wb" "$wc"
fmo mixed "" "NLAYER=2 LAYER(1)=1,2,2,2" sto/631 "$wa" "$wb" "$wc" "$wd"
cp mixed.inp mixed_np2.inp
sed -i 's/^ \$FMOPRP CONV=1.0E-08/ $FMOPRP CONV=1.0E-08 IREST=1024/' mixed.inp
sed 's/^ \$SCF/ $GPXJ NGROUP=2 $END\n $SCF/' mixed.inp >mixed_groups.inp
# The two-layer FMO3-RHF/FMO2-MP2 mode, and the runs its sums are made of.
nbody="=2" fmo one_mp2 "MPLEVL=2" "" 631 "$wa" "$wb" "$wc" "$wd"
nbody="=2" fmo two_mp2 "" "NLAYER=2 LAYER(1)=1,2,2,2 MPLEVL(1)=0,2" 631 "$wa" "$wb" "$wc" "$wd"
nbody="(1)=3,2" fmo x64_all "" "IXESP=64 NLAYER=2 LAYER(1)=2,2,2,2 MPLEVL(1)=0,2" 631 "$wa" "$wb" "$wc" "$wd"
nbody="(1)=3,2" fmo x64 "" "IXESP=64 NLAYER=2 LAYER(1)=1,2,2,2 MPLEVL(1)=0,2" 631 "$wa" "$wb" "$wc" "$wd"
sed 's/^ \$SCF/ $GPXJ NGROUP=2 $END\n $SCF/' x64.inp >x64_groups.inp
for d in one4 same4 far trimer far_ks one_ks trimer_ks; do deck_bg run $d 1; done
deck_wait
for d in one_mp2 two_mp2 x64_all x64; do deck_bg run $d 1; done
deck_wait
run x64_groups 4
mkdir -p keep
KORVID_SCRATCH=$PWD/keep run mixed 1
run mixed_np2 2
run far_groups 4
KORVID_SCRATCH=$PWD/keep run mixed_groups 4
# The gradient restart: every line of the punch files' energy groups in one $FMOENM, one $FMOEND
# and one $FMOENT (each group master punches the n-mers its group ran).
punched() {
  python3 - "$@" <<'PY'
import os, re, sys
groups = {" $FMOENM": [], " $FMOEND": [], " $FMOENT": []}
for name in filter(os.path.exists, sys.argv[1:]):
    grp, vec = None, False
    for l in open(name):
        l = l.rstrip("\n")
        if l.startswith(" $VEC"):
            vec = True
        elif vec:
            vec = not l.startswith(" $END")
        elif l[:8] in groups:
            grp = l[:8]
        elif grp and l.startswith(" $END"):
            grp = None
        elif grp and re.match(r"^ +\d+ +\d+ ", l):
            groups[grp].append(l)
for g, lines in groups.items():
    print(g)
    print("\n".join(lines))
    print(" $END")
PY
}
resume() {  # resume FROM NAME NPROC IREST [may_stop]
  for f in keep/"$1".F*; do cp "$f" "keep/$2.${f#keep/$1.}"; done
  { sed "s/IREST=1024/IREST=$4/" "$1.inp"; punched "$1".dat "$1".dat.0*; } >"$2.inp"
  KORVID_SCRATCH=$PWD/keep run "$2" "$3" ${5:-}
}
resume mixed rst_t 1 1033
resume mixed_groups rst_tg 4 1033
resume mixed rst_p 1 1028
resume mixed rst_q 1 1027
resume mixed_groups rst_pg 4 1028

for n in 2 3; do
  rows one4 $n >one4_$n.g; rows same4 $n >same4_$n.g
  compare "layers 1,2,1,2 with one method: G($n) against one layer" 1e-8 same4_$n.g one4_$n.g
done
rows far 3 >far.g; { plain_rows trimer; echo "0 0 0"; } >trimer.g
compare "waters in layer 2, far neon in layer 1: G(3) against the water trimer" 5e-7 far.g trimer.g
rows far_groups 3 >far_groups.g
compare "waters in layer 2, far neon in layer 1: G(3) on 4 processes in two groups" 1e-8 far_groups.g far.g
rows far_ks 3 >far_ks.g; rows one_ks 3 >one_ks.g
compare "waters in a B3LYP layer 2, far neon: G(3) against the one-layer B3LYP run" 3e-8 far_ks.g one_ks.g
# The FMO-DFT gradient has the rigid translations and rotations of the whole system projected out
# (mass weighted): the plain one, with neon at rest, is projected the same way.
printf '%s\n' "$wa" "$wb" "$wc" "$neon" >trimer_ks.xyz
{ plain_rows trimer_ks; echo "0 0 0"; } >trimer_ks.raw
python3 "$root/tests/decks/lib/rigid_projection.py" trimer_ks.xyz trimer_ks.raw >trimer_ks.g
compare "waters in a B3LYP layer 2, far neon: G(3) against the projected B3LYP gradient of the trimer" 2e-6 \
  far_ks.g trimer_ks.g
grep -q "DFT gradient projection took" far_ks.out || { echo "FAIL: far_ks was not projected"; fail=1; }
rows mixed 3 >mixed.g; rows mixed_np2 3 >mixed_np2.g
compare "STO-3G below 6-31G: G(3) on 2 processes" 1e-8 mixed_np2.g mixed.g
for d in mixed_groups rst_t rst_tg; do rows $d 3 >$d.g; done
compare "STO-3G below 6-31G: G(3) on 4 processes in two groups" 1e-8 mixed_groups.g mixed.g
compare "gradient restart from the trimers of layer 2: G(3)" 1e-9 rst_t.g mixed.g
compare "gradient restart from the trimers of layer 2 in two groups: G(3)" 1e-8 rst_tg.g mixed.g
euncorr3() { awk 'index($0, "Euncorr(3)=") {sub(/.*=/, ""); e=$1} END {print e}' "$1.out"; }
for d in rst_t rst_tg; do
  grep -q "Gradient restart is successful!" $d.out || { echo "FAIL: $d did not read the gradient restart"; fail=1; }
  grep -q "Running RHF" $d.out && { echo "FAIL: $d ran an SCF"; fail=1; }
  [ -n "$(euncorr3 $d)" ] && [ "$(euncorr3 $d)" = "$(euncorr3 mixed)" ] ||
    { echo "FAIL: $d: E(3) $(euncorr3 $d), the uninterrupted run's $(euncorr3 mixed)"; fail=1; }
done
for g in same4_3 far mixed far_ks; do balanced "$g" $g.g; done
# The two-layer mode: its E(2) is the two-layer FMO2 total and its E(3) that plus the three-body
# terms of the one-layer FMO3-RHF run, and so are the gradients.
paste_sum() {  # paste_sum A B C: A + B - C, row by row
  paste "$1" "$2" "$3" | awk 'NF == 9 {printf "%.9f %.9f %.9f\n", $1 + $4 - $7, $2 + $5 - $8, $3 + $6 - $9}'
}
for d in one_mp2 two_mp2 x64_all x64 x64_groups; do for n in 2 3; do rows $d $n >${d}_$n.g; done; done
compare "IXESP=64, every water in layer 2: G(2) against the one-layer FMO2-MP2 run" 1e-8 x64_all_2.g one_mp2_2.g
paste_sum one_mp2_2.g one4_3.g one4_2.g >x64_all_ref.g
compare "IXESP=64, every water in layer 2: G(3) against FMO2-MP2 plus the FMO3-RHF three-body terms" 1e-8 \
  x64_all_3.g x64_all_ref.g
compare "IXESP=64, layers 1,2,2,2: G(2) against the two-layer FMO2 run" 1e-8 x64_2.g two_mp2_2.g
paste_sum two_mp2_2.g one4_3.g one4_2.g >x64_ref.g
compare "IXESP=64, layers 1,2,2,2: G(3) against the two-layer FMO2 run plus the FMO3-RHF three-body terms" 1e-8 \
  x64_3.g x64_ref.g
compare "IXESP=64: G(3) on 4 processes in two groups" 2e-7 x64_groups_3.g x64_3.g
balanced x64_3 x64_3.g
# Central differences of E(3): an atom of layer 1 and two of layer 2.
for c in "1 2" "5 2" "7 1"; do
  set -- $c
  for s in p m; do
    d=$([ $s = p ] && echo 0.001 || echo -0.001)
    awk -v a="$1" -v k="$2" -v d="$d" '
      /^ \$FMOXYZ/ {print; on=1; n=0; next}
      on && /^ \$END/ {on=0}
      on {n++; if (n == a) {$(k + 2) = sprintf("%.6f", $(k + 2) + d)}}
      {sub(/RUNTYP=GRADIENT/, "RUNTYP=ENERGY"); sub(/ IREST=1024/, ""); print}' mixed.inp >fd_$s.inp
    deck_bg run fd_$s 1
  done
  deck_wait
  ep=$(awk 'index($0, "Euncorr(3)=") {sub(/.*=/, ""); e=$1} END {print e}' fd_p.out)
  em=$(awk 'index($0, "Euncorr(3)=") {sub(/.*=/, ""); e=$1} END {print e}' fd_m.out)
  ga=$(awk -v a="$1" -v k="$2" 'NR == a {print $k}' mixed.g)
  if ! awk -v ep="${ep:-nan}" -v em="${em:-nan}" -v g="${ga:-nan}" -v num="$num" 'BEGIN {
      if (ep !~ num || em !~ num || g !~ num) exit 1
      fd = (ep - em) / 0.002; d = g - fd; if (d < 0) d = -d
      if (d <= 4e-3) exit 0
      printf "difference %.7f, G(3) %.7f", fd, g; exit 1 }'
  then echo; echo "FAIL: mixed: atom $1 component $2 against central differences of E(3)"; fail=1; fi
done
# Layer 2 resumed from its pairs (IREST=1028) or before them (1027, its pairs computed again): its
# trimer 4,3,2 is computed again, those of layer 1 come from $FMOENT and their gradient from the
# restart file.
for d in rst_p rst_q rst_pg; do
  rows $d 3 >$d.g
  grep -q "Gradient restart is successful!" $d.out || { echo "FAIL: $d did not read the gradient restart"; fail=1; }
  grep -q "Running RHF" $d.out && { echo "FAIL: $d ran a monomer SCF"; fail=1; }
  [ "$(grep -c " kFrag=" $d.out)" -ge 1 ] && ! grep -qE "iFrag= +[0-9]+ jFrag= +[0-9]+ kFrag= +1 " $d.out ||
    { echo "FAIL: $d does not compute trimer 4,3,2 alone again"; fail=1; }
  [ -n "$(euncorr3 $d)" ] && [ "$(euncorr3 $d)" = "$(euncorr3 mixed)" ] ||
    { echo "FAIL: $d: E(3) $(euncorr3 $d), the uninterrupted run's $(euncorr3 mixed)"; fail=1; }
done
grep -q "RHF      dimer" rst_p.out && { echo "FAIL: rst_p computes a pair"; fail=1; }
grep -q "RHF      dimer    3    2" rst_q.out || { echo "FAIL: rst_q does not compute pair 3,2 of layer 2 again"; fail=1; }
compare "gradient restart of layer 2 from its pairs: G(3)" 1e-8 rst_p.g mixed.g
compare "gradient restart of layer 2 before its pairs: G(3)" 1e-8 rst_q.g mixed.g
compare "gradient restart of layer 2 from its pairs in two groups: G(3)" 1e-8 rst_pg.g mixed.g
exit $fail
