#!/usr/bin/env bash
# fmo_tddft_gradient.sh ROOT BUILD: the FMO-TDDFT excited-state gradient (B3LYP, 6-31G, 48x110
# grid, bohr, $SCF and $FMOPRP CONV=1.0E-09,
# 1.0E-07 in the displaced energy runs of the TDDFT differences, NSTATE=3, IROOT=1, IEXCIT(1)=1,2,
# RESDIM=0, RESPPC=0, RESPAP=0, MODESP=0) against korvid's own runs (no packaged program runs
# FMO). The excited fragment is a formaldehyde: its n->pi* state lies far below the waters'
# states, so the first state of every n-mer that holds it is that excitation.
# - formaldehyde alone (NFRAG=1): G(1) is the plain TDDFT gradient (1e-8; found 4e-9), and formaldehyde and a
#   water (the pair has no environment, so its excited state is the plain molecule's): G(2) is the
#   plain TDDFT gradient of the seven atoms (1e-7; found 1e-9); the plain gradients with their rigid
#   translations and rotations projected out here (mass weighted), as the FMO-DFT gradient has
#   them (unprojected the pair's is 1.6e-5 away);
# - formaldehyde and two waters: G(2) with the embedding-potential derivative (MODGRD=2) within
#   5e-5 of central differences (0.001 bohr) of Eexc(2) on three coordinates (found 2.5e-5, the
#   grid-weight terms the gradient has not; 5.4e-6 on 64x194, at twice the cost; the
#   excitation density left out of the pairs' and the monomer's embedding derivative gives 1.1e-4
#   to 1.8e-4, excited-state densities kept in place of the monomers' SCF ones 5.7e-4 to 1.7e-3),
#   the default MODGRD=0 within 6e-4 (found 4.1e-4: the embedding derivative it leaves out); the
#   gradient run's Eexc(2) and Eground(2) are those of an energy run with IEXCIT(3)=1 (1e-9);
#   2 processes and 4 processes in two groups give one process's G(2) (1e-8), and so does a
#   two-layer run (B3LYP, then B3LYP with TDDFT) with every fragment in layer 2 (1e-8);
# - RESDIM=2.0, RCORSD=0.8: the pair of formaldehyde and the far water computes no excited state
#   (type N) and takes the monomers' SCF energies off, so the SCF gradient of the excited monomer:
#   G(2) within 3e-4 of the differences at one coordinate (found 2.9e-5, 4.9e-5 on 64x194; with
#   the excited monomer's gradient in its place 1.3e-1);
# - IEXCIT(2)=1 (the pairs compute the ground state): the two-body excitation energy is the
#   monomer's (Eexcit(2) = Eexcit(1), 1e-9; each pair took the excitation off again, -0.150 for
#   +0.150), and G(2) within 1e-3 of the differences at one coordinate (found 9.7e-5, 1.2e-4 on
#   64x194; 1.5e-3 at another: the excited monomer's response to its embedding, which no excited
#   pair cancels here);
# - FMO2-MP2 of three waters: the gradient run's Ecorr(2) and Euncorr(2) are the energy run's
#   (1e-9; the monomers' relaxed densities in the pairs' embedding moved them by 2e-5); with
#   RESDIM=2.0, RCORSD=0.9 (the pair of waters 1 and 3 uncorrelated) G(2) within 3e-4 of central
#   differences of Ecorr(2) at two coordinates (found 8.7e-5; with the MP2 monomers' gradients
#   taken off for that pair 3.1e-2), the same on 4 processes in two groups (1e-7; found 5.5e-8,
#   as without RCORSD: 6.7e-8 in groups, 1.9e-8 on 2 processes);
# - two layers with pairs left uncorrelated: every water in layer 2 (both layers MP2) gives the
#   one-layer G(2) (1e-8; found 1e-9; with the layers' SCF gradients of the monomers summed
#   together 3.3e-2), and so does the TDDFT case above with every fragment in layer 2; water 2
#   alone in an RHF layer 1 (the pair 3-1 of layer 2 uncorrelated, the pairs with water 2 RHF
#   ones): G(2) within 3e-4 of central differences of Ecorr(2) at three coordinates (found
#   7.9e-5); water 1 alone in an RHF/STO-3G layer 1 (the pair 3-1 of layer 1, water 3 computed
#   again in layer 2): within 1e-3 at two coordinates (found 2.0e-4, the monomers' response to
#   the embedding that changes between the layers; with the pair taking water 3's layer-2
#   gradient off in place of its layer-1 one 3.9e-2).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch fmotdgrad
fail=0

h2co="C 6 0.0 0.0 0.0
O 8 0.0 0.0 2.28
H 1 0.0 1.77 -1.10
H 1 0.0 -1.77 -1.10"
water_a="O 8 0.3 0.2 7.7
H 1 0.1 0.1 5.9
H 1 0.2 1.9 8.3"
water_b="O 8 4.8 0.1 -2.6
H 1 5.5 1.5 -3.5
H 1 5.5 -1.4 -3.4"
three="$h2co
$water_a
$water_b"

head_cards() {  # head_cards RUNTYP CONTRL-WORDS
  echo " \$CONTRL RUNTYP=$1 UNITS=BOHR $2 \$END"
  echo " \$SCF CONV=1.0E-09 \$END"
  case "$2" in *TDDFT=*)
    echo " \$DFT $grid \$END"
    echo " \$TDDFT NSTATE=3 IROOT=1 \$END" ;;
  esac
  echo " \$BASIS GBASIS=N31 NGAUSS=6 \$END"
}
td="DFTTYP=B3LYP TDDFT=EXCITE"
# The grid of the TDDFT decks written next. The gradient has no grid-weight terms: against central
# differences on its own grid it lies 2.5e-5 off on 48x110 (2.0e-5 to 2.7e-5 on 48x146, 48x194
# and 64x146, 5.4e-6 on 64x194, whose runs take twice as long), half the 5e-5 of the check, which
# guards against terms of 1.1e-4 and more.
grid="NRAD=48 NLEB=110"
# fmo NAME RUNTYP CONTRL-WORDS FMO-WORDS ATOMS: the first four atoms are fragment 1 when the first
# is a carbon, then three atoms a fragment.
fmo() {
  local nat indat first=3
  nat=$(grep -c . <<<"$5")
  [ "$(head -1 <<<"$5" | cut -c1)" = C ] && first=4
  indat=$(awk -v n="$nat" -v f="$first" 'BEGIN {for (a = 1; a <= n; a++) printf "%s%d", (a > 1 ? "," : ""), a <= f ? 1 : int((a - f - 1) / 3) + 2}')
  {
    head_cards "$2" "$3"
    echo " \$FMOPRP CONV=1.0E-09 \$END"
    echo " \$FMO    NFRAG=$(((nat - first) / 3 + 1)) INDAT(1)=$indat"
    echo "   RESDIM=0 RESPPC=0 RESPAP=0 MODESP=0"
    echo "   $4 \$END"
    echo " \$FMOXYZ"; echo "$5"; echo " \$END"
    echo " \$DATA"; echo "$1"; echo "C1"; printf 'H 1\nC 6\nO 8\n'; echo " \$END"
  } >"$1.inp"
}
# loose NAME...: the displaced energy runs converge the fragments and the monomer densities to
# 1e-7: their Eexc(2) move by 1e-12 (the differences by 5e-7 at most, from the printed digit; the
# largest against each gradient not at all), a fifth of their CPU less.
loose() { local d; for d in "$@"; do sed -i 's/CONV=1\.0E-09/CONV=1.0E-07/' "$d.inp"; done; }
plain() {  # plain NAME ATOMS
  { head_cards GRADIENT "$td"; echo " \$DATA"; echo "$1"; echo "C1"; echo "$2"; echo " \$END"; } >"$1.inp"
}
shifted() {  # shifted ATOM COMPONENT DELTA
  awk -v a="$1" -v k="$2" -v d="$3" 'NR == a {$(k + 2) = sprintf("%.6f", $(k + 2) + d)} {print}' <<<"$three"
}
run() {  # run NAME [NPROC]
  "$root/korvid-run" "$1.inp" "${2:-1}" >"$1.out" 2>"$1.err"
  local rc=$?
  if [ $rc -ne 0 ] || ! grep -q "EXECUTION OF KORVID TERMINATED NORMALLY" "$1.out"; then
    echo "FAIL: $1 ended with status $rc"; tail -15 "$1.out"; tail -3 "$1.err"; fail=1; return 1
  fi
  return 0
}
fmo_rows() { awk -v n="$2" 'index($0, "no BSSE: G(" n ")") {on=1; next} on && /^ +[0-9]+ +[0-9]+ +[0-9.]+ / {print $4, $5, $6} on && /MAXIMUM GRADIENT/ {on=0}' "$1.out"; }
plain_rows() { awk '/GRADIENT OF THE ENERGY/ {n=0; delete r} /^ +[0-9]+ [A-Z]+ +-?[0-9]+\.[0-9]+ +-?[0-9]+\.[0-9]+ +-?[0-9]+\.[0-9]+ *$/ {r[++n]=$3 " " $4 " " $5} END {for (i = 1; i <= n; i++) print r[i]}' "$1.out"; }
energy() { awk -v l="$2" 'index($0, l) {s = substr($0, index($0, l) + length(l)); split(s, f, " "); e = f[1]} END {print e}' "$1.out"; }
compare() {  # compare WHAT TOL FILE-A FILE-B
  if ! python3 - "$2" "$3" "$4" <<'PY'
import sys
tol = float(sys.argv[1])
a = [list(map(float, l.split())) for l in open(sys.argv[2]) if l.strip()]
b = [list(map(float, l.split())) for l in open(sys.argv[3]) if l.strip()]
if not a or len(a) != len(b):
    print(f"rows: {len(a)} against {len(b)}"); sys.exit(1)
worst = max(abs(x - y) for ra, rb in zip(a, b) for x, y in zip(ra, rb))
if worst > tol:
    print(f"largest difference {worst:.3e}"); sys.exit(1)
PY
  then echo "FAIL: $1 (tolerance $2)"; fail=1; fi
}
same_energy() {  # same_energy WHAT LABEL NAME-A NAME-B
  local a b
  a=$(energy "$3" "$2") b=$(energy "$4" "$2")
  if [ -z "$a" ] || [ -z "$b" ] || ! python3 -c "import sys; sys.exit(0 if abs($a - ($b)) <= 1e-9 else 1)"; then
    echo "FAIL: $1: [$2] ${a:-missing} against ${b:-missing}"; fail=1
  fi
}

# projected ATOMS RAW: a plain Kohn-Sham gradient with its rigid translations and rotations
# projected out (mass weighted), as the FMO-DFT gradient has them.
projected() {
  printf '%s\n' "$1" >proj.xyz
  python3 "$root/tests/decks/lib/rigid_projection.py" proj.xyz "$2"
}

# The one- and two-fragment identities.
fmo one GRADIENT "$td" "IEXCIT(1)=1,1" "$h2co"
plain one_plain "$h2co"
fmo pair GRADIENT "$td" "IEXCIT(1)=1,2 MODGRD=2" "$h2co
$water_a"
plain pair_plain "$h2co
$water_a"
# Three fragments: the MODGRD=2 gradient (g2c), against which the central differences, the energy
# run, the layers and the runs on several processes are held, and the MODGRD=0 one.
coords="1,3 5,3 6,3"
fmo g2c GRADIENT "$td" "IEXCIT(1)=1,2 MODGRD=2" "$three"
fmo e0 ENERGY "$td" "IEXCIT(1)=1,2,1" "$three"
fmo layers GRADIENT "$td" "IEXCIT(1)=1,2 MODGRD=2 NLAYER=2 LAYER(1)=2,2,2
   DFTTYP(1)=B3LYP,B3LYP TDDFT(1)=NONE,EXCITE" "$three"
sed -i 's/^O 8$/O 8\nH-2 1\nC-2 6\nO-2 8/' layers.inp
fmo g0 GRADIENT "$td" "IEXCIT(1)=1,2 MODGRD=0" "$three"
names=(one one_plain pair pair_plain g2c e0 layers g0)
for c in $coords; do
  a=${c%,*} k=${c#*,}
  fmo "d_${a}_${k}_p" ENERGY "$td" "IEXCIT(1)=1,2,1" "$(shifted "$a" "$k" 0.001)"
  fmo "d_${a}_${k}_m" ENERGY "$td" "IEXCIT(1)=1,2,1" "$(shifted "$a" "$k" -0.001)"
  loose "d_${a}_${k}_p" "d_${a}_${k}_m"
  names+=("d_${a}_${k}_p" "d_${a}_${k}_m")
done
runs "${names[@]}"
cp g2c.inp g2_np2.inp
sed 's/^ \$FMO / $GPXJ NGROUP=2 $END\n $FMO /' g2c.inp >g2_groups.inp
run g2_np2 2
run g2_groups 4

fmo_rows one 1 >one.g; plain_rows one_plain >one_plain.raw
projected "$h2co" one_plain.raw >one_plain.g
compare "one fragment: G(1) against the plain TDDFT gradient" 1e-8 one.g one_plain.g
fmo_rows pair 2 >pair.g; plain_rows pair_plain >pair_plain.raw
projected "$h2co
$water_a" pair_plain.raw >pair_plain.g
compare "two fragments: G(2) against the plain TDDFT gradient of the pair" 1e-7 pair.g pair_plain.g
for x in g0 g2c g2_np2 g2_groups layers; do fmo_rows $x 2 >$x.g; done
compare "two layers, every fragment in the TDDFT one: G(2) against the one-layer run" 1e-8 layers.g g2c.g
compare "G(2) on 2 processes against one" 1e-8 g2_np2.g g2c.g
compare "G(2) on 4 processes in two groups against one" 1e-8 g2_groups.g g2c.g
in_groups() { grep -q "GPXJ IS ABOUT TO SWITCH GROUPS" "$1.out" || { echo "FAIL: $1 did not run in groups"; fail=1; }; }
in_groups g2_groups
same_energy "the gradient run's excited total against the energy run's" "Eexc   (2)=" g2c e0
same_energy "the gradient run's ground total against the energy run's" "Eground(2)=" g2c e0
: >fd.txt
for c in $coords; do
  a=${c%,*} k=${c#*,}
  echo "$a $k $(energy "d_${a}_${k}_p" "Eexc   (2)=") $(energy "d_${a}_${k}_m" "Eexc   (2)=")" >>fd.txt
done
for x in "g2c 5e-5" "g0 6e-4"; do
  set -- $x
  if ! python3 - "$2" fd.txt "$1.g" <<'PY'
import sys
tol = float(sys.argv[1])
g = [list(map(float, l.split())) for l in open(sys.argv[3]) if l.strip()]
worst = 0.0
for l in open(sys.argv[2]):
    f = l.split()
    if len(f) != 4 or len(g) < int(f[0]):
        print("missing energies or gradient rows:", l.strip()); sys.exit(1)
    a, k, fd = int(f[0]), int(f[1]), (float(f[2]) - float(f[3])) / 0.002
    worst = max(worst, abs(g[a - 1][k - 1] - fd))
if worst > tol:
    print(f"largest |G(2) - difference| {worst:.2e}"); sys.exit(1)
PY
  then echo "FAIL: $1: G(2) against central differences of Eexc(2) (tolerance $2)"; fail=1; fi
done

# Pairs left uncorrelated within RESDIM (RCORSD=0.8: the pair of formaldehyde and the far water
# computes no excited state) take the monomers' SCF energies off, and so their SCF gradients.
rc="RESDIM=2.0 RCORSD=0.8 IEXCIT(1)=1,2,1"
fmo n_g GRADIENT "$td" "$rc MODGRD=2" "$three"
fmo n_1_3_p ENERGY "$td" "$rc" "$(shifted 1 3 0.001)"
fmo n_1_3_m ENERGY "$td" "$rc" "$(shifted 1 3 -0.001)"
loose n_1_3_p n_1_3_m
fmo n_layers GRADIENT "$td" "$rc MODGRD=2 NLAYER=2 LAYER(1)=2,2,2
   DFTTYP(1)=B3LYP,B3LYP TDDFT(1)=NONE,EXCITE" "$three"
sed -i 's/^O 8$/O 8\nH-2 1\nC-2 6\nO-2 8/' n_layers.inp
runs n_g n_1_3_p n_1_3_m n_layers
fmo_rows n_g 2 >n_g.g
fmo_rows n_layers 2 >n_layers.g
compare "TDDFT, a pair beyond RCORSD, every fragment in layer 2: G(2) against the one-layer run" 1e-8 n_layers.g n_g.g
echo "1 3 $(energy n_1_3_p "Eexc   (2)=") $(energy n_1_3_m "Eexc   (2)=")" >n.fd
fd_check() {  # fd_check WHAT TOL FD-FILE GRADIENT-FILE
  if ! python3 - "$2" "$3" "$4" <<'PY'
import sys
tol = float(sys.argv[1])
g = [list(map(float, l.split())) for l in open(sys.argv[3]) if l.strip()]
worst = 0.0
for l in open(sys.argv[2]):
    f = l.split()
    if len(f) != 4 or len(g) < int(f[0]):
        print("missing energies or gradient rows:", l.strip()); sys.exit(1)
    a, k, fd = int(f[0]), int(f[1]), (float(f[2]) - float(f[3])) / 0.002
    worst = max(worst, abs(g[a - 1][k - 1] - fd))
if worst > tol:
    print(f"largest |G(2) - difference| {worst:.2e}"); sys.exit(1)
PY
  then echo "FAIL: $1: G(2) against central differences (tolerance $2)"; fail=1; fi
}
fd_check "TDDFT, a pair beyond RCORSD" 3e-4 n.fd n_g.g
if ! grep -A4 "I    J DL" n_g.out | grep -q "^ *3 *1 N1"; then
  echo "FAIL: the far pair is not an uncorrelated one"; fail=1
fi

# IEXCIT(2)=1: the pairs compute no excited state and take the excited monomer's SCF energy and
# gradient off, so the two-body excitation is the monomer's.
fmo x1_g GRADIENT "$td" "IEXCIT(1)=1,1 MODGRD=2" "$three"
fmo x1_1_3_p ENERGY "$td" "IEXCIT(1)=1,1,1" "$(shifted 1 3 0.001)"
fmo x1_1_3_m ENERGY "$td" "IEXCIT(1)=1,1,1" "$(shifted 1 3 -0.001)"
loose x1_1_3_p x1_1_3_m
runs x1_g x1_1_3_p x1_1_3_m
x1=$(energy x1_g "Eexcit (1)=") x2=$(energy x1_g "Eexcit (2)=")
if [ -z "$x1" ] || [ -z "$x2" ] || ! python3 -c "import sys; sys.exit(0 if abs($x1 - ($x2)) <= 1e-9 else 1)"; then
  echo "FAIL: IEXCIT(2)=1: two-body excitation ${x2:-missing} against the monomer's ${x1:-missing}"; fail=1
fi
fmo_rows x1_g 2 >x1_g.g
echo "1 3 $(energy x1_1_3_p "Eexc   (2)=") $(energy x1_1_3_m "Eexc   (2)=")" >x1.fd
fd_check "IEXCIT(2)=1" 1e-3 x1.fd x1_g.g

# FMO2-MP2: the gradient run's totals are the energy run's.
waters="O 8 0.0 0.0 0.0
H 1 1.430 1.107 0.0
H 1 -1.430 1.107 0.0
O 8 0.0 -5.45 0.3
H 1 0.0 -3.62 0.15
H 1 0.0 -5.95 2.05
O 8 5.2 -2.6 -0.4
H 1 3.85 -3.85 -0.2
H 1 5.9 -2.7 -2.1"
fmo mp2_g GRADIENT "MPLEVL=2" "MODGRD=2" "$waters"
fmo mp2_e ENERGY "MPLEVL=2" "MODGRD=2" "$waters"
mwaters() {  # mwaters ATOM COMPONENT DELTA
  awk -v a="$1" -v k="$2" -v d="$3" 'NR == a {$(k + 2) = sprintf("%.6f", $(k + 2) + d)} {print}' <<<"$waters"
}
# RCORSD=0.9 leaves the pair of waters 1 and 3 uncorrelated.
mc="RESDIM=2.0 RCORSD=0.9 MODGRD=2"
fmo mp2_n GRADIENT "MPLEVL=2" "$mc" "$waters"
mp2n=(mp2_g mp2_e mp2_n)
for c in 1,2 9,3; do
  a=${c%,*} k=${c#*,}
  fmo "mp2_${a}_${k}_p" ENERGY "MPLEVL=2" "$mc" "$(mwaters "$a" "$k" 0.001)"
  fmo "mp2_${a}_${k}_m" ENERGY "MPLEVL=2" "$mc" "$(mwaters "$a" "$k" -0.001)"
  mp2n+=("mp2_${a}_${k}_p" "mp2_${a}_${k}_m")
done
sed 's/^ \$FMO / $GPXJ NGROUP=2 $END\n $FMO /' mp2_n.inp >mp2_n_groups.inp
# Two layers: every water in layer 2; water 2 alone in an RHF layer 1 (the uncorrelated pair in
# layer 2); water 1 alone in it (the pair 3-1 of layer 1, after which water 3 is computed again).
fmo mp2_same GRADIENT "MPLEVL=2" "$mc NLAYER=2 LAYER(1)=2,2,2 MPLEVL(1)=2,2" "$waters"
mp2n+=(mp2_same)
lcoords=([2]="1,2 5,1 9,3" [1]="1,2 9,3") ltol=([2]=3e-4 [1]=1e-3)
for l in 2 1; do
  ml="$mc NLAYER=2 LAYER(1)=$([ $l = 2 ] && echo 2,1,2 || echo 1,2,2) MPLEVL(1)=0,2"
  fmo mp2_l$l GRADIENT "MPLEVL=2" "$ml" "$waters"
  mp2n+=(mp2_l$l)
  for c in ${lcoords[$l]}; do
    a=${c%,*} k=${c#*,}
    fmo "mp2_l${l}_${a}_${k}_p" ENERGY "MPLEVL=2" "$ml" "$(mwaters "$a" "$k" 0.001)"
    fmo "mp2_l${l}_${a}_${k}_m" ENERGY "MPLEVL=2" "$ml" "$(mwaters "$a" "$k" -0.001)"
    mp2n+=("mp2_l${l}_${a}_${k}_p" "mp2_l${l}_${a}_${k}_m")
  done
done
# Water 1 alone in layer 1: that layer in STO-3G, so that nothing of one layer stands in for the
# other's.
for x in "${mp2n[@]}"; do
  case $x in
    mp2_same | mp2_l2*) sed -i 's/^O 8$/O 8\nH-2 1\nO-2 8/' "$x.inp" ;;
    mp2_l1*) sed -i '/^ \$BASIS/d; s/^H 1$/H 1\n STO 3\n\nH-2 1\n N31 6\n/; s/^C 6$/C 6\n STO 3\n/; s/^O 8$/O 8\n STO 3\n\nO-2 8\n N31 6\n/' "$x.inp" ;;
  esac
done
runs "${mp2n[@]}"
run mp2_n_groups 4
same_energy "MP2: the gradient run's correlated total against the energy run's" "Ecorr  (2)=" mp2_g mp2_e
same_energy "MP2: the gradient run's uncorrelated total against the energy run's" "Euncorr(2)=" mp2_g mp2_e
fmo_rows mp2_n 2 >mp2_n.g; fmo_rows mp2_n_groups 2 >mp2_n_groups.g
: >mp2_n.fd
for c in 1,2 9,3; do
  a=${c%,*} k=${c#*,}
  echo "$a $k $(energy "mp2_${a}_${k}_p" "Ecorr  (2)=") $(energy "mp2_${a}_${k}_m" "Ecorr  (2)=")" >>mp2_n.fd
done
fd_check "MP2, a pair beyond RCORSD" 3e-4 mp2_n.fd mp2_n.g
if ! grep -A4 "I    J DL" mp2_n.out | grep -q "^ *3 *1 N1"; then
  echo "FAIL: MP2: the pair 3-1 is not an uncorrelated one"; fail=1
fi
compare "MP2 with a pair beyond RCORSD: 4 processes in two groups against one" 1e-7 mp2_n_groups.g mp2_n.g
in_groups mp2_n_groups
fmo_rows mp2_same 2 >mp2_same.g
compare "MP2, a pair beyond RCORSD, every water in layer 2: G(2) against the one-layer run" 1e-8 mp2_same.g mp2_n.g
for l in 2 1; do
  fmo_rows mp2_l$l 2 >mp2_l$l.g
  : >mp2_l$l.fd
  for c in ${lcoords[$l]}; do
    a=${c%,*} k=${c#*,}
    echo "$a $k $(energy "mp2_l${l}_${a}_${k}_p" "Ecorr  (2)=") $(energy "mp2_l${l}_${a}_${k}_m" "Ecorr  (2)=")" >>mp2_l$l.fd
  done
  fd_check "MP2, two layers, the pair 3-1 beyond RCORSD in layer $l" ${ltol[$l]} mp2_l$l.fd mp2_l$l.g
  if ! grep -A4 "I    J DL" mp2_l$l.out | grep -q "^ *3 *1 N$l"; then
    echo "FAIL: two MP2 layers: the pair 3-1 is not an uncorrelated pair of layer $l"; fail=1
  fi
done

[ $fail -eq 0 ] && echo "fmo_tddft_gradient: all checks passed"
exit $fail
