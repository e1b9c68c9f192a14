#!/usr/bin/env bash
# pcm_ief_identities.sh ROOT BUILD: the integral-equation PCM has no peer program on this cavity,
# so its runs are checked against limits and against each other:
#  - Li+ in one sphere of 2.5 A (STO-3G s shell, water): with Gauss-law scaling (ICOMP=2) the
#    stored (IEF=3) and iterative (IEF=-3) IEF-PCM give the Born energy -(1 - 1/eps)/(2R) to 1e-6
#    Eh; without it (ICOMP=0) IEF=3 lies within 0.5 %;
#  - water RHF/6-31G(d) in water: IEF=3 and IEF=-3 agree (1e-6), the three-matrix and the
#    one-matrix builds (a pool too small for three matrices) agree (1e-9), and 1 and 4 processes
#    agree (1e-8);
#  - IEF=8 with a file of zero slow charges is IEF=3 with EPS replaced by EPSINF (1e-8), and the
#    print shows the new EPS;
#  - EPS=1 gives no apparent charge: the solvent pass repeats the gas-phase energy (1e-9);
#  - IFIELD=1 prints one line for each of the three nuclei, IFIELD=2 with NAB=2, NAC=1 six sites;
#  - the anisotropic (IEF=1) and ionic (IEF=2) media: an isotropic tensor or no ions give the Born
#    energy (1e-6); the isotropic tensor does not depend on the Euler angles (1e-9) nor, beyond the
#    tessellation's own noise (0.01 kcal/mol), on the orientation of water, while the tensor
#    (2, 2, 20) does; no ions lies within 0.1 kcal/mol of IEF=3; more ions (DISM) lower the energy
#    of Li+ (ICOMP=0);
#  - the distant regions of the iterative solver in multipole form (IMGASC=1): with a margin RASC
#    of 100 A or of 0.05 A the energy is that of IMGASC=0 (1e-9), since the spheres of the atoms
#    always lie within the box of the nuclei;
#  - GEPOL-RT (METHOD=3, KEEPSM=1) gives a water cavity within 1 % of the area and volume of
#    GEPOL-AS with 960 triangles a sphere, and a free energy within 0.1 kcal/mol.
# The Born energy: eps = 78.39 (the stored water constant), R = 2.5 A = 4.724315 bohr (0.52917724924
# A a bohr).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
. "$root/tests/decks/lib/pcm.sh"
deck_scratch pcmief
fail=0

water='O 8.0 0.0 0.0 -0.188972598772
H 1.0 0.0 1.417294490791 0.944862993861
H 1.0 0.0 -1.417294490791 0.944862993861'

# deck NAME "PCM WORDS" "OTHER GROUPS" [ATOMS]
deck() {
  cat >"$1.inp" <<DECK
 \$CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR \$END
 \$BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 \$END
 \$SCF NCONV=10 \$END
 \$PCM $2 \$END
$3
 \$DATA
IEF-PCM IDENTITY $1
C1
${4:-$water}
 \$END
DECK
}
li() {  # li NAME "PCM WORDS" ["OTHER GROUPS"]
  cat >"$1.inp" <<DECK
 \$CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR ICHARG=1 \$END
 \$GUESS GUESS=HCORE \$END
 \$SCF NCONV=10 \$END
 \$PCM SOLVNT=WATER $2 \$END
 \$PCMCAV RIN(1)=2.5 ALPHA(1)=1.0 \$END
${3:-}
 \$DATA
LI+ IN ONE SPHERE
C1
LI 3.0 0.0 0.0 0.0
   S 3
     1 16.1195748 0.154328967295
     2 2.9362007  0.535328142282
     3 0.7946505  0.444634542185

 \$END
DECK
}
free() { awk '/FREE ENERGY IN SOLVENT = / { print $NF == "A.U." ? $(NF-1) : $NF; exit }' "$1.out"; }
field() { awk -v l="$2" 'index($0, l) { print $(NF-1); exit }' "$1.out"; }
final() { awk -v k="$2" '/FINAL .* ENERGY IS/ { if (++n == k) { print $5; exit } }' "$1.out"; }
same() {  # same A B TOL WHAT
  local a=$1 b=$2
  if [ -z "$a" ] || [ -z "$b" ]; then echo "FAIL: $4: missing value"; fail=1; return; fi
  awk -v a="$a" -v b="$b" -v t="$3" -v w="$4" 'BEGIN {
    d = a - b; if (d < 0) d = -d
    printf "%-62s %s %s diff %.1e\n", w, a, b, d
    exit (d <= t ? 0 : 1) }' || { echo "FAIL: $4"; fail=1; }
}

# Li+ against the Born energy.
born=-0.104485335677
li li_3 "IEF=3 ICOMP=2"
li li_m3 "IEF=-3 ICOMP=2"
li li_3_icomp0 "IEF=3 ICOMP=0"
for n in li_3 li_m3 li_3_icomp0; do run $n; done
same "$(field li_3 "ELECTROSTATIC INTERACTION    ")" "$born" 1e-6 "Li+ Born energy, IEF=3 ICOMP=2"
same "$(field li_m3 "ELECTROSTATIC INTERACTION    ")" "$born" 1e-6 "Li+ Born energy, IEF=-3 ICOMP=2"
same "$(field li_3_icomp0 "ELECTROSTATIC INTERACTION    ")" "$born" 5.2e-4 "Li+ Born energy, IEF=3 ICOMP=0 (0.5 %)"

# The anisotropic and ionic media.
li li_1 "IEF=1 ICOMP=2"
li li_2 "IEF=2 ICOMP=2" " \$IEFPCM DISM=0.0 EPSI=78.39 \$END"
for dism in 0.0 0.5 2.0; do li li_dism$dism "IEF=2 ICOMP=0" " \$IEFPCM DISM=$dism \$END"; done
for n in li_1 li_2 li_dism0.0 li_dism0.5 li_dism2.0; do run $n; done
same "$(field li_1 "ELECTROSTATIC INTERACTION    ")" "$born" 1e-6 "Li+ Born energy, IEF=1 isotropic tensor"
same "$(field li_2 "ELECTROSTATIC INTERACTION    ")" "$born" 1e-6 "Li+ Born energy, IEF=2 DISM=0"
e0=$(free li_dism0.0) e1=$(free li_dism0.5) e2=$(free li_dism2.0)
echo "Li+ IEF=2 ICOMP=0, DISM 0, 0.5, 2: $e0 $e1 $e2"
awk -v a="$e0" -v b="$e1" -v c="$e2" 'BEGIN { exit (a != "" && c != "" && b < a && c < b ? 0 : 1) }' ||
  { echo "FAIL: raising DISM does not lower the energy of Li+"; fail=1; }
# Water turned by 90 degrees about x: the dipole from the z axis to the y axis.
turned='O 8.0 0.0 0.188972598772 0.0
H 1.0 0.0 -0.944862993861 1.417294490791
H 1.0 0.0 -0.944862993861 -1.417294490791'
deck ani_iso "SOLVNT=WATER IEF=1" ""
deck ani_euler "SOLVNT=WATER IEF=1" " \$IEFPCM EUPHI=0.3 EUTHE=0.7 EUPSI=1.1 \$END"
deck ani_iso_turned "SOLVNT=WATER IEF=1" "" "$turned"
deck ani "SOLVNT=WATER IEF=1" " \$IEFPCM EPS1=2.0 EPS2=2.0 EPS3=20.0 \$END"
deck ani_turned "SOLVNT=WATER IEF=1" " \$IEFPCM EPS1=2.0 EPS2=2.0 EPS3=20.0 \$END" "$turned"
deck ion0 "SOLVNT=WATER IEF=2" " \$IEFPCM DISM=0.0 \$END"
for n in ani_iso ani_euler ani_iso_turned ani ani_turned ion0; do run $n; done
same "$(free ani_iso)" "$(free ani_euler)" 1e-9 "water: IEF=1 isotropic, Euler angles 0.3, 0.7, 1.1 and 0"
same "$(free ani_iso)" "$(free ani_iso_turned)" 1.594e-5 "water: IEF=1 isotropic, turned about x (0.01 kcal/mol)"
d=$(awk -v a="$(free ani)" -v b="$(free ani_turned)" 'BEGIN { d = a - b; print (d < 0 ? -d : d) }')
echo "water: IEF=1 tensor (2, 2, 20), turned about x: change $d"
awk -v d="$d" 'BEGIN { exit (d > 1e-4 ? 0 : 1) }' || { echo "FAIL: the anisotropic energy does not see the turn"; fail=1; }
grep -A3 "INPUT FOR ANISOTROPIC DIELECTRICS" ani.out | grep -q "2.0000    2.0000   20.0000    4.3089" ||
  { echo "FAIL: IEF=1 does not print the principal values and their mean"; fail=1; }

# Water in water.
deck ief3 "SOLVNT=WATER IEF=3" ""
deck iefm3 "SOLVNT=WATER IEF=-3" ""
# A pool too small for three matrices of the tesserae: the one-matrix build.
# 960 triangles a sphere: three matrices need 8.1 million words, one matrix 2.5 million.
deck three960 "SOLVNT=WATER IEF=3" " \$TESCAV NTSALL=960 \$END
 \$SYSTEM MWORDS=20 \$END"
deck onemat "SOLVNT=WATER IEF=3" " \$TESCAV NTSALL=960 \$END
 \$SYSTEM MEMORY=6000000 \$END"
deck eps1 "SOLVNT=INPUT EPS=1.0 RSOLV=1.385 IEF=3" ""
deck epsinf "SOLVNT=INPUT EPS=1.776 RSOLV=1.385 IEF=3" ""
deck ifield1 "SOLVNT=WATER IEF=3 IFIELD=1" ""
deck ifield2 "SOLVNT=WATER IEF=3 IFIELD=2 NAB=2 NAC=1 IPRINT=1
   AXYZ(1)=0.0,0.0,2.0 BXYZ(1)=0.0,1.0,2.0 CXYZ(1)=1.0,0.0,2.0" ""
deck rt "SOLVNT=WATER IEF=-3 MXTS=6000" " \$TESCAV MTHALL=3 KEEPSM=1 AREAKP=0.01 AREATL=0.04 \$END
 \$SYSTEM MWORDS=20 \$END"
deck as960 "SOLVNT=WATER IEF=-3" " \$TESCAV NTSALL=960 \$END"
deck img_wide "SOLVNT=WATER IEF=-3" " \$PCMITR IMGASC=1 RASC=100.0 \$END"
deck img_tight "SOLVNT=WATER IEF=-3" " \$PCMITR IMGASC=1 RASC=0.05 \$END"
for n in ief3 iefm3 three960 onemat eps1 epsinf ifield1 ifield2 rt as960 img_wide img_tight; do run $n; done
cp ief3.inp ief3_4.inp
run ief3_4 4
grep -q "COMPUTING MATRIX SI AND DI" three960.out || { echo "FAIL: ief3 did not take the three-matrix build"; fail=1; }
grep -q "STEP 1: COMPUTING MATRIX A$" onemat.out || { echo "FAIL: onemat did not take the one-matrix build"; fail=1; }
same "$(free ief3)" "$(free iefm3)" 1e-6 "water: IEF=3 and IEF=-3"
same "$(free iefm3)" "$(free img_wide)" 1e-9 "water: IEF=-3 with IMGASC=1, RASC=100 and IMGASC=0"
same "$(free iefm3)" "$(free img_tight)" 1e-9 "water: IEF=-3 with IMGASC=1, RASC=0.05 and IMGASC=0"
same "$(free ief3)" "$(free ion0)" 1.594e-4 "water: IEF=2 DISM=0 and IEF=3 (0.1 kcal/mol)"
same "$(free three960)" "$(free onemat)" 1e-9 "water: IEF=3 three-matrix and one-matrix builds"
same "$(free ief3)" "$(free ief3_4)" 1e-8 "water: IEF=3 on 1 and 4 processes"
same "$(final eps1 1)" "$(final eps1 2)" 1e-9 "water: EPS=1, gas phase and solvent"

# IEF=8 with zero slow charges: the tessera count of the cavity, then two records of zeros.
nts=$(awk '/TOTAL NUMBER OF TESSERAE=/ { print $NF; exit }' ief3.out)
record() {  # record NWORDS: one unformatted record of zero words
  local bytes=$(($1 * 8)) len="" i
  for i in 0 1 2 3 4 5 6 7; do len+=$(printf '\\x%02x' $(((bytes >> (8 * i)) & 255))); done
  printf "$len"
  head -c "$bytes" /dev/zero
  printf "$len"
}
if [ -z "$nts" ]; then
  echo "FAIL: no tessera count in ief3.out"; fail=1
else
  { record "$nts"; record 1; } >zero.ascor
  deck ief8 "SOLVNT=INPUT EPS=78.39 EPSINF=1.776 RSOLV=1.385 IEF=8" ""
  ASCOR=$work/zero.ascor run ief8
  same "$(free ief8)" "$(free epsinf)" 1e-8 "water: IEF=8 with zero slow charges, IEF=3 at EPSINF"
  grep -A3 "INPUT FOR SOLVENTS AT NONEQUILIBRIUM" ief8.out | grep -q "1.7760" ||
    { echo "FAIL: IEF=8 does not print EPS=EPSINF"; fail=1; }
fi

# The reaction field.
n1=$(awk '/REACTION POTENTIAL AT THE NUCLEI/ { on = 1; getline; next } on && NF == 7 { n++ } on && NF != 7 { on = 0 } END { print n + 0 }' ifield1.out)
[ "$n1" = 3 ] || { echo "FAIL: IFIELD=1 printed $n1 atom lines, not 3"; fail=1; }
n2=$(grep -c "^ SITE " ifield2.out)
[ "$n2" = 6 ] || { echo "FAIL: IFIELD=2 printed $n2 sites, not 6"; fail=1; }
echo "IFIELD=1 atom lines $n1, IFIELD=2 sites $n2"

# GEPOL-RT against GEPOL-AS with 960 triangles.
surface() { awk '/SURFACE AREA=/ { a = $3; sub(/\(.*/, "", a); print a, $(NF-1); exit }' "$1.out"; }
read -r art vrt <<<"$(surface rt)"
read -r aas vas <<<"$(surface as960)"
same "$art" "$aas" "$(awk -v a="$aas" 'BEGIN { print 0.01 * a }')" "water: GEPOL-RT and GEPOL-AS 960 area (1 %)"
same "$vrt" "$vas" "$(awk -v a="$vas" 'BEGIN { print 0.01 * a }')" "water: GEPOL-RT and GEPOL-AS 960 volume (1 %)"
same "$(free rt)" "$(free as960)" 1.594e-4 "water: GEPOL-RT and GEPOL-AS 960 free energy (0.1 kcal/mol)"
exit $fail
