#!/usr/bin/env bash
# fmo_grad_layers.sh ROOT BUILD: two-layer FMO2 gradients (6-31G, bohr, $SCF CONV=1.0E-09,
# RESDIM=0 unless said; the library atoms H-2, O-2 give layer 2 the same basis). A fragment of layer 2 enters
# with its layer-2 monomer gradient, and every pair computed in layer 1 takes off the layer-1
# monomer gradients of its two fragments:
# - three waters, water 1 in layer 2 with the same method (RHF) as layer 1: G(1) and G(2) equal
#   those of the one-layer run (1e-8; found 2e-9);
# - water 1 in layer 2 (RHF), the third water 12 bohr from it (RESDIM=2.0: that pair is a
#   separated one, computed in layer 1): G(2) again equals the one-layer run's (1e-8);
# - two waters, both in layer 2 with MP2: G(2) equals the plain MP2 gradient of the dimer (1e-7;
#   found 2e-9);
# - three waters, water 1 in layer 2 with MP2, the pairs RHF: central differences (0.001 bohr) of
#   E(2) on six coordinates within 1e-3 (found up to 6e-4, the monomers' response the method
#   leaves out; the one-layer RHF run is as far, up to 8e-4). Without the layer-1 monomer
#   gradients of the pairs, G(2) is 6.6e-2 off the one-layer run and 4.7e-2 off the differences.
#   4 processes, and 4 processes in two groups, give the one-process G(2) (1e-8), and every G(2)
#   sums to zero (1e-8);
# - with MODGRD=2 (RESPAP=0, MODESP=0): water 1 in layer 2 with layer 1's method gives the
#   one-layer MODGRD=2 G(2) (1e-8; found 1e-9); every water in layer 2 with MP2/6-31G over an
#   RHF/STO-3G layer 1 gives the one-layer MP2/6-31G MODGRD=2 G(2) (1e-8; found 1e-9: the
#   embedding derivative of a layer-2 n-mer takes the other fragments' layer-2 densities in their
#   layer-2 basis; with layer 1's basis there G(2) is wrong); water 1
#   in layer 2 with MP2: the change MODGRD=2 makes to G(2) is the one-layer RHF run's change
#   (its pairs are all computed in layer 1) plus the change it makes to G(1) (the MP2 monomer's
#   term) (1e-8; found 0 at the printed digits), and 4 processes in two groups give the
#   one-process G(2) (1e-8). Against central differences that run is no closer than MODGRD=0
#   (up to 8.3e-4 and 6.0e-4 on the six coordinates above; the one-layer RHF run: 1.2e-4 and
#   7.9e-4): the monomer's energy change from layer 1 to layer 2 keeps its response to the
#   embedding, which neither form has;
# - the pair-potential mode (MODESP=4, MODGRD=2): waters 1 and 2 in layer 2 with layer 1's method,
#   and every water in an MP2/6-31G layer 2 over RHF/STO-3G, give the one-layer G(2) (1e-8;
#   found 1e-9 and 0): each pair takes its monomers' potentials of its own layer;
# - the restart of a later layer: waters 1 and 2 in a 6-31G layer 2 over an STO-3G layer 1 (pair
#   2-1 is computed in layer 2, the others in layer 1), a gradient run with IREST=1024 (so its FMO
#   file is left in layer 2), then IREST=1028 with every line of its punched $FMOENM and $FMOEND
#   in one group each: it runs no SCF, starts at layer 2 and prints the uninterrupted G(1), G(2)
#   (1e-9; found 0) and E(2); the same on 4 processes in two groups (each group master's punch
#   file holds the pairs its group ran) against the one-process run (1e-8); an energy run with
#   IREST=4 on that file prints the same E(2), also without the line of pair 2-1, which it then
#   computes in layer 2 in the field of water 3's layer-1 density (1e-8; found 0 at the printed
#   digits); layer 2 resumed before its pairs, its monomer sweeps from the file's densities
#   (IREST=1026) or its monomers from $FMOENM and every pair of it again (IREST=1027), layer 1's
#   pairs from $FMOEND and its sums from the gradient restart file, prints the uninterrupted
#   G(1), G(2) and E(2) (1e-8; found 2e-9, the resumed sweeps converging again), on 1 process and on 4 in two
#   groups, and energy runs with IREST 2 and 3 the same E(2) (without the restart layer's pair
#   sums cleared G(2) is off, without its monomer sums cleared at IREST=2 G(1) is), with no
#   moments (the monomers of layer 1 are not computed: the dipoles printed left water 3 out); a gradient run
#   with IREST=3 (no 1024) stops as it does at IREST=4; without the layer-2 line of monomer 2,
#   without the layer-1 pair 3-1, or with IRESTL=1, the restart stops with its reason;
# - RUNTYP=OPTIMIZE of two waters with water 1 in layer 2 (layer 1's method and basis), five
#   points (NSTEP=4): it passes its first point (it stopped at the second, its FMO file being left
#   in layer 2), and every point's E(2) is that of the one-layer optimisation (1e-8; found 1e-9;
#   the search of this pair is slow, so its end is not waited for).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
. "$root/tests/decks/lib/rows.sh"
deck_scratch fmogradlayers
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
fmo() {  # fmo NAME RUNTYP FMO-WORDS INDAT ATOMS...
  local name=$1 rt=$2 words=$3 indat=$4; shift 4
  local nf
  nf=$(tr ',' '\n' <<<"$indat" | sort -u | wc -l)
  {
    echo " \$CONTRL RUNTYP=$rt UNITS=BOHR \$END"
    echo " \$SCF CONV=1.0E-09 \$END"
    echo " \$BASIS GBASIS=N31 NGAUSS=6 \$END"
    echo " \$FMO    NFRAG=$nf INDAT(1)=$indat"
    echo "   $([[ $words == *RESDIM* ]] || echo RESDIM=0) $words \$END"
    echo " \$FMOXYZ"; printf '%s\n' "$@"; echo " \$END"
    echo " \$DATA"; echo "$name"; echo "C1"; printf 'H 1\nO 8\n'; [[ $words == *NLAYER* ]] && printf 'H-2 1\nO-2 8\n'; echo " \$END"
  } >"$name.inp"
}
run() {  # run NAME NPROC [may_stop]
  "$root/korvid-run" "$1.inp" "$2" >"$1.out" 2>"$1.err"
  local rc=$?
  if [ $rc -ne 0 ] && [ "${3:-}" != may_stop ]; then echo "FAIL: $1 ended with status $rc"; tail -20 "$1.out"; fail=1; fi
}
rows() { awk -v n="$2" 'index($0, "no BSSE: G(" n ")") {on=1; next} on && /^ +[0-9]+ +[0-9]+ +[0-9.]+ / {print $4, $5, $6} on && /MAXIMUM GRADIENT/ {on=0}' "$1.out"; }
plain_rows() { awk '/GRADIENT OF THE ENERGY/ {on=1; next} on && /^ +[0-9]+ [A-Z]/ {print $3, $4, $5} on && /MAXIMUM GRADIENT/ {on=0}' "$1.out"; }
# near TOL A B: |A - B| <= TOL, in awk (a start of python3 costs more CPU than the test); an empty
# or non-numeric value fails.
num='^[-+]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][-+]?[0-9]+)?$'
near() {
  awk -v t="$1" -v a="$2" -v b="$3" -v num="$num" \
    'BEGIN { if (a !~ num || b !~ num) exit 1; d = a - b; if (d < 0) d = -d; exit !(d <= t + 0) }'
}

fmo single GRADIENT "" "1,1,1,2,2,2,3,3,3" "$wa" "$wb" "$wc"
fmo same GRADIENT "NLAYER=2 LAYER(1)=2,1,1" "1,1,1,2,2,2,3,3,3" "$wa" "$wb" "$wc"
wd="O 8 0.3 -12.45 0.5
H 1 0.0 -10.62 0.15
H 1 0.2 -12.95 2.05"
fmo single_sep GRADIENT "RESDIM=2.0" "1,1,1,2,2,2,3,3,3" "$wa" "$wb" "$wd"
fmo same_sep GRADIENT "RESDIM=2.0 NLAYER=2 LAYER(1)=2,1,1" "1,1,1,2,2,2,3,3,3" "$wa" "$wb" "$wd"
fmo both_mp2 GRADIENT "NLAYER=2 LAYER(1)=2,2 MPLEVL(1)=0,2" "1,1,1,2,2,2" "$wa" "$wb"
{ echo " \$CONTRL RUNTYP=GRADIENT UNITS=BOHR MPLEVL=2 \$END"; echo " \$SCF CONV=1.0E-09 \$END"
  echo " \$BASIS GBASIS=N31 NGAUSS=6 \$END"; echo " \$DATA"; echo "plain"; echo "C1"; printf '%s\n' "$wa" "$wb"; echo " \$END"; } >plain_mp2.inp
fmo mixed GRADIENT "NLAYER=2 LAYER(1)=2,1,1 MPLEVL(1)=0,2" "1,1,1,2,2,2,3,3,3" "$wa" "$wb" "$wc"
cp mixed.inp mixed_np4.inp
sed 's/^ \$SCF/ $GPXJ NGROUP=2 $END\n $SCF/' mixed.inp >mixed_groups.inp
esd="MODGRD=2 RESPAP=0 MODESP=0"
fmo single_esd GRADIENT "$esd" "1,1,1,2,2,2,3,3,3" "$wa" "$wb" "$wc"
fmo same_esd GRADIENT "NLAYER=2 LAYER(1)=2,1,1 $esd" "1,1,1,2,2,2,3,3,3" "$wa" "$wb" "$wc"
fmo mixed_esd GRADIENT "NLAYER=2 LAYER(1)=2,1,1 MPLEVL(1)=0,2
   $esd" "1,1,1,2,2,2,3,3,3" "$wa" "$wb" "$wc"
sed 's/^ \$SCF/ $GPXJ NGROUP=2 $END\n $SCF/' mixed_esd.inp >mixed_esd_groups.inp
# Every water in layer 2: STO-3G for the library atoms of layer 1, 6-31G for those of layer 2.
fmo all2_esd GRADIENT "NLAYER=2 LAYER(1)=2,2,2 MPLEVL(1)=0,2
   $esd" "1,1,1,2,2,2,3,3,3" "$wa" "$wb" "$wc"
fmo mp2_esd GRADIENT "MPLEVL(1)=2 $esd" "1,1,1,2,2,2,3,3,3" "$wa" "$wb" "$wc"
sed -i '/^ \$BASIS/d; s/^H 1$/H 1\n STO 3\n/; s/^O 8$/O 8\n STO 3\n/; s/^H-2 1$/H-2 1\n N31 6\n/; s/^O-2 8$/O-2 8\n N31 6\n/' all2_esd.inp
# The pair-potential mode: each pair takes the potentials its monomers had in the pair's layer.
pp="MODGRD=2 RESPAP=0 RESPPC=0 MODESP=4"
fmo single_pp GRADIENT "$pp" "1,1,1,2,2,2,3,3,3" "$wa" "$wb" "$wc"
fmo same_pp GRADIENT "NLAYER=2 LAYER(1)=2,2,1 $pp" "1,1,1,2,2,2,3,3,3" "$wa" "$wb" "$wc"
fmo all2_pp GRADIENT "NLAYER=2 LAYER(1)=2,2,2 MPLEVL(1)=0,2
   $pp" "1,1,1,2,2,2,3,3,3" "$wa" "$wb" "$wc"
fmo mp2_pp GRADIENT "MPLEVL(1)=2 $pp" "1,1,1,2,2,2,3,3,3" "$wa" "$wb" "$wc"
sed -i '/^ \$BASIS/d; s/^H 1$/H 1\n STO 3\n/; s/^O 8$/O 8\n STO 3\n/; s/^H-2 1$/H-2 1\n N31 6\n/; s/^O-2 8$/O-2 8\n N31 6\n/' all2_pp.inp
fmo lay_a GRADIENT "NLAYER=2 LAYER(1)=2,2,1" "1,1,1,2,2,2,3,3,3" "$wa" "$wb" "$wc"
sed -i '/^ \$BASIS/d; s/^H 1$/H 1\n STO 3\n/; s/^O 8$/O 8\n STO 3\n/; s/^H-2 1$/H-2 1\n N31 6\n/; s/^O-2 8$/O-2 8\n N31 6\n/' lay_a.inp
sed -i 's/^ \$FMO / $FMOPRP IREST=1024 $END\n $FMO /' lay_a.inp
sed 's/^ \$SCF/ $GPXJ NGROUP=2 $END\n $SCF/' lay_a.inp >lay_ga.inp
fmo opt_single OPTIMIZE "" "1,1,1,2,2,2" "$wa" "$wb"
fmo opt_layers OPTIMIZE "NLAYER=2 LAYER(1)=2,1" "1,1,1,2,2,2" "$wa" "$wb"
sed -i 's/^ \$SCF/ $STATPT NSTEP=4 $END\n $SCF/' opt_single.inp opt_layers.inp
for d in single same single_sep same_sep both_mp2 plain_mp2 mixed; do deck_bg run $d 1; done
deck_wait
for d in single_esd same_esd mixed_esd all2_esd mp2_esd; do deck_bg run $d 1; done
deck_wait
for d in single_pp same_pp all2_pp mp2_pp; do deck_bg run $d 1; done
deck_wait
run mixed_np4 4; run mixed_groups 4; run mixed_esd_groups 4
deck_bg run opt_single 1; deck_bg run opt_layers 1
mkdir -p keep
KORVID_SCRATCH=$PWD/keep run lay_a 1; KORVID_SCRATCH=$PWD/keep run lay_ga 4
deck_wait

for n in 1 2; do rows single $n >single$n.g; rows same $n >same$n.g; done
compare "layer 2 with layer 1's method: G(1) against one layer" 1e-8 same1.g single1.g
compare "layer 2 with layer 1's method: G(2) against one layer" 1e-8 same2.g single2.g
grep -q " S1 " same_sep.out || { echo "FAIL: same_sep has no separated pair"; fail=1; }
rows single_sep 2 >single_sep.g; rows same_sep 2 >same_sep.g
compare "layer 2 with layer 1's method and a separated pair: G(2) against one layer" 1e-8 same_sep.g single_sep.g
rows both_mp2 2 >both.g; plain_rows plain_mp2 >plain.g
compare "both waters in layer 2 (MP2): G(2) against the plain MP2 gradient" 1e-7 both.g plain.g
rows mixed 2 >mixed.g; rows mixed_np4 2 >np4.g; rows mixed_groups 2 >groups.g
compare "two layers: G(2) on 4 processes" 1e-8 np4.g mixed.g
compare "two layers: G(2) on 4 processes in two groups" 1e-8 groups.g mixed.g
for g in same2 both mixed groups; do balanced "$g" $g.g; done
for c in "1 2" "2 1" "3 3" "5 2" "7 1" "8 1"; do
  set -- $c
  for s in p m; do
    d=$([ $s = p ] && echo 0.001 || echo -0.001)
    awk -v a="$1" -v k="$2" -v d="$d" '
      /^ \$FMOXYZ/ {print; on=1; n=0; next}
      on && /^ \$END/ {on=0}
      on {n++; if (n == a) {$(k + 2) = sprintf("%.6f", $(k + 2) + d)}}
      {sub(/RUNTYP=GRADIENT/, "RUNTYP=ENERGY"); print}' mixed.inp >fd_$s.inp
    deck_bg run fd_$s 1
  done
  deck_wait
  ep=$(awk 'index($0, "Ecorr  (2)=") {sub(/.*=/, ""); e=$1} END {print e}' fd_p.out)
  em=$(awk 'index($0, "Ecorr  (2)=") {sub(/.*=/, ""); e=$1} END {print e}' fd_m.out)
  ga=$(awk -v a="$1" -v k="$2" 'NR == a {print $k}' mixed.g)
  if ! awk -v ep="${ep:-nan}" -v em="${em:-nan}" -v g="${ga:-nan}" -v num="$num" 'BEGIN {
      if (ep !~ num || em !~ num || g !~ num) exit 1
      fd = (ep - em) / 0.002; d = g - fd; if (d < 0) d = -d
      if (d <= 1e-3) exit 0
      printf "difference %.7f, G(2) %.7f", fd, g; exit 1 }'
  then echo; echo "FAIL: mixed: atom $1 component $2 against central differences"; fail=1; fi
done
for d in single_esd same_esd mixed_esd mixed_esd_groups all2_esd mp2_esd; do rows $d 2 >$d.g; done
compare "MODGRD=2, layer 2 with layer 1's method: G(2) against one layer" 1e-8 same_esd.g single_esd.g
compare "MODGRD=2, every fragment in an MP2/6-31G layer 2: G(2) against one MP2/6-31G layer" 1e-8 all2_esd.g mp2_esd.g
compare "MODGRD=2, two layers: G(2) on 4 processes in two groups" 1e-8 mixed_esd_groups.g mixed_esd.g
balanced mixed_esd mixed_esd.g
rows single 2 >single.g; rows mixed 1 >mixed1.g; rows mixed_esd 1 >mixed_esd1.g
if ! python3 - single_esd.g single.g mixed_esd.g mixed.g mixed_esd1.g mixed1.g <<'PY'
import sys
s2, s0, m2, m0, c2, c0 = ([list(map(float, l.split())) for l in open(f) if l.strip()] for f in sys.argv[1:7])
rows = list(zip(s2, s0, m2, m0, c2, c0))
if not rows or any(len(x) != len(s2) for x in (s0, m2, m0, c2, c0)):
    print("rows missing"); sys.exit(1)
worst = max(abs((m2r[k] - m0r[k]) - (s2r[k] - s0r[k]) - (c2r[k] - c0r[k]))
            for s2r, s0r, m2r, m0r, c2r, c0r in rows for k in range(3))
if worst > 1e-8:
    print(f"largest difference {worst:.3e}"); sys.exit(1)
PY
then echo "FAIL: MODGRD=2 with an MP2 layer: its change to G(2) is not the pairs' and the monomer's"; fail=1; fi
for d in single_pp same_pp all2_pp mp2_pp; do rows $d 2 >$d.g; done
compare "pair-potential mode, waters 1 and 2 in layer 2 with layer 1's method: G(2) against one layer" 1e-8 \
  same_pp.g single_pp.g
compare "pair-potential mode, every fragment in an MP2/6-31G layer 2: G(2) against one such layer" 1e-8 \
  all2_pp.g mp2_pp.g

# The restart of a later layer.
groups() {  # every $FMOENM line of the punch files in one group, every $FMOEND line in another
  python3 - "$@" <<'PY'
import os, re, sys
groups = {" $FMOENM": [], " $FMOEND": []}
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
resume() {  # resume FROM NAME NPROC SED-SCRIPT [may_stop]: NAME from FROM's files, its groups edited
  for f in keep/"$1".F*; do cp "$f" "keep/$2.${f#keep/$1.}"; done
  # The groups of FROM's punch files, made once (the resumed runs punch under their own names).
  [ -f "$1.groups" ] || groups "$1".dat "$1".dat.0* >"$1.groups"
  { sed "s/IREST=1024/IREST=1028/; $4" "$1.inp"; sed "$4" "$1.groups"; } >"$2.inp"
  KORVID_SCRATCH=$PWD/keep run "$2" "$3" ${5:-}
}
euncorr() { awk 'index($0, "Euncorr(2)=") {sub(/.*=/, ""); e=$1} END {print e}' "$1.out"; }
stops() { grep -qF -- "$2" "$1.out" || { echo "FAIL: $1 does not stop with [$2]"; fail=1; }; }
resume lay_a lay_b 1 ""
resume lay_ga lay_gb 4 ""
resume lay_a lay_e 1 "s/RUNTYP=GRADIENT/RUNTYP=ENERGY/; s/IREST=1028/IREST=4/"
resume lay_a lay_h 1 "s/RUNTYP=GRADIENT/RUNTYP=ENERGY/; s/IREST=1028/IREST=4/; /^     2    1  2 /d"
resume lay_a lay_c 1 "s/IREST=1028/IREST=1026/"
resume lay_a lay_j 1 "s/IREST=1028/IREST=1027/"
resume lay_a lay_k 1 "s/RUNTYP=GRADIENT/RUNTYP=ENERGY/; s/IREST=1028/IREST=2/"
resume lay_a lay_l 1 "s/RUNTYP=GRADIENT/RUNTYP=ENERGY/; s/IREST=1028/IREST=3/"
resume lay_ga lay_gc 4 "s/IREST=1028/IREST=1026/"
resume lay_ga lay_gd 4 "s/IREST=1028/IREST=1027/"
resume lay_a lay_m 1 "s/IREST=1028/IREST=3/" may_stop
resume lay_a lay_d 1 "/^     2 2 /d" may_stop
resume lay_a lay_f 1 "s/RUNTYP=GRADIENT/RUNTYP=ENERGY/; s/IREST=1028/IREST=4/; /^     3    1  1 /d" may_stop
resume lay_a lay_i 1 "s/IREST=1028/IREST=1028 IRESTL=1/" may_stop
for d in lay_b lay_gb lay_e; do
  grep -q "Running RHF" $d.out && { echo "FAIL: $d ran an SCF"; fail=1; }
  grep -q "Starting layer 2" $d.out || { echo "FAIL: $d did not reach layer 2"; fail=1; }
  [ -n "$(euncorr $d)" ] && [ "$(euncorr $d)" = "$(euncorr lay_a)" ] ||
    { echo "FAIL: $d: E(2) $(euncorr $d), the uninterrupted run's $(euncorr lay_a)"; fail=1; }
done
grep -q "Running RHF" lay_h.out && { echo "FAIL: lay_h ran a monomer SCF"; fail=1; }
grep -q "^     2    1  2 " lay_h.dat || { echo "FAIL: lay_h did not compute pair 2-1"; fail=1; }
if ! near 1e-8 \
     "$(euncorr lay_h)" "$(euncorr lay_a)" 2>/dev/null; then
  echo "FAIL: lay_h: E(2) $(euncorr lay_h), the uninterrupted run's $(euncorr lay_a)"; fail=1
fi
for n in 1 2; do rows lay_a $n >lay_a$n.g; rows lay_b $n >lay_b$n.g; done
compare "restart of layer 2: G(1)" 1e-9 lay_b1.g lay_a1.g
compare "restart of layer 2: G(2)" 1e-9 lay_b2.g lay_a2.g
rows lay_ga 2 >lay_ga.g; rows lay_gb 2 >lay_gb.g
compare "two layers in groups: G(2)" 1e-8 lay_ga.g lay_a2.g
compare "restart of layer 2 in groups: G(2)" 1e-8 lay_gb.g lay_a2.g
# Layer 2 resumed before its pairs: its monomer sweeps (IREST 2) or its pairs (IREST 3) again, the
# layer below from the groups and the gradient restart file.
for d in lay_c lay_j lay_k lay_l lay_gc lay_gd; do
  grep -q "Starting layer 2" $d.out || { echo "FAIL: $d did not reach layer 2"; fail=1; }
  grep -q "Monomer restart dens record\|Dimer restart density record" $d.out || { echo "FAIL: $d did not restart"; fail=1; }
  if ! near 1e-8 \
       "$(euncorr $d)" "$(euncorr lay_a)" 2>/dev/null; then
    echo "FAIL: $d: E(2) $(euncorr $d), the uninterrupted run's $(euncorr lay_a)"; fail=1
  fi
done
for d in lay_c lay_gc; do
  grep -q "No moments, density cubes or n-body charges in a restart without the monomer step." $d.out &&
    ! grep -q "DA(" $d.out || { echo "FAIL: $d prints moments without the monomers of layer 1"; fail=1; }
done
for d in lay_c lay_j lay_gc lay_gd; do
  for n in 1 2; do rows $d $n >$d$n.g; done
  compare "$d: G(1)" 1e-8 ${d}1.g lay_a1.g
  compare "$d: G(2)" 1e-8 ${d}2.g lay_a2.g
done
stops lay_m "To restart gradient from dimers, add 1024 to irest"
stops lay_d "of layer           2 is not in \$FMOENM."
stops lay_f "of layer           1 is not in \$FMOEND: a restart from a later layer takes the pairs of the layers below from it."
stops lay_i "but the FMO file was left in layer           2"
for d in lay_m lay_d lay_f lay_i; do
  grep -q "Total energy of the molecule" $d.out && { echo "FAIL: $d printed totals"; fail=1; }
done
# The optimisation of several layers.
for d in opt_single opt_layers; do
  awk 'index($0, "Euncorr(2)=") {sub(/.*=/, ""); print $1}' $d.out >$d.e
done
if ! python3 - opt_layers.e opt_single.e <<'PY'
import sys
a, b = ([float(l) for l in open(f) if l.strip()] for f in sys.argv[1:3])
if len(a) != 5 or len(b) != 5:
    print(f"{len(a)} and {len(b)} points"); sys.exit(1)
worst = max(abs(x - y) for x, y in zip(a, b))
if worst > 1e-8:
    print(f"largest difference {worst:.3e}"); sys.exit(1)
PY
then echo "FAIL: the optimisation of two layers against that of one"; fail=1; fi
exit $fail
