#!/usr/bin/env bash
# fmo_energies.sh ROOT BUILD: FMO-RHF totals against identities with plain runs of the same atoms
# (STO-3G, bohr, $SCF CONV=1.0E-09):
# - the water dimer as one fragment: E(1) = E(2) = the RHF energy of the dimer;
# - the water dimer in two fragments with RESDIM=0: E(2) = the RHF energy of the dimer (the pair has
#   no environment), and E(1) lies above it;
# - water and a neon atom 37 bohr apart, default approximations (point charges, electrostatic
#   dimer): E(1) = E(2) = E(water) + E(neon);
# - a water trimer: E(2) within 5 mEh of the RHF energy of the cluster; the same trimer with its
#   fragments numbered in another order (so the monomers and dimers run in another order), with
#   NPRINT=2, on 2 and 4 processes, and on 4 processes in two groups ($GPXJ NGROUP=2, monomers and
#   pairs dealt by the shared counter or in turn) gives the same E(1) and E(2) to 1e-9;
# - (H2O)8 on a cube of edge 5.5 bohr: E(2) within 5 mEh of the RHF energy of the cluster;
# - MAXIT=1 on the trimer: the monomer loop reports that it did not converge;
# - ethane (6-31G, angstrom) cut at its C-C bond into two methyls: E(2) = the RHF energy of ethane,
#   as the pair holds the bond whole; propane cut at both C-C bonds into three one-carbon fragments
#   (two bonds, two sides each): E(2) within 0.1 Eh of the RHF energy of propane (found 0.049:
#   fragments of one carbon are far too small for FMO2, but a hybrid set turned the wrong way onto
#   its bond makes it 0.5); a hybrid set of 5 functions does not fit the 6-31G
#   carbon and the run stops. The hybrid set is the one fmo_hybrid_sets.py makes (Boys-localized
#   methane from psi4 1.3.2 with korvid's 6-31G digits); with NGUESS=6 (the hybrid orbitals
#   projected out of the guess) the ethane cut ends the same, and its first monomer SCF starts far
#   lower, the level-shifted hybrids holding less of the guess; the ethane cut on 4 processes, alone
#   and in two groups, gives the same E(1) and E(2) to 1e-9; with a pair whose SCF does not
#   converge, the pair is stored as 0 and the summary says the totals are not meaningful;
# - glycylglycine (6-31G, bohr, $FMOPRP CONV=1.0E-05) cut at the Calpha-C bond of its first
#   residue: E(2) = the RHF energy of the dipeptide (found 5e-9 off at CONV=1.0E-05 and at the
#   default);
# - the ethane and propane cuts with the hybrid orbitals removed from the orbital space (IXESP=256)
#   instead of shifted up: with ORSHFT=1E8 both ways give the same E(1) and E(2) (2e-7; found 3e-8
#   and 6e-8), while with the default 1E6 the shifted E(1) still lies 3e-6 (ethane) and 7e-6
#   (propane) above; each monomer drops its hybrid orbitals (4 on the detached side, 1 on the
#   other); the ethane removal on 4 processes in two groups gives the same E(1) and E(2) (1e-9);
# - the same cuts in the hybrid-orbital basis (IXESP=128, MAXCAO=9): the set becomes one set per
#   side (8 orbitals on side 0, 5 on side 1), which replace the carbon's functions in each monomer,
#   and the other atoms' functions are made orthogonal to the hybrid orbitals left out, so E(1) and
#   E(2) of both cuts are those of the removed form with ORSHFT=1E8 (2e-7; found 5e-8 and 1.1e-7;
#   left as they were, those functions held one electron of ethane's attached side in the other
#   side's orbitals, and E(1) lay 0.74 Eh low); ethane's E(1) is -64.156629472 (2e-7), from
#   fmo_cut_spaces.py (numpy FMO1 on psi4 1.3.2 integrals, the hybrid orbitals removed exactly);
#   ethane's E(2) is its RHF energy (1e-8), and the same on 4 processes in two groups (1e-9); with
#   every flag of the set cleared the new sets span the carbon's own functions, so propane's E(1)
#   and E(2) are those of the shifted form with no flagged orbital (1e-8; two of its pairs fail in
#   both forms).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
. "$root/tests/decks/lib/calc.sh"
deck_scratch fmoene
fail=0

top() {  # top CONTRL-WORDS: $CONTRL, $SCF and $BASIS
  echo " \$CONTRL RUNTYP=ENERGY UNITS=BOHR NPRINT=-5 $1 \$END"
  echo " \$SCF CONV=1.0E-09 \$END"
  echo " \$BASIS GBASIS=STO NGAUSS=3 \$END"
}
# Atoms: name, element, x, y, z (bohr).
water_a="O 8 0.0 0.0 0.0
H 1 1.430 1.107 0.0
H 1 -1.430 1.107 0.0"
water_b="O 8 0.0 -5.45 0.3
H 1 0.0 -3.62 0.15
H 1 0.0 -5.95 2.05"
water_c="O 8 5.2 -2.6 -0.4
H 1 3.85 -3.85 -0.2
H 1 5.9 -2.7 -2.1"
neon="NE 10 0.0 0.0 37.0"

plain() {  # plain NAME ATOMS...: a plain deck of the given atoms
  local name=$1; shift
  { top ""; echo " \$DATA"; echo "$name"; echo "C1"; printf '%s\n' "$@"; echo " \$END"; } >"$name.inp"
}
fmo() {  # fmo NAME CONTRL-WORDS FMO-WORDS INDAT ATOMS...
  local name=$1 contrl=$2 words=$3 indat=$4; shift 4
  local nf
  nf=$(tr ',' '\n' <<<"$indat" | sort -u | wc -l)
  {
    top "$contrl"
    echo " \$FMO    NFRAG=$nf INDAT(1)=$indat $words \$END"
    echo " \$FMOXYZ"; printf '%s\n' "$@"; echo " \$END"
    echo " \$DATA"; echo "$name"; echo "C1"; printf 'H 1\nC 6\nO 8\nNE 10\n'; echo " \$END"
  } >"$name.inp"
}
run() {  # run NAME [NPROC]
  "$root/korvid-run" "$1.inp" "${2:-1}" >"$1.out" 2>"$1.err"
  local rc=$?
  if [ $rc -ne 0 ] && [ "${3:-}" != may_stop ]; then
    echo "FAIL: $1 ended with status $rc"; tail -20 "$1.out"; fail=1
  fi
}
rhf() { awk '/FINAL RHF ENERGY IS/ {print $5}' "$1.out" | tail -1; }
efmo() { awk -v n="$2" 'index($0, "Euncorr(" n ")=") {sub(/.*=/, ""); print $1}' "$1.out" | tail -1; }
# same WHAT A B TOL: |A - B| <= TOL
same() {
  # In awk: a python3 start costs a quarter of a CPU-second, and the checks are many. A value that
  # is not a decimal number (an empty one included) fails.
  if ! awk -v a="${2:-nan}" -v b="${3:-nan}" -v t="$4" '
      function num(x) { return x ~ /^[ \t]*[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?[ \t]*$/ }
      BEGIN { if (!num(a) || !num(b) || !num(t)) exit 1; d = a - b; if (d < 0) d = -d; exit !(d <= t + 0) }'; then
    echo "FAIL: $1: $2 against $3 (tolerance $4)"; fail=1
  fi
}
above() {
  if ! holds "a > b" "${2:-nan}" "${3:-nan}"; then
    echo "FAIL: $1: $2 is not above $3"; fail=1
  fi
}
has() {  # has NAME TEXT
  grep -qF -- "$2" "$1.out" || { echo "FAIL: $1 does not print [$2]"; fail=1; }
}

# The water dimer.
plain dimer "$water_a" "$water_b"
fmo dimer1 "" "" "1,1,1,1,1,1" "$water_a" "$water_b"
fmo dimer2 "" "RESDIM=0" "1,1,1,2,2,2" "$water_a" "$water_b"
# Water and neon far apart.
plain water "$water_a"
plain neon "$neon"
fmo far "" "" "1,1,1,2" "$water_a" "$neon"
# Eight waters on a cube.
w8="O 8 0.0000 0.0000 0.0000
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
plain octamer "$w8"
fmo oct "" "" "1,1,1,2,2,2,3,3,3,4,4,4,5,5,5,6,6,6,7,7,7,8,8,8" "$w8"
# The trimer, in two numberings of its fragments (c, a, b as 1, 2, 3).
plain trimer "$water_a" "$water_b" "$water_c"
fmo tri "" "" "1,1,1,2,2,2,3,3,3" "$water_a" "$water_b" "$water_c"
fmo tri_order "" "" "2,2,2,3,3,3,1,1,1" "$water_a" "$water_b" "$water_c"
fmo tri_print "" "" "1,1,1,2,2,2,3,3,3" "$water_a" "$water_b" "$water_c"
sed -i 's/^ \$FMO    NFRAG=3/ $FMOPRP NPRINT=2 $END\n $FMO    NFRAG=3/' tri_print.inp
cp tri.inp tri_np2.inp
cp tri.inp tri_np4.inp
sed 's/^ \$SCF/ $GPXJ NGROUP=2 $END\n $SCF/' tri.inp >tri_groups.inp
sed 's/^ \$SCF/ $GPXJ NGROUP=2 BALTYP=LOOP $END\n $SCF/' tri.inp >tri_turns.inp
fmo tri_maxit "" "" "1,1,1,2,2,2,3,3,3" "$water_a" "$water_b" "$water_c"
sed -i 's/^ \$FMO    NFRAG=3/ $FMOPRP MAXIT=1 $END\n $FMO    NFRAG=3/' tri_maxit.inp

# Ethane, and its cut with a hybrid-orbital set of 9 functions (the 6-31G carbon).
ethane="C 6 0.000000 0.000000 0.000000
H 1 0.000000 1.026720 0.363000
H 1 0.889165 -0.513360 0.363000
H 1 -0.889165 -0.513360 0.363000
C 6 0.000000 0.000000 -1.540000
H 1 0.000000 -1.026720 -1.903000
H 1 -0.889165 0.513360 -1.903000
H 1 0.889165 0.513360 -1.903000"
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
bonds_ethane=" \$FMOBND
 -1 5 C631 C631
 \$END"
bonds_propane=" \$FMOBND
 -1 5 C631 C631
 -8 5 C631 C631
 \$END"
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
# Glycylglycine (neutral, extended backbone: bench/molecules/make_peptides.py, bohr), cut at the
# Calpha-C bond of its first residue: NH2-CH2 | CO-NH-CH2-COOH.
glygly="N 7 0.000000 0.000000 0.000000
C 6 2.755220 0.000000 0.000000
C 6 3.787977 1.345211 -2.329974
H 1 -0.637112 -0.899574 -1.558107
H 1 -0.637112 -0.899574 1.558107
H 1 3.442796 -1.941654 -0.000000
H 1 3.442796 0.970827 1.681522
O 8 2.606154 1.350473 -4.331456
N 7 6.017556 2.491422 -2.047806
H 1 6.889294 2.414789 -0.351621
C 6 7.232378 3.850503 -4.113804
C 6 10.101863 3.760622 -3.862938
H 1 6.629196 5.819864 -4.089922
H 1 6.699633 2.991988 -5.908774
O 8 11.117601 3.628618 -1.776430
O 8 11.254108 3.842595 -6.116339
H 1 13.058209 3.778052 -5.798427"
bonds_glygly=" \$FMOBND
 -2 3 C631 C631
 \$END"
plain ethane "$ethane"
fmo cut "" "" "1,1,1,1,2,2,2,2" "$ethane"
plain glygly "$glygly"
fmo glycut "" "" "1,1,2,1,1,1,1,2,2,2,2,2,2,2,2,2,2" "$glygly"
for d in glygly glycut; do sed -i 's/GBASIS=STO NGAUSS=3/GBASIS=N31 NGAUSS=6/; s/^C 6$/C 6\nN 7/' $d.inp; done
awk -v h="$hyb" -v b="$bonds_glygly" '/^ \$FMOXYZ/ {print h; print b} {print}' glycut.inp >cut.tmp && mv cut.tmp glycut.inp
# The pair is the whole dipeptide in no field, so E(2) does not follow the monomer densities: the
# monomer loop to 1e-5 (17 sweeps at the default, 12 here; E(2) the same to all digits, E(1) 3e-6
# higher, 15 Eh above the RHF energy).
sed -i 's/^ \$SCF CONV=1.0E-09 \$END/&\n $FMOPRP CONV=1.0E-05 $END/' glycut.inp
plain propane "$propane"
fmo cut3 "" "" "1,1,1,1,2,2,2,3,3,3,3" "$propane"
for d in ethane cut propane cut3; do
  sed -i 's/UNITS=BOHR //; s/GBASIS=STO NGAUSS=3/GBASIS=N31 NGAUSS=6/' $d.inp
done
awk -v h="$hyb" -v b="$bonds_ethane" '/^ \$FMOXYZ/ {print h; print b} {print}' cut.inp >cut.tmp && mv cut.tmp cut.inp
awk -v h="$hyb" -v b="$bonds_propane" '/^ \$FMOXYZ/ {print h; print b} {print}' cut3.inp >cut.tmp && mv cut.tmp cut3.inp
# The same cut with the hybrid orbitals projected out of the guess orbitals (NGUESS=6).
sed 's/^ \$FMO    NFRAG=2/ $FMOPRP NGUESS=6 $END\n $FMO    NFRAG=2/' cut.inp >cut_proj.inp
# The same cut on 4 processes, alone and in two groups; and with a $CONTRL MAXIT of 11, which the
# monomers (from their orbitals of the sweep before) meet but the pair across the cut, from the
# guess in 12 iterations, does not.
cp cut.inp cut_np4.inp
sed 's/^ \$SCF/ $GPXJ NGROUP=2 $END\n $SCF/' cut.inp >cut_groups.inp
sed 's/NPRINT=-5 /NPRINT=-5 MAXIT=11 /' cut.inp >cut_pairfail.inp
# The cuts with the hybrid orbitals removed (IXESP=256), and both ways with ORSHFT=1E8.
sed 's/^ \$FMO    NFRAG=2 /&IXESP=256 /' cut.inp >cut_rm.inp
sed 's/^ \$FMO    NFRAG=2 /&ORSHFT=1.0E+08 /' cut.inp >cut_sh8.inp
sed 's/^ \$FMO    NFRAG=2 /&ORSHFT=1.0E+08 /' cut_rm.inp >cut_rm8.inp
sed 's/^ \$SCF/ $GPXJ NGROUP=2 $END\n $SCF/' cut_rm.inp >cut_rm_groups.inp
sed 's/^ \$FMO    NFRAG=3 /&IXESP=256 /' cut3.inp >cut3_rm.inp
sed 's/^ \$FMO    NFRAG=3 /&ORSHFT=1.0E+08 /' cut3.inp >cut3_sh8.inp
sed 's/^ \$FMO    NFRAG=3 /&ORSHFT=1.0E+08 /' cut3_rm.inp >cut3_rm8.inp
# The cuts in the hybrid-orbital basis, and propane with no flagged orbital both ways.
sed 's/^ \$FMO    NFRAG=2 /&IXESP=128 MAXCAO=9 /' cut.inp >cut_hb.inp
sed 's/^ \$SCF/ $GPXJ NGROUP=2 $END\n $SCF/' cut_hb.inp >cut_hb_groups.inp
sed 's/^ \$FMO    NFRAG=3 /&IXESP=128 MAXCAO=9 /' cut3.inp >cut3_hb.inp
sed -E 's/^ (1 0|0 1) ( +-?[0-9])/ 0 0\2/' cut3.inp >cut3_noflag.inp
sed 's/^ \$FMO    NFRAG=3 /&IXESP=128 MAXCAO=9 /' cut3_noflag.inp >cut3_hb_noflag.inp
# The same cut with a set of 5 functions (a minimal-basis carbon) in the 6-31G run.
awk '/^ C631 9 5/ {print " C631 5 5"; set = 1; next} set && /^ [01] [01] / {print; next}
     set && /^      / {print "     " $1; next} /^ \$END/ {set = 0} {print}' cut.inp >cut_sto.inp

# The runs on one process, four at a time (none reads another's files).
runs glycut octamer oct ethane cut cut_proj cut_pairfail propane cut3 glygly dimer dimer1 dimer2 water neon far trimer \
  tri tri_order tri_print cut_rm cut_sh8 cut_rm8 cut3_rm cut3_sh8 cut3_rm8 cut_hb cut3_hb cut3_noflag cut3_hb_noflag
run cut_rm_groups 4
run cut_hb_groups 4
run tri_np2 2
run tri_np4 4
run tri_groups 4
run tri_turns 4
run cut_np4 4
run cut_groups 4
run tri_maxit 1 may_stop
run cut_sto 1 may_stop

e=$(rhf dimer)
same "one fragment E(1)" "$(efmo dimer1 1)" "$e" 1e-8
same "one fragment E(2)" "$(efmo dimer1 2)" "$e" 1e-8
same "two fragments, RESDIM=0, E(2)" "$(efmo dimer2 2)" "$e" 1e-8
above "two fragments, RESDIM=0, E(1)" "$(efmo dimer2 1)" "$e"
sum=$(calc "a + b" "$(rhf water)" "$(rhf neon)")
same "far fragments E(1)" "$(efmo far 1)" "$sum" 1e-8
same "far fragments E(2)" "$(efmo far 2)" "$sum" 1e-8
has far "energy of the separated dimer    1    2"
t1=$(efmo tri 1) t2=$(efmo tri 2)
same "trimer E(2) near the cluster RHF" "$t2" "$(rhf trimer)" 5e-3
has tri "Layer 1 converged in"
same "(H2O)8 E(2) near the cluster RHF" "$(efmo oct 2)" "$(rhf octamer)" 5e-3
has oct "Layer 1 converged in"
for d in tri_order tri_print tri_np2 tri_np4 tri_groups tri_turns; do
  same "$d E(1)" "$(efmo $d 1)" "$t1" 1e-9
  same "$d E(2)" "$(efmo $d 2)" "$t2" 1e-9
done
# Each group master reports every exchange: after each monomer sweep and after the pairs.
for d in tri_groups tri_turns; do
  sweeps=$(grep -c "FMO iter" tri.out) lines=$(grep -c " Data exchange of .* words took .* s\." $d.out)
  [ "$lines" = $((2 * sweeps + 2)) ] ||
    { echo "FAIL: $d prints $lines exchange lines, not two for each of $sweeps sweeps and the pairs"; fail=1; }
done
has tri_maxit "Two many iterations: monomer SCF is not converged."
has tri_maxit "---------Monomer SCF for layer 1 did not converge in  1 iterations!---------"
# No FMO energy without converged monomers: the run fails after its summary.
has tri_maxit "Aborting due to an unrecoverable error."
same "ethane cut E(2)" "$(efmo cut 2)" "$(rhf ethane)" 1e-8
for d in cut_np4 cut_groups; do
  same "$d E(1)" "$(efmo $d 1)" "$(efmo cut 1)" 1e-9
  same "$d E(2)" "$(efmo $d 2)" "$(efmo cut 2)" 1e-9
done
# The failed pair: stored as 0 and reported.
has cut_pairfail "EFMOu=     0.000000000"
has cut_pairfail "     1 of 2-body energies diverged!!! The total properties are not meaningful."
# Two fragments: the pair is the whole dipeptide, bond whole, in no field (found 1e-10; E(1) lies
# 15 Eh above, as for ethane).
same "glycylglycine cut E(2)" "$(efmo glycut 2)" "$(rhf glygly)" 1e-8
above "glycylglycine cut E(1)" "$(efmo glycut 1)" "$(rhf glygly)"
same "ethane cut, projected guess, E(2)" "$(efmo cut_proj 2)" "$(rhf ethane)" 1e-8
# The first SCF iteration of the first monomer: the shifted hybrid orbitals (ORSHFT 1E6) hold
# less of the projected guess's electrons, so its energy lies far lower.
first() { awk '/ORB. GRAD/ {getline; match($0, /-?[0-9]+[.][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]/); print substr($0, RSTART, RLENGTH); exit}' "$1.out"; }
holds "a < 0.5 * b" "$(first cut_proj)" "$(first cut)" ||
  { echo "FAIL: first iteration $(first cut_proj) with the projected guess against $(first cut)"; fail=1; }
same "propane in three E(2)" "$(efmo cut3 2)" "$(rhf propane)" 0.1
has cut_sto "Basis set size mismatch in ROTCAO:    9    5"
# Hybrid orbitals removed, or shifted up far enough, give the same totals.
for c in cut cut3; do
  for n in 1 2; do same "$c E($n), removed against shifted by 1E8" "$(efmo ${c}_rm8 $n)" "$(efmo ${c}_sh8 $n)" 2e-7; done
  holds "b - a > 1e-6" "$(efmo ${c}_rm 1)" "$(efmo $c 1)" ||
    { echo "FAIL: $c E(1) removed $(efmo ${c}_rm 1) is not below shifted by 1E6 $(efmo $c 1)"; fail=1; }
done
same "ethane cut, hybrids removed, E(2)" "$(efmo cut_rm 2)" "$(rhf ethane)" 1e-8
has cut_rm "NUMBER OF FMO redundant MOS DROPPED=          4"
has cut_rm "NUMBER OF FMO redundant MOS DROPPED=          1"
grep -q "NUMBER OF FMO redundant MOS DROPPED" cut.out && { echo "FAIL: the shifted cut drops orbitals"; fail=1; }
for n in 1 2; do same "cut_rm_groups E($n)" "$(efmo cut_rm_groups $n)" "$(efmo cut_rm $n)" 1e-9; done
# The hybrid-orbital basis.
has cut_hb "Generated            8 orbitals for side           0"
has cut_hb "Generated            5 orbitals for side           1"
has cut_hb "wwwadjusted IPA          20          24          20"
has cut_hb "wwwadjusted IPA          14          15          14"
same "ethane cut, hybrid-orbital basis, E(2)" "$(efmo cut_hb 2)" "$(rhf ethane)" 1e-8
for n in 1 2; do same "cut_hb_groups E($n)" "$(efmo cut_hb_groups $n)" "$(efmo cut_hb $n)" 1e-9; done
for c in cut cut3; do
  for n in 1 2; do same "$c E($n), hybrid-orbital basis against removed" "$(efmo ${c}_hb $n)" "$(efmo ${c}_rm8 $n)" 2e-7; done
done
same "ethane cut E(1), hybrid-orbital basis, against numpy" "$(efmo cut_hb 1)" -64.156629472 2e-7
has cut3_hb_noflag "Generated            9 orbitals for side           0"
for n in 1 2; do
  same "propane, no flagged orbital, E($n) in the hybrid-orbital basis" "$(efmo cut3_hb_noflag $n)" "$(efmo cut3_noflag $n)" 1e-8
done
exit $fail
