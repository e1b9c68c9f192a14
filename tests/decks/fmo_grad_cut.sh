#!/usr/bin/env bash
# fmo_grad_cut.sh ROOT BUILD: FMO-RHF gradients of fragments cut across C-C bonds (6-31G, bohr,
# $SCF CONV=1.0E-09, the level-shifted hybrid orbitals of fmo_hybrid_sets.py) against korvid's own
# analytic RHF gradients of the same atoms as plain decks, where the many-body expansion is exact
# (the projectors' derivative alone is checked against differences in fmo_hop_test):
# - ethane cut at its C-C bond, turned off the axes: the pair holds the whole molecule, so G(2)
#   equals the ethane's RHF gradient atom by atom (1e-7);
# - the same ethane and a neon atom 37 bohr away, RESDIM=0: G(2) is the ethane's gradient and zero
#   on neon (1e-7); each methyl's monomer and its pair with the neon carry the same projector, so
#   its derivative must enter both (left out of the pairs alone, G(2) moves by 0.19);
# - propane cut at both C-C bonds into three fragments, NBODY=3, RESDIM=0, RITRIM 0,0,0,0: G(3)
#   equals the propane's RHF gradient (5e-7); on 4 processes in two groups G(2) and G(3) are the
#   one-process ones (1e-8); every printed gradient sums to zero (1e-8); with two layers
#   (LAYER(1)=2,1,1, layer 2 with layer 1's method and hybrid set) G(1) and G(2) are those of the
#   one-layer run (1e-8; found 1e-9; the three-body run's G(2) is that of FMO2); with a neon
#   atom 40 bohr away as a fourth fragment (three more trimers, the projectors of the cut bonds
#   in those with two carbon fragments) G(3) is the propane's gradient and zero on neon (5e-7;
#   found 1e-9);
# - propane with MODGRD=2 (RESDIM=0, RESPAP=0, MODESP=0): G(2) against central differences
#   (0.001 bohr) of korvid's own E(2) on the two detached carbons (x of atom 1, y of atom 8) within
#   4e-3 (found 2.5e-3 and 1.1e-3: the other fragments' orbital response, which the method leaves
#   out, is larger between bonded fragments than between waters), and much closer than MODGRD=0
#   (1.5e-2 and 2.9e-2 there); 4 processes in two groups give the one-process G(2) (1e-8); two
#   layers of one method and hybrid set give the one-layer MODGRD=2 G(2) (1e-8);
# - ethane beside a water 7 bohr off (RESDIM=0, RESPAP=0, RESPPC=0), where both monomers of the
#   methyls' pair hold the detached carbon's functions: in the pair-potential mode (MODESP=4)
#   G(2) with MODGRD=2 less that with MODGRD=0 is fmo_cut_frozen_grad.py pp (the derivative of
#   the pairs' embedding terms with the orbitals frozen, numpy on psi4 1.3.2 integrals) on all 33
#   coordinates (1e-6; found 1e-7, the printed digits; with the detached carbon's block in both
#   monomers' parts of the pair it was 4.0e-3 off), the same on 2 processes (1e-8); against
#   central differences of E(2) on x and z of the detached carbon and x of the oxygen within
#   2.5e-3 (found 3.2e-4, 1.9e-4, 1.8e-3: the orbital response left out is larger in this mode
#   than with the whole potential, 2.3e-4 there) with a root mean square below 0.6 of MODGRD=0's
#   (found 0.48);
# - the same system with the dimer-charge terms (NBODY=-2, MODESP=0, MODGRD=2): G(2) less that
#   of NBODY=2 is fmo_cut_frozen_grad.py dimchg (1e-8; found 1e-9), also on 4 processes in two
#   groups; G(2) is within 3e-4 of central differences of its own E(2) on the three coordinates
#   (found 4.9e-5, 1.8e-4, 1.9e-4; NBODY=2 against its own 1.8e-5, 1.0e-4, 2.3e-4: the terms'
#   orbital response is as large as their frozen-orbital change, so it is checked there);
# - the same ethane and water with the hybrid orbitals removed from the orbital space (IXESP=256,
#   ORSHFT=1.0E8, so that the space is cut out to 1e-8; the gradient is that of the orbitals kept
#   orthogonal to the hybrid orbitals, checked exactly in fmo_hop_test): MODESP=4, G(2) with
#   MODGRD=2 less that with MODGRD=0 is fmo_cut_frozen_grad.py pp removed (1e-6; found 4e-9);
#   G(2) is that of the level-shifted hybrid orbitals, MODESP=4 and 0 (1e-7; found 3e-9: both
#   forms approach one limit); 2 processes give the one-process G(2) (1e-8); with MODESP=0 and
#   MODGRD=2, G(2) is within 3e-4 of central differences of E(2) (the Euncorr(2) of the MP2 energy
#   runs below, the same SCF; found 1.8e-5, 1.0e-4, 2.3e-4)
#   with a root mean square below 0.4 of MODGRD=0's (found 0.18); with B3LYP fragments
#   ($FMOPRP CONV=1.0E-07; both on one 12x50 grid) G(2) is that of the shifted form (1e-7; found
#   3e-9, on 32x110 5e-9);
# - the same ethane and water in the hybrid-orbital basis (IXESP=128, MAXCAO=9; its orbital space
#   is that of the removed hybrid orbitals, with no shift; the gradient is checked exactly in
#   fmo_hop_test): G(2) with MODGRD=2 is that of the removed form, MODESP=0 and 4 (1e-7; found
#   1e-9), also on 2 processes (1e-8); with MODGRD=2 G(2) is within 3e-4 of central differences of
#   its own E(2) (found 1.8e-5, 9.9e-5, 2.3e-4) with a root mean square below 0.4 of MODGRD=0's
#   (found 0.18);
# - MP2 fragments (MODESP=0, MODGRD=2) with the hybrid orbitals removed (the constraint's
#   derivative then takes the MP2 Lagrangian's orbital derivative; checked exactly in
#   fmo_hop_test): G(2) is that of the level-shifted hybrid orbitals at ORSHFT=1.0E7 (1e-7; found
#   2e-9; with the constraint's SCF terms alone at the relaxed density 7.1e-5 off) and that of the
#   hybrid-orbital basis (1e-7; found 1e-9); 2 processes, and 4 processes in two groups, give
#   the one-process G(2) (2e-7; found 3.4e-8 and 1.2e-7, as the shifted form's MP2 there, 3.7e-8
#   and 1.2e-7); G(2) is within 3e-4 of central differences of its own correlated E(2) (found
#   3.7e-5, 1.2e-4, 2.3e-4) with a root mean square below 0.4 of MODGRD=0's (found 0.20);
# - acetaldehyde cut at its C-C bond beside a water, the carbonyl fragment's first B3LYP TDDFT
#   state (24x146 grid, CNVTOL=1.0E-10, $FMOPRP CONV=1.0E-07, IEXCIT(1)=2,2, MODESP=0, MODGRD=2)
#   with the hybrid orbitals removed (the constraint's derivative then takes the response
#   vectors' terms; checked exactly with TDHF in fmo_hop_test): on a 12x50 grid on both sides,
#   G(2) is that of the shifted form (2e-7; found 6.8e-8, on 24x146 6.2e-8; without those terms
#   1.6e-4 off) and that of the hybrid-orbital basis (1e-7; found 1e-9, as on 24x146); 2
#   processes, and 4 in two groups, give the one-process G(2) (1e-8; found 0, as on 24x146); on
#   24x146 G(2) is within 2e-4 of central differences of Eexc(2) (energy runs with
#   IEXCIT(3)=1) on x of the carbonyl carbon and z of its oxygen (found 6.8e-5, 6.1e-5; 4.0e-5 on
#   y of the detached carbon; a 110-point angular grid leaves 3.8e-4) with a
#   root mean square below 0.3 of MODGRD=0's (found 0.11);
# - coupled-cluster fragments with the hybrid orbitals removed or in the hybrid-orbital basis
#   stop, as every FMO-CC gradient, with "CCTYP HAS NO ANALYTIC NUCLEAR GRADIENT PROGRAMMED.";
#   a geometry search (OPTIMIZE, OPTFMO) in the hybrid-orbital basis stops with its reason and the
#   way round, before any fragment is computed (it stopped without a message); the search with the
#   hybrid orbitals removed (IXESP=256, three steps) runs, its first E(2) that of the hybrid-orbital
#   basis (1e-8; found 0 at the printed digits).
# A third argument runs a part: "tddft" the acetaldehyde cases, "main" all the others (the suite
# runs the two as two tests, each well within its time).
set -uo pipefail
root=$1 build=$2 part=${3:-all}
. "$root/tests/decks/lib/deck.sh"
. "$root/tests/decks/lib/rows.sh"
deck_scratch fmogradcut
fail=0

hyb=' $FMOHYB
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
 $END'
ethane="C 6 0.200000 -0.100000 0.300000
H 1 -1.517380 0.758761 1.040366
H 1 1.616602 -0.309840 1.862589
H 1 -0.240534 -1.953029 -0.479242
C 6 1.307592 1.593524 -1.791496
H 1 3.024972 0.734762 -2.531862
H 1 -0.122744 1.761054 -3.298217
H 1 1.748125 3.446552 -1.012254"
neon="NE 10 0.5 0.5 40.0"
propane="C 6 -2.27521150 0.24399620 1.96818451
H 1 -2.77881958 2.23931519 1.87501266
H 1 -3.82977313 -0.89156782 1.23508664
H 1 -1.90544027 -0.28023530 3.92574692
C 6 0.11000000 -0.23000000 0.37000000
H 1 1.36381434 -1.49444377 1.40572755
H 1 -0.44458100 -1.11433796 -1.40594659
C 6 1.53818388 2.23700121 -0.21506053
H 1 3.45602696 1.79276476 -0.82179927
H 1 0.56193161 3.25622304 -1.71563322
H 1 1.60754890 3.40831009 1.47810928"

top() {  # top [CONTRL-WORDS]: the plain decks print their gradient
  echo " \$CONTRL RUNTYP=GRADIENT UNITS=BOHR ${1:-} \$END"
  echo " \$SCF CONV=1.0E-09 \$END"
  echo " \$BASIS GBASIS=N31 NGAUSS=6 \$END"
}
plain() {  # plain NAME ATOMS
  { top; echo " \$DATA"; echo "$1"; echo "C1"; echo "$2"; echo " \$END"; } >"$1.inp"
}
fmo() {  # fmo NAME FMO-WORDS INDAT BONDS ATOMS
  local nf sets=" C631 C631" lib='H 1\nC 6\nNE 10\n'
  nf=$(tr ',' '\n' <<<"$3" | sort -u | wc -l)
  # A set name per layer and one more; the second layer's library atoms.
  [[ $2 == *NLAYER=2* ]] && sets=" C631 C631 C631" lib='H 1\nC 6\nH-2 1\nC-2 6\n'
  [[ $5 == *"O 8 "* ]] && lib+='O 8\n'
  {
    top NPRINT=-5
    echo " \$FMOPRP CONV=1.0E-09 \$END"
    echo " \$FMO    NFRAG=$nf INDAT(1)=$3"
    echo "   $2 \$END"
    echo "$hyb"
    echo " \$FMOBND"; printf '%s\n' $4 | sed "s/^/ /; s/\$/$sets/"; echo " \$END"
    echo " \$FMOXYZ"; echo "$5"; echo " \$END"
    echo " \$DATA"; echo "$1"; echo "C1"; printf "$lib"; echo " \$END"
  } >"$1.inp"
}
# mine NAME: whether the run NAME belongs to the part run.
mine() { case $1 in ald*) [ "$part" != main ] ;; *) [ "$part" != tddft ] ;; esac; }
run() {  # run NAME NPROC [may_stop]: with its scratch files kept in k_NAME where that is there
  mine "$1" || return 0
  if [ -d "k_$1" ]; then
    KORVID_SCRATCH=$PWD/k_$1 "$root/korvid-run" "$1.inp" "$2" >"$1.out" 2>"$1.err"
  else
    "$root/korvid-run" "$1.inp" "$2" >"$1.out" 2>"$1.err"
  fi
  local rc=$?
  echo $rc >"$1.rc"
  if [ $rc -ne 0 ] && [ "${3:-}" != may_stop ]; then
    echo "FAIL: $1 ended with status $rc"; tail -20 "$1.out"; fail=1
  fi
}
plain_rows() { awk '/GRADIENT OF THE ENERGY/ {on=1; n=0; next} on && /^ +[0-9]+ [A-Z]/ {print $3, $4, $5; n++} on && /MAXIMUM GRADIENT/ {on=0}' "$1.out"; }
fmo_rows() { awk -v n="$2" 'index($0, "no BSSE: G(" n ")") {on=1; next} on && /^ +[0-9]+ +[0-9]+ +[0-9.]+ / {print $4, $5, $6} on && /MAXIMUM GRADIENT/ {on=0}' "$1.out"; }
has() { grep -qF -- "$2" "$1.out" || { echo "FAIL: $1 does not print [$2]"; fail=1; }; }
# fd_check FILE G-NOW G-OFF TOL RATIO [ROWS]: FILE's ROWS (3) rows "atom component E(+) E(-)";
# G-NOW within TOL of the central differences on each, its root mean square difference below
# RATIO times G-OFF's (RATIO 0: not checked).
fd_check() {
  python3 - "$@" <<'PY'
import math, sys
rows = [l.split() for l in open(sys.argv[1]) if l.strip()]
g = [[list(map(float, l.split())) for l in open(f) if l.strip()] for f in sys.argv[2:4]]
tol, ratio = float(sys.argv[4]), float(sys.argv[5])
d = [[], []]
for a, k, ep, em in rows:
    fd = (float(ep) - float(em)) / 0.002
    for s in range(2):
        d[s].append(abs(g[s][int(a) - 1][int(k) - 1] - fd))
rms = lambda x: math.sqrt(sum(v * v for v in x) / len(x))
ok = len(d[0]) == (int(sys.argv[6]) if len(sys.argv) > 6 else 3) and max(d[0]) <= tol and (ratio == 0 or rms(d[0]) < ratio * rms(d[1]))
if not ok:
    print("|G(2) - difference|:", " ".join(f"{v:.2e}" for v in d[0]), "against", " ".join(f"{v:.2e}" for v in d[1]))
sys.exit(0 if ok else 1)
PY
}

plain ethane "$ethane"
plain propane "$propane"
fmo ethane2 "RESDIM=0" "1,1,1,1,2,2,2,2" "-1,5" "$ethane"
fmo far "RESDIM=0" "1,1,1,1,2,2,2,2,3" "-1,5" "$ethane
$neon"
fmo propane3 "NBODY=3 RESDIM=0 RITRIM(1)=0,0,0,0" "1,1,1,1,2,2,2,3,3,3,3" "-1,5 -8,5" "$propane"
fmo propane3_far "NBODY=3 RESDIM=0 RITRIM(1)=0,0,0,0" "1,1,1,1,2,2,2,3,3,3,3,4" "-1,5 -8,5" "$propane
$neon"
cp propane3.inp propane3_groups.inp
sed -i 's/^ \$FMO / $GPXJ NGROUP=2 $END\n $FMO /' propane3_groups.inp
fmo layers "RESDIM=0 NLAYER=2 LAYER(1)=2,1,1" "1,1,1,1,2,2,2,3,3,3,3" "-1,5 -8,5" "$propane"
esd="RESDIM=0 MODGRD=2 RESPAP=0 MODESP=0"
fmo propane_esd "$esd" "1,1,1,1,2,2,2,3,3,3,3" "-1,5 -8,5" "$propane"
cp propane_esd.inp propane_esd_groups.inp
fmo layers_esd "$esd NLAYER=2 LAYER(1)=2,1,1" "1,1,1,1,2,2,2,3,3,3,3" "-1,5 -8,5" "$propane"
sed -i 's/^ \$FMO / $GPXJ NGROUP=2 $END\n $FMO /' propane_esd_groups.inp
coords="1,1 8,2"
fd_names=()
for c in $coords; do
  a=${c%,*} k=${c#*,}
  for sd in p:0.001 m:-0.001; do
    atoms=$(awk -v a="$a" -v k="$k" -v d="${sd#*:}" 'NR == a {$(k + 2) = sprintf("%.8f", $(k + 2) + d)} {print}' <<<"$propane")
    fmo "fd_${a}_${k}_${sd%%:*}" "$esd" "1,1,1,1,2,2,2,3,3,3,3" "-1,5 -8,5" "$atoms"
    sed -i 's/RUNTYP=GRADIENT/RUNTYP=ENERGY/' "fd_${a}_${k}_${sd%%:*}.inp"
    fd_names+=("fd_${a}_${k}_${sd%%:*}")
  done
done
# Ethane and a water: the pair-potential mode and the dimer-charge terms across the cut bond.
ew="$ethane
O 8 7.5 -1.0 0.5
H 1 8.93 0.107 0.5
H 1 6.07 0.107 0.5"
ew_ind="1,1,1,1,2,2,2,2,3,3,3"
ppw="RESDIM=0 RESPAP=0 RESPPC=0 MODESP=4" dcw="RESDIM=0 RESPAP=0 MODESP=0 MODGRD=2"
fmo ew_pp2 "$ppw MODGRD=2" "$ew_ind" "-1,5" "$ew"
fmo ew_pp0 "$ppw MODGRD=0" "$ew_ind" "-1,5" "$ew"
cp ew_pp2.inp ew_pp2_two.inp
fmo ew_dc "$dcw NBODY=-2" "$ew_ind" "-1,5" "$ew"
fmo ew_nodc "$dcw NBODY=2" "$ew_ind" "-1,5" "$ew"
sed 's/^ \$FMO / $GPXJ NGROUP=2 $END\n $FMO /' ew_dc.inp >ew_dc_groups.inp
ew_coords="1,1 1,3 9,1"
for c in $ew_coords; do
  a=${c%,*} k=${c#*,}
  for sd in p:0.001 m:-0.001; do
    atoms=$(awk -v a="$a" -v k="$k" -v d="${sd#*:}" 'NR == a {$(k + 2) = sprintf("%.8f", $(k + 2) + d)} {print}' <<<"$ew")
    for t in pp dc; do
      w=$ppw; [ $t = dc ] && w="$dcw NBODY=-2"
      fmo "ew${t}_${a}_${k}_${sd%%:*}" "$w" "$ew_ind" "-1,5" "$atoms"
      sed -i 's/RUNTYP=GRADIENT/RUNTYP=ENERGY/' "ew${t}_${a}_${k}_${sd%%:*}.inp"
      fd_names+=("ew${t}_${a}_${k}_${sd%%:*}")
    done
  done
done
# The hybrid orbitals removed from the orbital space (ORSHFT=1.0E8: the space cut out to 1e-8).
rmw="RESDIM=0 RESPAP=0 RESPPC=0 IXESP=256 ORSHFT=1.0E8"
fmo ew_rmpp2 "$rmw MODESP=4 MODGRD=2" "$ew_ind" "-1,5" "$ew"
fmo ew_rmpp0 "$rmw MODESP=4 MODGRD=0" "$ew_ind" "-1,5" "$ew"
fmo ew_rm2 "$rmw MODESP=0 MODGRD=2" "$ew_ind" "-1,5" "$ew"
fmo ew_rm0 "$rmw MODESP=0 MODGRD=0" "$ew_ind" "-1,5" "$ew"
cp ew_rm2.inp ew_rm2_two.inp
# B3LYP (the removed form's monomer loop stalls near 1e-8 with the grid: CONV=1.0E-07).
fmo ew_rmb3 "$rmw MODESP=0 MODGRD=2
   DFTTYP(1)=B3LYP" "$ew_ind" "-1,5" "$ew"
fmo ew_lsb3 "RESDIM=0 RESPAP=0 RESPPC=0 MODESP=0 MODGRD=2 DFTTYP(1)=B3LYP" "$ew_ind" "-1,5" "$ew"
sed -i 's/\$FMOPRP CONV=1.0E-09/$FMOPRP CONV=1.0E-07/; s/^ \$SCF/ $DFT NRAD=12 NLEB=50 $END\n&/' ew_rmb3.inp ew_lsb3.inp
# The differences of its E(2) come from the MP2 energy runs below, whose Euncorr(2) it is.
# The hybrid-orbital basis.
hbw="RESDIM=0 RESPAP=0 RESPPC=0 IXESP=128 MAXCAO=9"
fmo ew_hbpp2 "$hbw MODESP=4 MODGRD=2" "$ew_ind" "-1,5" "$ew"
fmo ew_hb2 "$hbw MODESP=0 MODGRD=2" "$ew_ind" "-1,5" "$ew"
fmo ew_hb0 "$hbw MODESP=0 MODGRD=0" "$ew_ind" "-1,5" "$ew"
cp ew_hb2.inp ew_hb2_two.inp
for c in $ew_coords; do
  a=${c%,*} k=${c#*,}
  for sd in p:0.001 m:-0.001; do
    atoms=$(awk -v a="$a" -v k="$k" -v d="${sd#*:}" 'NR == a {$(k + 2) = sprintf("%.8f", $(k + 2) + d)} {print}' <<<"$ew")
    fmo "ewhb_${a}_${k}_${sd%%:*}" "$hbw MODESP=0 MODGRD=2" "$ew_ind" "-1,5" "$atoms"
    sed -i 's/RUNTYP=GRADIENT/RUNTYP=ENERGY/' "ewhb_${a}_${k}_${sd%%:*}.inp"
    fd_names+=("ewhb_${a}_${k}_${sd%%:*}")
  done
done
# MP2 fragments with the hybrid orbitals removed, in the hybrid-orbital basis and shifted.
mpw="MPLEVL(1)=2 MODESP=0"
fmo ew_rmmp2 "$rmw MODGRD=2
   $mpw" "$ew_ind" "-1,5" "$ew"
fmo ew_rmmp0 "$rmw MODGRD=0
   $mpw" "$ew_ind" "-1,5" "$ew"
fmo ew_hbmp2 "$hbw MODGRD=2
   $mpw" "$ew_ind" "-1,5" "$ew"
fmo ew_lsmp2 "RESDIM=0 RESPAP=0 RESPPC=0 ORSHFT=1.0E7 MODGRD=2
   $mpw" "$ew_ind" "-1,5" "$ew"
cp ew_rmmp2.inp ew_rmmp2_two.inp
sed 's/^ \$FMO / $GPXJ NGROUP=2 $END\n $FMO /' ew_rmmp2.inp >ew_rmmp2_groups.inp
for c in $ew_coords; do
  a=${c%,*} k=${c#*,}
  for sd in p:0.001 m:-0.001; do
    atoms=$(awk -v a="$a" -v k="$k" -v d="${sd#*:}" 'NR == a {$(k + 2) = sprintf("%.8f", $(k + 2) + d)} {print}' <<<"$ew")
    fmo "ewrmmp_${a}_${k}_${sd%%:*}" "$rmw MODGRD=2
   $mpw" "$ew_ind" "-1,5" "$atoms"
    sed -i 's/RUNTYP=GRADIENT/RUNTYP=ENERGY/' "ewrmmp_${a}_${k}_${sd%%:*}.inp"
    fd_names+=("ewrmmp_${a}_${k}_${sd%%:*}")
  done
done
# TDDFT fragments: acetaldehyde cut at its C-C bond (the carbonyl fragment excited, its n->pi*
# state far below the others) beside a water.
ald="C 6 0.200000 -0.100000 0.300000
H 1 -1.517380 0.758761 1.040366
H 1 1.616602 -0.309840 1.862589
H 1 -0.240534 -1.953029 -0.479242
C 6 1.307592 1.593524 -1.791496
O 8 3.210410 0.642030 -2.611820
H 1 -0.122744 1.761054 -3.298217
O 8 7.5 -1.0 0.5
H 1 8.93 0.107 0.5
H 1 6.07 0.107 0.5"
ald_ind="1,1,1,1,2,2,2,3,3,3"
tdw="RESDIM=0 RESPAP=0 RESPPC=0 MODESP=0"
td_deck() {  # td_deck NAME FMO-WORDS [ATOMS]: B3LYP, the first excited state
  fmo "$1" "$tdw $2" "$ald_ind" "-1,5" "${3:-$ald}"
  sed -i 's/NPRINT=-5 \$END/NPRINT=-5 DFTTYP=B3LYP TDDFT=EXCITE $END\n $DFT NRAD=24 NLEB=146 $END/
    s/^ \$SCF CONV=1.0E-09 \$END/&\n $TDDFT NSTATE=3 IROOT=1 CNVTOL=1.0E-10 $END/
    s/\$FMOPRP CONV=1.0E-09 \$END/$FMOPRP CONV=1.0E-07 MODORB=1 $END/' "$1.inp"
}
td_deck ald_rmtd2 "IXESP=256 ORSHFT=1.0E8
   IEXCIT(1)=2,2 MODGRD=2"
td_deck ald_rmtd0 "IXESP=256 ORSHFT=1.0E8
   IEXCIT(1)=2,2 MODGRD=0"
# The forms and process counts against each other on a 12x50 grid, the same on both sides (they
# agree there as on 24x146, at 0.6 of the cost); the differences need the finer grid.
td_deck ald_rmtd2c "IXESP=256 ORSHFT=1.0E8
   IEXCIT(1)=2,2 MODGRD=2"
td_deck ald_hbtd2 "IXESP=128 MAXCAO=9
   IEXCIT(1)=2,2 MODGRD=2"
td_deck ald_lstd2 "IEXCIT(1)=2,2 MODGRD=2"
cp ald_rmtd2c.inp ald_rmtd2_two.inp
sed 's/^ \$FMO / $GPXJ NGROUP=2 $END\n $FMO /' ald_rmtd2c.inp >ald_rmtd2_groups.inp
sed -i 's/NRAD=24 NLEB=146/NRAD=12 NLEB=50/' ald_rmtd2c.inp ald_hbtd2.inp ald_lstd2.inp ald_rmtd2_two.inp ald_rmtd2_groups.inp
ald_coords="5,1 6,3"
for c in $ald_coords; do
  a=${c%,*} k=${c#*,}
  for sd in p:0.001 m:-0.001; do
    atoms=$(awk -v a="$a" -v k="$k" -v d="${sd#*:}" 'NR == a {$(k + 2) = sprintf("%.8f", $(k + 2) + d)} {print}' <<<"$ald")
    # An energy run takes the gradient run's pair excitations with IEXCIT(3)=1.
    td_deck "aldtd_${a}_${k}_${sd%%:*}" "IXESP=256 ORSHFT=1.0E8
   IEXCIT(1)=2,2,1 MODGRD=2" "$atoms"
    sed -i 's/RUNTYP=GRADIENT/RUNTYP=ENERGY/' "aldtd_${a}_${k}_${sd%%:*}.inp"
    fd_names+=("aldtd_${a}_${k}_${sd%%:*}")
  done
done
fmo stop_removed "RESDIM=0 IXESP=256 CCTYP(1)=CCSD" "1,1,1,1,2,2,2,2" "-1,5" "$ethane"
fmo stop_basis "RESDIM=0 IXESP=128 MAXCAO=9 CCTYP(1)=CCSD" "1,1,1,1,2,2,2,2" "-1,5" "$ethane"
fmo opt_basis "RESDIM=0 IXESP=128 MAXCAO=9" "1,1,1,1,2,2,2,2" "-1,5" "$ethane"
sed 's/RUNTYP=GRADIENT/RUNTYP=OPTFMO/' opt_basis.inp >optfmo_basis.inp
sed 's/RUNTYP=GRADIENT/RUNTYP=ENERGY/' opt_basis.inp >e_basis.inp
sed -i 's/RUNTYP=GRADIENT/RUNTYP=OPTIMIZE/' opt_basis.inp
fmo opt_removed "RESDIM=0 IXESP=256" "1,1,1,1,2,2,2,2" "-1,5" "$ethane"
sed -i 's/RUNTYP=GRADIENT/RUNTYP=OPTIMIZE/; s/^ \$SCF/ $STATPT NSTEP=3 $END\n $SCF/' opt_removed.inp
# The energy runs of the differences: pair and monomer energies to 1e-7 move them by 5e-7 at most.
for d in "${fd_names[@]}"; do sed -i 's/\$FMOPRP CONV=1.0E-09/$FMOPRP CONV=1.0E-07/' "$d.inp"; done
# The energy runs of the differences start from the monomer densities of their gradient run at
# the undisplaced geometry (its FMO file, IREST=2), in half the monomer iterations: the monomer
# loop ends at the same point (the energies move by 1.5e-8 at most, the differences by 7.5e-6).
ref_of() {
  case $1 in
    fd_*) echo propane_esd ;; ewpp_*) echo ew_pp2 ;; ewdc_*) echo ew_dc ;; ewhb_*) echo ew_hb2 ;;
    ewrmmp_*) echo ew_rmmp2 ;; aldtd_*) echo ald_rmtd2 ;;
  esac
}
for r in propane_esd ew_pp2 ew_dc ew_hb2 ew_rmmp2 ald_rmtd2; do mkdir -p "k_$r"; done
set -- ethane propane ethane2 far propane3 propane3_far layers propane_esd layers_esd ew_pp2 ew_pp0 ew_dc ew_nodc \
  ew_rmpp2 ew_rmpp0 ew_rm2 ew_rm0 ew_rmb3 ew_lsb3 ew_hbpp2 ew_hb2 ew_hb0 ew_rmmp2 ew_rmmp0 ew_hbmp2 ew_lsmp2 \
  ald_rmtd2 ald_rmtd0 ald_rmtd2c ald_hbtd2 ald_lstd2
while [ $# -gt 0 ]; do
  for d in "${@:1:4}"; do deck_bg run "$d" 1; done
  deck_wait
  shift $(( $# < 4 ? $# : 4 ))
done
for d in "${fd_names[@]}"; do
  mine "$d" || continue
  r=$(ref_of "$d")
  mkdir -p "k_$d"
  cp "k_$r/$r.F40" "k_$d/$d.F40" || { echo "FAIL: $r left no FMO file"; fail=1; }
  sed -i 's/\$FMOPRP CONV=1.0E-07/& IREST=2/' "$d.inp"
done
set -- "${fd_names[@]}"
while [ $# -gt 0 ]; do
  for d in "${@:1:4}"; do deck_bg run "$d" 1; done
  deck_wait
  shift $(( $# < 4 ? $# : 4 ))
done
run propane3_groups 4
run propane_esd_groups 4
run ew_pp2_two 2
run ew_dc_groups 4
run ew_rm2_two 2
run ew_hb2_two 2
run ew_rmmp2_two 2
run ald_rmtd2_two 2
run ew_rmmp2_groups 4
run ald_rmtd2_groups 4
run stop_removed 1 may_stop
run stop_basis 1 may_stop
run opt_basis 1 may_stop
run optfmo_basis 2 may_stop
run e_basis 1
run opt_removed 1

if [ "$part" != tddft ]; then
plain_rows ethane >ethane.g; plain_rows propane >propane.g
fmo_rows ethane2 2 >ethane2.g
compare "ethane in two fragments: G(2) against the RHF gradient" 1e-7 ethane2.g ethane.g
{ cat ethane.g; echo "0 0 0"; } >ethane_ne.g; fmo_rows far 2 >far.g
compare "ethane and far neon: G(2) against the ethane's gradient and zero" 1e-7 far.g ethane_ne.g
fmo_rows propane3 3 >propane3.g
compare "propane in three fragments: G(3) against the RHF gradient" 5e-7 propane3.g propane.g
{ cat propane.g; echo "0 0 0"; } >propane_ne.g; fmo_rows propane3_far 3 >propane3_far.g
compare "propane and far neon, NBODY=3: G(3) against the propane's gradient and zero" 5e-7 propane3_far.g propane_ne.g
for n in 2 3; do
  fmo_rows propane3 $n >p1.$n; fmo_rows propane3_groups $n >p4.$n
  compare "propane G($n): 4 processes in two groups against one" 1e-8 p4.$n p1.$n
  balanced "propane G($n)" p1.$n
done
for d in ethane2 far; do for n in 1 2; do fmo_rows $d $n >$d.$n; balanced "$d G($n)" $d.$n; done; done
for n in 1 2; do
  fmo_rows propane3 $n >one.$n; fmo_rows layers $n >two.$n
  compare "propane G($n): two layers of one method against one layer" 1e-8 two.$n one.$n
done
fmo_rows propane_esd 2 >esd.g; fmo_rows propane_esd_groups 2 >esd4.g
compare "propane MODGRD=2 G(2): 4 processes in two groups against one" 1e-8 esd4.g esd.g
balanced "propane MODGRD=2 G(2)" esd.g
fmo_rows layers_esd 2 >esd_layers.g
compare "propane MODGRD=2 G(2): two layers of one method against one layer" 1e-8 esd_layers.g esd.g
: >esd.fd
for c in $coords; do
  a=${c%,*} k=${c#*,}
  ep=$(awk '/Euncorr\(2\)=/ {e = $NF} END {print e}' "fd_${a}_${k}_p.out")
  em=$(awk '/Euncorr\(2\)=/ {e = $NF} END {print e}' "fd_${a}_${k}_m.out")
  echo "$a $k ${ep:-nan} ${em:-nan}" >>esd.fd
done
if ! python3 - esd.fd esd.g p1.2 <<'PY'
import sys
g2 = [list(map(float, l.split())) for l in open(sys.argv[2]) if l.strip()]
g0 = [list(map(float, l.split())) for l in open(sys.argv[3]) if l.strip()]
d2, d0 = [], []
for l in open(sys.argv[1]):
    a, k, ep, em = l.split()
    a, k, fd = int(a), int(k), (float(ep) - float(em)) / 0.002
    d2.append(abs(g2[a - 1][k - 1] - fd))
    d0.append(abs(g0[a - 1][k - 1] - fd))
ok = max(d2) <= 4e-3 and all(x < 0.4 * y for x, y in zip(d2, d0))
if not ok:
    print("|G(2) - difference|: MODGRD=2", " ".join(f"{x:.2e}" for x in d2), "MODGRD=0", " ".join(f"{x:.2e}" for x in d0))
sys.exit(0 if ok else 1)
PY
then echo "FAIL: propane MODGRD=2 against central differences"; fail=1; fi
minus() { paste "$1" "$2" | awk '{printf "%.9f %.9f %.9f\n", $1 - $4, $2 - $5, $3 - $6}' >"$3"; }  # minus A B OUT
# fmo_cut_frozen_grad.py pp and dimchg, atom by atom.
cat >ew_pp.ref <<'REF'
-0.001637897 0.000300132 -0.001418381
-0.000669548 -0.000419373 0.000587584
-0.001138986 -0.000919285 0.000786203
-0.000411418 -0.000848573 0.000436696
0.000437525 0.001759209 -0.002488635
-0.000587672 -0.000587515 0.001291152
-0.000218735 -0.000440692 0.000672673
0.000287258 0.000084999 -0.000102838
-0.005188325 0.000782173 -0.000072571
0.001652328 0.000131367 -0.000027322
0.007475470 0.000157559 0.000335438
REF
cat >ew_dc.ref <<'REF'
-0.000127692 -0.000009022 0.000004630
0.000006859 0.000001531 0.000006030
0.000027572 -0.000026856 0.000049519
0.000002238 -0.000002193 -0.000001112
0.000039718 -0.000005999 -0.000020760
-0.000006713 0.000028445 -0.000038947
0.000004170 0.000003595 0.000000740
0.000004579 0.000003793 -0.000000111
-0.000020678 -0.000006679 0.000021419
-0.000001401 -0.000000886 0.000002290
0.000071349 0.000014270 -0.000023698
REF
for d in ew_pp2 ew_pp0 ew_pp2_two ew_dc ew_nodc ew_dc_groups; do fmo_rows $d 2 >$d.g; done
minus ew_pp2.g ew_pp0.g ew_pp_terms.g
compare "ethane and water, MODESP=4: the MODGRD=2 terms against the frozen-orbital differences" 1e-6 ew_pp_terms.g ew_pp.ref
compare "ethane and water, MODESP=4 MODGRD=2: 2 processes against one" 1e-8 ew_pp2_two.g ew_pp2.g
balanced "ethane and water, MODESP=4 MODGRD=2 G(2)" ew_pp2.g
minus ew_dc.g ew_nodc.g ew_dc_terms.g
compare "ethane and water, NBODY=-2 MODGRD=2: the dimer-charge terms against the frozen-orbital differences" 1e-8 ew_dc_terms.g ew_dc.ref
minus ew_dc_groups.g ew_nodc.g ew_dc_groups_terms.g
compare "ethane and water, NBODY=-2 MODGRD=2: the terms on 4 processes in two groups" 1e-8 ew_dc_groups_terms.g ew_dc.ref
balanced "ethane and water, NBODY=-2 MODGRD=2 G(2)" ew_dc.g
for t in pp dc; do
  : >ew$t.fd
  for c in $ew_coords; do
    a=${c%,*} k=${c#*,}
    ep=$(awk '/Euncorr\(2\)=/ {e = $NF} END {print e}' "ew${t}_${a}_${k}_p.out")
    em=$(awk '/Euncorr\(2\)=/ {e = $NF} END {print e}' "ew${t}_${a}_${k}_m.out")
    echo "$a $k ${ep:-nan} ${em:-nan}" >>ew$t.fd
  done
done
fd_check ewpp.fd ew_pp2.g ew_pp0.g 2.5e-3 0.6 || { echo "FAIL: ethane and water, MODESP=4: MODGRD=2 against central differences"; fail=1; }
fd_check ewdc.fd ew_dc.g ew_nodc.g 3e-4 0 || { echo "FAIL: ethane and water, NBODY=-2 MODGRD=2 against central differences"; fail=1; }
# The hybrid orbitals removed: fmo_cut_frozen_grad.py pp removed.
cat >ew_rmpp.ref <<'REF'
-0.001637895 0.000300134 -0.001418382
-0.000669548 -0.000419373 0.000587584
-0.001138987 -0.000919286 0.000786202
-0.000411418 -0.000848574 0.000436696
0.000437525 0.001759209 -0.002488637
-0.000587673 -0.000587516 0.001291154
-0.000218735 -0.000440692 0.000672674
0.000287258 0.000084999 -0.000102837
-0.005188326 0.000782175 -0.000072573
0.001652329 0.000131367 -0.000027321
0.007475472 0.000157557 0.000335440
REF
for d in ew_rmpp2 ew_rmpp0 ew_rm2 ew_rm0 ew_rm2_two ew_rmb3 ew_lsb3; do fmo_rows $d 2 >$d.g; done
compare "ethane and water, B3LYP MODGRD=2: hybrids removed against shifted" 1e-7 ew_rmb3.g ew_lsb3.g
minus ew_rmpp2.g ew_rmpp0.g ew_rmpp_terms.g
compare "ethane and water, hybrids removed, MODESP=4: the MODGRD=2 terms against the frozen-orbital differences" 1e-6 ew_rmpp_terms.g ew_rmpp.ref
compare "ethane and water, MODESP=4 MODGRD=2: hybrids removed against shifted" 1e-7 ew_rmpp2.g ew_pp2.g
compare "ethane and water, MODGRD=2: hybrids removed against shifted" 1e-7 ew_rm2.g ew_nodc.g
compare "ethane and water, hybrids removed, MODGRD=2: 2 processes against one" 1e-8 ew_rm2_two.g ew_rm2.g
balanced "ethane and water, hybrids removed, MODGRD=2 G(2)" ew_rm2.g
balanced "ethane and water, hybrids removed, MODESP=4 MODGRD=2 G(2)" ew_rmpp2.g
: >ewrm.fd
for c in $ew_coords; do
  a=${c%,*} k=${c#*,}
  ep=$(awk '/Euncorr\(2\)=/ {e = $NF} END {print e}' "ewrmmp_${a}_${k}_p.out")
  em=$(awk '/Euncorr\(2\)=/ {e = $NF} END {print e}' "ewrmmp_${a}_${k}_m.out")
  echo "$a $k ${ep:-nan} ${em:-nan}" >>ewrm.fd
done
fd_check ewrm.fd ew_rm2.g ew_rm0.g 3e-4 0.4 || { echo "FAIL: ethane and water, hybrids removed: MODGRD=2 against central differences"; fail=1; }
for d in ew_hbpp2 ew_hb2 ew_hb0 ew_hb2_two; do fmo_rows $d 2 >$d.g; done
compare "ethane and water, MODESP=4 MODGRD=2: hybrid-orbital basis against hybrids removed" 1e-7 ew_hbpp2.g ew_rmpp2.g
compare "ethane and water, MODGRD=2: hybrid-orbital basis against hybrids removed" 1e-7 ew_hb2.g ew_rm2.g
compare "ethane and water, hybrid-orbital basis, MODGRD=2: 2 processes against one" 1e-8 ew_hb2_two.g ew_hb2.g
balanced "ethane and water, hybrid-orbital basis, MODGRD=2 G(2)" ew_hb2.g
: >ewhb.fd
for c in $ew_coords; do
  a=${c%,*} k=${c#*,}
  ep=$(awk '/Euncorr\(2\)=/ {e = $NF} END {print e}' "ewhb_${a}_${k}_p.out")
  em=$(awk '/Euncorr\(2\)=/ {e = $NF} END {print e}' "ewhb_${a}_${k}_m.out")
  echo "$a $k ${ep:-nan} ${em:-nan}" >>ewhb.fd
done
fd_check ewhb.fd ew_hb2.g ew_hb0.g 3e-4 0.4 || { echo "FAIL: ethane and water, hybrid-orbital basis: MODGRD=2 against central differences"; fail=1; }
for d in ew_rmmp2 ew_rmmp0 ew_hbmp2 ew_lsmp2 ew_rmmp2_two; do fmo_rows $d 2 >$d.g; done
compare "ethane and water, MP2 MODGRD=2: hybrids removed against shifted" 1e-7 ew_rmmp2.g ew_lsmp2.g
compare "ethane and water, MP2 MODGRD=2: hybrid-orbital basis against hybrids removed" 1e-7 ew_hbmp2.g ew_rmmp2.g
compare "ethane and water, hybrids removed, MP2 MODGRD=2: 2 processes against one" 2e-7 ew_rmmp2_two.g ew_rmmp2.g
fmo_rows ew_rmmp2_groups 2 >ew_rmmp2_groups.g
compare "ethane and water, hybrids removed, MP2 MODGRD=2: 4 processes in two groups against one" 2e-7 ew_rmmp2_groups.g ew_rmmp2.g
balanced "ethane and water, hybrids removed, MP2 MODGRD=2 G(2)" ew_rmmp2.g
: >ewrmmp.fd
for c in $ew_coords; do
  a=${c%,*} k=${c#*,}
  ep=$(awk '/Ecorr  \(2\)=/ {e = $NF} END {print e}' "ewrmmp_${a}_${k}_p.out")
  em=$(awk '/Ecorr  \(2\)=/ {e = $NF} END {print e}' "ewrmmp_${a}_${k}_m.out")
  echo "$a $k ${ep:-nan} ${em:-nan}" >>ewrmmp.fd
done
fd_check ewrmmp.fd ew_rmmp2.g ew_rmmp0.g 3e-4 0.4 || { echo "FAIL: ethane and water, hybrids removed, MP2: MODGRD=2 against central differences"; fail=1; }
for d in stop_removed stop_basis; do
  has $d "CCTYP HAS NO ANALYTIC NUCLEAR GRADIENT PROGRAMMED."
  grep -q "no BSSE: G(" $d.out && { echo "FAIL: $d prints a gradient"; fail=1; }
done
for d in opt_basis optfmo_basis; do
  [ "$(cat $d.rc)" != 0 ] || { echo "FAIL: $d: a search in the hybrid-orbital basis ran"; fail=1; }
  grep -q "Euncorr(1)=\|no BSSE: G(" $d.out && { echo "FAIL: $d computed the fragments"; fail=1; }
  has $d " A GEOMETRY SEARCH (RUNTYP=OPTIMIZE OR OPTFMO) OF AN FMO RUN IN THE HYBRID-ORBITAL BASIS (IXESP BIT VALUE 128) IS NOT PART OF KORVID:"
  has $d " IXESP=256 TAKES THE SAME HYBRID ORBITALS OUT OF THE ORBITAL SPACE, WITH THE SAME ENERGY AND GRADIENT; SEARCH WITH IT."
  has $d " EXECUTION OF KORVID TERMINATED -ABNORMALLY- AT "
done
e_first() { awk 'index($0, "Euncorr(2)=") {sub(/.*=/, ""); print $1; exit}' "$1.out"; }
[ "$(grep -c 'NSERCH' opt_removed.out)" -ge 3 ] || { echo "FAIL: opt_removed: the search took no steps"; fail=1; }
awk -v a="$(e_first opt_removed)" -v b="$(e_first e_basis)" 'BEGIN {d = a - b; exit !(a != "" && b != "" && d <= 1e-8 && d >= -1e-8)}' ||
  { echo "FAIL: the search with the hybrid orbitals removed does not start at the hybrid-orbital basis's E(2)"; fail=1; }
fi

if [ "$part" != main ]; then
for d in ald_rmtd2 ald_rmtd0 ald_rmtd2c ald_hbtd2 ald_lstd2 ald_rmtd2_two; do fmo_rows $d 2 >$d.g; done
compare "acetaldehyde and water, TDDFT MODGRD=2: hybrids removed against shifted" 2e-7 ald_rmtd2c.g ald_lstd2.g
compare "acetaldehyde and water, TDDFT MODGRD=2: hybrid-orbital basis against hybrids removed" 1e-7 ald_hbtd2.g ald_rmtd2c.g
compare "acetaldehyde and water, hybrids removed, TDDFT MODGRD=2: 2 processes against one" 1e-8 ald_rmtd2_two.g ald_rmtd2c.g
fmo_rows ald_rmtd2_groups 2 >ald_rmtd2_groups.g
compare "acetaldehyde and water, hybrids removed, TDDFT MODGRD=2: 4 processes in two groups against one" 1e-8 ald_rmtd2_groups.g ald_rmtd2c.g
balanced "acetaldehyde and water, hybrids removed, TDDFT MODGRD=2 G(2)" ald_rmtd2.g
has ald_rmtd2 "TD-DFT ENERGY GRADIENT CALCULATION"
: >aldtd.fd
for c in $ald_coords; do
  a=${c%,*} k=${c#*,}
  ep=$(awk '/Eexc   \(2\)=/ {e = $NF} END {print e}' "aldtd_${a}_${k}_p.out")
  em=$(awk '/Eexc   \(2\)=/ {e = $NF} END {print e}' "aldtd_${a}_${k}_m.out")
  echo "$a $k ${ep:-nan} ${em:-nan}" >>aldtd.fd
done
fd_check aldtd.fd ald_rmtd2.g ald_rmtd0.g 2e-4 0.3 2 || { echo "FAIL: acetaldehyde and water, hybrids removed, TDDFT: MODGRD=2 against central differences"; fail=1; }
fi
exit $fail
