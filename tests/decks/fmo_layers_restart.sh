#!/usr/bin/env bash
# fmo_layers_restart.sh ROOT BUILD: energy restarts of FMO3 in two layers (NBODY=3, bohr, 6-31G,
# RESDIM=0, RITRIM 0,0,0,0, $SCF CONV=1.0E-09, $FMOPRP CONV=1.0E-08, layer 1 RHF, layer 2 MP2),
# resumed on the first run's scratch files from the energy groups it punched. A layer's trimers are
# measured from its own pairs, among them the pairs of two fragments above it that it computes for
# them; those are punched in its $FMOEND group with its layer and read back beside the table. The
# file is left in layer 2, so the resumed run starts there and takes the n-mers of layer 1 from the
# groups. Checked against the uninterrupted run:
# - four waters, layers 1,2,2,2: the pairs 3,2, 4,2 and 4,3 are punched with layer 1 (for its
#   trimers) and with layer 2 (their own); IREST=9 with the three groups: nothing computed, the
#   same Ecorr, Euncorr and Edelta of E(1), E(2), E(3) (2e-9, the punched digits), and the resumed
#   run punches the layer-1 lines of those pairs again;
# - the same with $FMOENT holding the trimers of layer 1 only: layer 2 computes trimer 4,3,2 from
#   the densities of the file, same totals (2e-9);
# - three waters, layers 1,2,2: the one trimer is of layer 1 through its K alone (fragments 3 and 2
#   are of layer 2) and is read back with it, its pair 3,2 of layer 1 too: same totals (2e-9);
#   without that pair's layer-1 line the run stops with the reason; without its layer-2 line layer
#   2 computes it again (same totals); IREST=4 takes the trimer from $FMOENT too
#   (same totals), and so does IREST=2, which runs the monomer loop of layer 2 from the densities
#   of the file again (to CONV: 1e-7); IREST=2 without the trimer's line stops with the reason;
# - the four waters on 4 processes in two groups, resumed with IREST=9 from the lines of every group
#   master's punch file: the same totals (2e-9); five waters (layers 1,2,2,2,2) in the same
#   groups with a fixed turn resumed with IREST=4: layer 2 computes its four trimers again, two of
#   them in the second group, at the same totals (2e-9);
# - the two-layer FMO3-RHF/FMO2-MP2 mode (IXESP=64; layer 1 computes every trimer and punches it
#   with layer 1) resumed with IREST=9 from layer 2: the same totals (2e-9);
# - FMO2 of the three waters (STO-3G, RHF in both layers 1,2,2) among two effective-fragment
#   waters (H2ORHF): the one-layer run's E(1) and E(2) (1e-8), and resumed from layer 2 with
#   IREST=4 (nothing computed), IREST=3 (pair 3,2 of layer 2 again) and IREST=2 (layer 2's
#   monomers from the densities again, to CONV: 1e-7) the same totals; the effective fragments'
#   step runs in the layer the restart starts in.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch fmolayrst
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
water_e="O 8 3.0 4.3 0.0
H 1 4.4 5.3 0.8
H 1 3.2 4.9 -1.7"

fmo() {  # fmo NAME LAYERS FMOPRP-WORDS ATOMS...: one water a fragment
  local name=$1 layers=$2 prp=$3; shift 3
  local indat
  indat=$(for f in $(seq 1 $#); do printf '%s,%s,%s,' "$f" "$f" "$f"; done)
  {
    echo " \$CONTRL RUNTYP=ENERGY UNITS=BOHR NPRINT=-5 \$END"
    echo " \$SCF CONV=1.0E-09 \$END"
    echo " \$BASIS GBASIS=N31 NGAUSS=6 \$END"
    echo " \$FMOPRP CONV=1.0E-08 $prp \$END"
    echo " \$FMO    NFRAG=$# NBODY=3 RESDIM=0 RITRIM(1)=0,0,0,0"
    echo "   INDAT(1)=${indat%,}"
    echo "   NLAYER=2 LAYER(1)=$layers MPLEVL(1)=0,2 \$END"
    echo " \$FMOXYZ"; printf '%s\n' "$@"; echo " \$END"
    echo " \$DATA"; echo "$name"; echo "C1"; printf 'H 1\nO 8\nH-2 1\nO-2 8\n'; echo " \$END"
  }
}
# job NAME SCRATCH [NPROC]: NAME.inp into NAME.out, on the kept scratch files of SCRATCH.
job() {
  KORVID_SCRATCH=$PWD/$2 "$root/korvid-run" "$1.inp" "${3:-1}" >"$1.out" 2>"$1.err"
}
# groups PUNCH...: every $FMOENM, $FMOEND and $FMOENT line of the punch files in one group each
# (a file holds one group of each a layer), the n-mers' orbital groups between them left out.
groups() {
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
        elif grp and (re.match(r"^ +\d+ +\d+ ", l) or re.match(r"^ {14} +-?\d+\.\d{10}", l)):
            groups[grp].append(l)  # a pair's further values on their own lines
for g, lines in groups.items():
    print("\n".join([g] + lines + [" $END"]))
PY
}
total() { grep -E "Total energy of the molecule: E$2 *\($3\)=" "$1" | tail -1 | sed 's/.*=//' | awk '{print $1}'; }
same() {
  if ! python3 -c "import sys; a, b, t = map(float, sys.argv[1:4]); sys.exit(0 if abs(a - b) <= t else 1)" \
       "${2:-nan}" "${3:-nan}" "$4" 2>/dev/null; then
    echo "FAIL: $1: $2 against $3 (tolerance $4)"; fail=1
  fi
}
resumed() {  # resumed OUT FIRST [TOL] (the groups keep ten decimals, the totals print nine)
  for n in 1 2 3; do
    for kind in corr uncorr delta; do
      same "$1 E$kind($n)" "$(total "$1" "$kind" $n)" "$(total "$2" "$kind" $n)" "${3:-2e-9}"
    done
  done
}
ok() { [ "$1" -eq 0 ] || { echo "FAIL: $2 ended with status $1"; tail -15 "$2"; fail=1; }; }
stops() {  # stops OUT TEXT
  grep -qF -- "$2" "$1" || { echo "FAIL: $1 does not stop with [$2]"; tail -5 "$1"; fail=1; }
}

# first NAME LAYERS ATOMS...: the uninterrupted run on its own scratch files, its groups kept.
first() {
  local name=$1 layers=$2; shift 2
  mkdir -p "s_$name"
  fmo "$name" "$layers" "" "$@" >"$name.inp"
  job "$name" "s_$name"; ok $? "$name.out"
  mv "$name.out" "$name.first"
  groups "$name.dat" >"$name.groups"
}
# again NAME OUT LAYERS IREST GROUPS ATOMS...: NAME resumed with those groups into OUT.out; the status in rc.
again() {
  local name=$1 out=$2 layers=$3 irest=$4 grp=$5; shift 5
  { fmo "$name" "$layers" "IREST=$irest" "$@"; cat "$grp"; } >"$name.inp"
  job "$name" "s_$name"
  rc=$?
  mv "$name.out" "$out.out"
}
w4=("$water_a" "$water_b" "$water_c" "$water_d")
w3=("$water_a" "$water_b" "$water_c")
deck_bg first w4 1,2,2,2 "${w4[@]}"
deck_bg first w3 1,2,2 "${w3[@]}"
deck_wait
# The pairs of layer 2 that layer 1's trimers hold: with layer 1 and with layer 2.
for p in "3    2" "4    2" "4    3"; do
  grep -q "^     $p  1 " w4.groups && grep -q "^     $p  2 " w4.groups ||
    { echo "FAIL: pair $p is not punched with layers 1 and 2"; fail=1; }
done

again w4 w4_all 1,2,2,2 9 w4.groups "${w4[@]}"; ok $rc w4_all.out
resumed w4_all.out w4.first
# Its own groups keep the layer-1 lines of those pairs, for a restart of the restart.
groups w4.dat >w4_all.groups
for p in "3    2" "4    2" "4    3"; do
  grep -q "^     $p  1 " w4_all.groups || { echo "FAIL: the resumed run does not punch pair $p with layer 1"; fail=1; }
done
grep -q "iFrag=" w4.first || { echo "FAIL: w4 prints no n-mer"; fail=1; }
grep -q "iFrag=" w4_all.out && { echo "FAIL: w4_all computes an n-mer"; fail=1; }
sed '/^     4    3    2  2 /d' w4.groups >w4_l1.groups
again w4 w4_l1 1,2,2,2 9 w4_l1.groups "${w4[@]}"; ok $rc w4_l1.out
resumed w4_l1.out w4.first
grep -q "iFrag= *4 jFrag= *3 kFrag= *2" w4_l1.out || { echo "FAIL: w4_l1 does not compute trimer 4,3,2"; fail=1; }

again w3 w3_all 1,2,2 9 w3.groups "${w3[@]}"; ok $rc w3_all.out
resumed w3_all.out w3.first
grep -q "1 out of         1 trimer energies read in." w3_all.out || { echo "FAIL: w3_all does not read its trimer"; fail=1; }
sed '/^     3    2  1 /,+1d' w3.groups >w3_nopair1.groups
again w3 w3_nopair1 1,2,2 9 w3_nopair1.groups "${w3[@]}"
stops w3_nopair1.out "Pair           3           2 of layer           1 is not in \$FMOEND"
sed '/^     3    2  2 /,+1d' w3.groups >w3_nopair.groups
again w3 w3_nopair 1,2,2 9 w3_nopair.groups "${w3[@]}"; ok $rc w3_nopair.out
resumed w3_nopair.out w3.first
grep -q "iFrag= *3 jFrag= *2 EFMOc=" w3_nopair.out || { echo "FAIL: w3_nopair does not compute pair 3,2"; fail=1; }
again w3 w3_r4 1,2,2 4 w3.groups "${w3[@]}"; ok $rc w3_r4.out
resumed w3_r4.out w3.first
grep -q "kFrag=" w3_r4.out && { echo "FAIL: w3_r4 computes the trimer of layer 1"; fail=1; }
again w3 w3_r2 1,2,2 2 w3.groups "${w3[@]}"; ok $rc w3_r2.out
resumed w3_r2.out w3.first 1e-7
grep -q "Monomer restart dens record is" w3_r2.out || { echo "FAIL: w3_r2 does not resume the monomer loop"; fail=1; }
sed '/^ \$FMOENT/,/^ \$END/d' w3.groups >w3_notri.groups
again w3 w3_notri 1,2,2 2 w3_notri.groups "${w3[@]}"
[ "$rc" -ne 0 ] || { echo "FAIL: w3_notri ended with status 0"; fail=1; }
stops w3_notri.out "Trimer    3    2    1 of layer 1 is not in \$FMOENT: a restart from a later layer takes the trimers of the layers below from it."

# Two groups: each group master punches the n-mers its group ran.
mkdir -p s_g
fmo wg 1,2,2,2 "" "${w4[@]}" | sed 's/^ \$SCF/ $GPXJ NGROUP=2 BALTYP=LOOP $END\n $SCF/' >wg.inp
job wg s_g 4; ok $? wg.out
groups wg.dat wg.dat.0* >wg.groups
{ fmo wg 1,2,2,2 "IREST=9" "${w4[@]}" | sed 's/^ \$SCF/ $GPXJ NGROUP=2 BALTYP=LOOP $END\n $SCF/'; cat wg.groups; } >wg_r.inp
mv wg.out wg.first
cp wg_r.inp wg.inp
job wg s_g 4; ok $? wg.out
resumed wg.out w4.first
resumed wg.first w4.first
# Five waters (layers 1,2,2,2,2) in the same two groups, resumed with IREST=4 from the pairs of
# layer 2 with every group master's lines: the four trimers of layer 2 are in $FMOENT and are
# computed again, the second and the fourth by the second group (the fixed turn). The totals are
# the first run's (2e-9); a trimer read and computed again in the second group counted twice.
mkdir -p s_g5
fmo wg5 1,2,2,2,2 "" "${w4[@]}" "$water_e" | sed 's/^ \$SCF/ $GPXJ NGROUP=2 BALTYP=LOOP $END\n $SCF/' >wg5.inp
job wg5 s_g5 4; ok $? wg5.out
mv wg5.out wg5.first
{ fmo wg5 1,2,2,2,2 "IREST=4" "${w4[@]}" "$water_e" | sed 's/^ \$SCF/ $GPXJ NGROUP=2 BALTYP=LOOP $END\n $SCF/'
  groups wg5.dat wg5.dat.0*; } >wg5_r.inp
cp wg5_r.inp wg5.inp
job wg5 s_g5 4; ok $? wg5.out
resumed wg5.out wg5.first
[ "$(grep -c " trimer .*(MP2" wg5.out)" = 4 ] || { echo "FAIL: wg5 does not compute the four trimers of layer 2 again"; fail=1; }

mkdir -p s_x
fmo x64 1,2,2,2 "" "${w4[@]}" | sed 's/NBODY=3/NBODY(1)=3,2 IXESP=64/' >x64.inp
job x64 s_x; ok $? x64.out
groups x64.dat >x64.groups
{ fmo x64 1,2,2,2 "IREST=9" "${w4[@]}" | sed 's/NBODY=3/NBODY(1)=3,2 IXESP=64/'; cat x64.groups; } >x64.inp
mv x64.out x64.first
job x64 s_x; ok $? x64.out
resumed x64.out x64.first
grep -q "iFrag=" x64.out && { echo "FAIL: the resumed x64 run computes an n-mer"; fail=1; }

# FMO2 with effective fragments.
efrag=" \$EFRAG
COORD=CART
FRAGNAME=H2ORHF
 O1 8.0 0.0 0.0
 H2 8.0 1.43 1.11
 H3 8.0 -1.43 1.11
FRAGNAME=H2ORHF
 O1 13.5 0.0 0.0
 H2 13.5 1.43 1.11
 H3 13.5 -1.43 1.11
 \$END"
efp() {  # efp NAME LAYERS FMOPRP-WORDS: FMO2 of the three waters in STO-3G among the fragments
  fmo "$1" "$2" "$3" "${w3[@]}" | sed 's/NBODY=3/NBODY=2/; s/ MPLEVL(1)=0,2//; s/GBASIS=N31 NGAUSS=6/GBASIS=STO NGAUSS=3/'
  echo "$efrag"
}
e2() {  # e2 OUT N: E(N)
  grep -F "Euncorr($2)=" "$1" | tail -1 | sed 's/.*=//' | awk '{print $1}'
}
mkdir -p s_e
efp e1 1,1,1 "" | sed 's/ NLAYER=2 LAYER(1)=1,1,1//; /^H-2 1$/d; /^O-2 8$/d' >e1.inp
efp e2l 1,2,2 "" >e2l.inp
job e1 s_e; ok $? e1.out
job e2l s_e; ok $? e2l.out
groups e2l.dat >e2l.groups
for n in 1 2; do same "effective fragments, two layers E($n)" "$(e2 e2l.out $n)" "$(e2 e1.out $n)" 1e-8; done
for r in 4 3 2; do
  { efp e2l 1,2,2 "IREST=$r"; cat e2l.groups; } >e2r.inp
  for f in s_e/e2l.F*; do cp -f "$f" "s_e/e2r.${f#s_e/e2l.}"; done
  job e2r s_e; ok $? e2r.out
  for n in 1 2; do
    same "effective fragments resumed with IREST=$r from layer 2: E($n)" "$(e2 e2r.out $n)" "$(e2 e2l.out $n)" \
      "$([ $r = 2 ] && echo 1e-7 || echo 2e-9)"
  done
  mv e2r.out e2r_$r.out
done
grep -q "RHF      dimer    3    2" e2r_3.out || { echo "FAIL: IREST=3 does not compute pair 3,2 of layer 2"; fail=1; }
grep -q "RHF      dimer" e2r_4.out && { echo "FAIL: IREST=4 computes a pair"; fail=1; }
exit $fail
