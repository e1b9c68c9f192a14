#!/usr/bin/env bash
# svp_identities.sh ROOT BUILD: the SS(V)PE model has no peer program here, so its runs are checked
# against limits and against each other:
#  - Li+ (the 1s contraction of STO-3G, so its density stays inside) in a sphere of 2.5 A on 590
#    Lebedev points: SS(V)PE and IEF within 1 % of the Born energy -(1 - 1/eps)/(2R); COSMO's
#    energies at DIELST 78.39 and 2.0 in the ratio of their (eps - 1)/eps (1e-5, relative);
#  - water RHF/6-31G(d) on the isodensity cavity: the cavity area and volume change by less than
#    1 % from 110 to 590 points, and the penetration of Gauss's law lies between -0.3 and 0 (the
#    electrons outside the contour); the molecule turned and moved as a whole gives the same free
#    energy (1e-7); LU against conjugate gradients (LINEQ 0 and 1), NSTAGE 1 and 2 of IOPPRD 1,
#    IOPPRD 0, 1 and 2 (on 590 points), and the surface matrices held in core as two or as one
#    matrix (a small pool, 590 points) give the same energy (1e-8); point dipoles (IQORP=1)
#    within 0.2 kcal/mol of point charges;
#  - volume polarisation (NVLPL=5): the surface, volume and outer-layer lines are printed, the
#    Gauss-law and betabar penetrations agree (the discrepancy is below a hundredth of it) and
#    the free energy is the surface plus the volume energy;
#  - the $CAVITY atomic spheres with a second layer (NLAYER=2, RLAYER=0.5) run to convergence;
#  - UHF and ROHF (the water cation and the OH radical) and one-pair GVB (methylene) converge in
#    SS(V)PE;
#  - restart: the punched $SVPIRF read back (IRDRF=1, IFRQUP=1) gives the energy of the run that
#    punched it (1e-8) in fewer iterations; the punched $SVPXYZ of a sphere read back (ISHAPE=3)
#    gives its energy (1e-8: the printed digits of the group); that of the isodensity cavity is the
#    same cavity (its area to the printed digits) and gives the energy within 1e-7 (a read cavity
#    keeps the plain diagonal factor CSDIAG: the tilt factors of the contour search, 6e-8 Eh for
#    water on 110 points, are not in the group) in fewer iterations, the cavity no longer moving;
#    the punched $SVPIDN is read back (IPNDN=99); the field table and the density-property
#    statistics are printed.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch svp
fail=0

water='O 8.0 0.0 0.0 -0.188972598772
H 1.0 0.0 1.417294490791 0.944862993861
H 1.0 0.0 -1.417294490791 0.944862993861'
# The same turned by Euler angles (0.7, 1.1, -0.4 rad about z, x, z) and moved by (1.3, -0.7, 2.1).
turned='O 8.0 1.365583411476 -0.544880644794 2.014282762141
H 1.0 0.322589186740 -0.667153052663 3.494660865934
H 1.0 1.621576698496 -2.284040499403 1.562511512654'
# The OH radical on the z axis in C2v: the two pi components lie in different irreps, so the
# surface grid (aligned with the axes) cannot turn the hole between them, a direction along which
# the energy is flat to 1e-9 Eh and a C1 SCF drifts for hundreds of iterations.
oh='O 8.0 0.0 0.0 0.0
H 1.0 0.0 0.0 1.83'
ch2='C 6.0 0.0 0.0 -0.188972598772
H 1.0 0.0 1.870828728 1.039349293
H 1.0 0.0 -1.870828728 1.039349293'
li='LI 3.0 0.0 0.0 0.0
   S 3
     1 16.1195748 0.154328967295
     2 2.9362007  0.535328142282
     3 0.7946505  0.444634542185
'

# deck NAME "CONTRL WORDS" "BASIS GROUP" "SVP WORDS" "OTHER GROUPS" ATOMS [GROUP]
deck() {
  cat >"$1.inp" <<DECK
 \$CONTRL RUNTYP=ENERGY UNITS=BOHR $2 \$END
$3
 \$SCF NCONV=10 \$END
 \$SVP TOLCHG=1.0E-9 CVGLIN=1.0E-12
      $4 \$END
$5
 \$DATA
SVP IDENTITY $1
${7:-C1}
$6
 \$END
DECK
}
n31=' $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 $END'
run() {
  deck_run "$1" 1 "UNCONVERGED\|NaN" "ERROR|NOT AVAILABLE|UNCONVERGED|STOP" "did not run to convergence"
}
# runs NAME...: up to four at a time
field() {  # field NAME LABEL: the first number after LABEL on the first line holding it
  awk -v l="$2" 'i = index($0, l) { split(substr($0, i + length(l)), a, " "); print a[1]; exit }' "$1.out"
}
final() { awk '/ FINAL .* ENERGY IS/ { print $(NF-3); exit }' "$1.out"; }
check() {  # check WHAT CONDITION(awk, on a b c)
  local what=$1 cond=$2 x
  shift 2
  for x in "$@"; do
    if ! [[ $x =~ ^-?[0-9]+\.?[0-9]*$ ]]; then
      echo "FAIL: $what: no number where one was expected ($*)"
      fail=1
      return
    fi
  done
  if ! awk -v a="${1:-nan}" -v b="${2:-nan}" -v c="${3:-nan}" "BEGIN { exit !($cond) }"; then
    echo "FAIL: $what ($*)"
    fail=1
  fi
}

li_svp='ISHAPE=1 RADSPH=-2.5 NPTLEB=590'
deck li_ssvpe "SCFTYP=RHF ICHARG=1" " \$GUESS GUESS=HCORE \$END" "$li_svp MTHSVP=0" "" "$li"
deck li_ief "SCFTYP=RHF ICHARG=1" " \$GUESS GUESS=HCORE \$END" "$li_svp MTHSVP=3" "" "$li"
deck li_cosmo "SCFTYP=RHF ICHARG=1" " \$GUESS GUESS=HCORE \$END" "$li_svp MTHSVP=1" "" "$li"
deck li_cosmo2 "SCFTYP=RHF ICHARG=1" " \$GUESS GUESS=HCORE \$END" "$li_svp MTHSVP=1 DIELST=2.0" "" "$li"
deck w110 "SCFTYP=RHF" "$n31" "IEX=1" "" "$water"
deck w590 "SCFTYP=RHF" "$n31" "NPTLEB=590" "" "$water"
deck wturned "SCFTYP=RHF" "$n31" "" "" "$turned"
deck wlu "SCFTYP=RHF" "$n31" "LINEQ=0" "" "$water"
deck wst1 "SCFTYP=RHF" "$n31" "IOPPRD=1 NSTAGE=1" "" "$water"
deck wst2 "SCFTYP=RHF" "$n31" "IOPPRD=1 NSTAGE=2" "" "$water"
deck w590p1 "SCFTYP=RHF" "$n31" "NPTLEB=590 IOPPRD=1" "" "$water"
deck w590p2 "SCFTYP=RHF" "$n31" "NPTLEB=590 IOPPRD=2" "" "$water"
# A pool with no room for the second 590 x 590 matrix: the one-matrix layout.
deck w590one "SCFTYP=RHF" "$n31
 \$SYSTEM MWORDS=0 MEMORY=600000 \$END" "NPTLEB=590" "" "$water"
deck wdip "SCFTYP=RHF" "$n31" "IQORP=1" "" "$water"
deck wvpl "SCFTYP=RHF" "$n31" "NVLPL=5" "" "$water"
deck wcav "SCFTYP=RHF" "$n31" "ISHAPE=2" " \$CAVITY MINBEM=2 MAXBEM=3 NLAYER=2 RLAYER=0.5 \$END" "$water"
deck cation_uhf "SCFTYP=UHF ICHARG=1 MULT=2" "$n31" "" "" "$water"
deck cation_rohf "SCFTYP=ROHF ICHARG=1 MULT=2" "$n31" "" "" "$water"
deck ch2_gvb "SCFTYP=GVB MAXIT=60" "$n31
 \$GUESS GUESS=HUCKEL \$END
 \$SCF NCO=3 NPAIR=1 \$END" "" "" "$ch2"
deck oh_uhf "SCFTYP=UHF MULT=2" "$n31" "" "" "$oh" "CNV 2
"
deck oh_rohf "SCFTYP=ROHF MULT=2" "$n31" "" "" "$oh" "CNV 2
"
deck punch "SCFTYP=RHF" "$n31" "IFRQUP=1 IPNRF=1 IPRRF=1 IFPNCH=1 IPNDN=1 IPRDN=1" "" "$water"
deck sphpun "SCFTYP=RHF" "$n31" "ISHAPE=1 RADSPH=-2.0 IFPNCH=1" "" "$water"
runs li_ssvpe li_ief li_cosmo li_cosmo2 w110 w590 w590one wturned wlu wst1 wst2 w590p1 w590p2 wdip wvpl wcav \
  cation_uhf cation_rohf oh_uhf oh_rohf ch2_gvb punch sphpun

# The second runs read the groups that the first one punched.
group() { awk -v g="$2" '$0 == g { on = 1 } on { print } on && /^ \$END/ { exit }' "$1"; }
deck rdirf "SCFTYP=RHF" "$n31" "IFRQUP=1 IRDRF=1" "$(group punch.dat ' $SVPIRF')" "$water"
deck rdxyz "SCFTYP=RHF" "$n31" "ISHAPE=3" "$(group punch.dat ' $SVPXYZ')" "$water"
deck rdidn "SCFTYP=RHF" "$n31" "IPNDN=99" "$(group punch.dat ' $SVPIDN')" "$water"
deck rdsph "SCFTYP=RHF" "$n31" "ISHAPE=3" "$(group sphpun.dat ' $SVPXYZ')" "$water"
runs rdirf rdxyz rdidn rdsph

efree='REACTION FIELD FREE ENERGY      ='
born=-0.104485335677
check "SS(V)PE Li+ within 1 % of Born" "(a - b) / b < 0.01 && (a - b) / b > -0.01" "$(field li_ssvpe "$efree")" $born
check "IEF Li+ within 1 % of Born" "(a - b) / b < 0.01 && (a - b) / b > -0.01" "$(field li_ief "$efree")" $born
check "COSMO energies in the ratio of (eps - 1)/eps" \
  "(a / b) / (2 * 77.39 / 78.39) - 1 < 1e-5 && 1 - (a / b) / (2 * 77.39 / 78.39) < 1e-5" \
  "$(field li_cosmo "$efree")" "$(field li_cosmo2 "$efree")"

area='CAVITY SURFACE AREA             ='
vol='CAVITY VOLUME                   ='
check "area, 110 against 590 points" "(a - b) / b < 0.01 && (b - a) / b < 0.01" "$(field w110 "$area")" "$(field w590 "$area")"
check "volume, 110 against 590 points" "(a - b) / b < 0.01 && (b - a) / b < 0.01" "$(field w110 "$vol")" "$(field w590 "$vol")"
check "Gauss-law penetration of water in (-0.3, 0)" "a < 0 && a > -0.3" \
  "$(field w110 'CHARGE PENETRATION BY GAUSS LAW =')"
grep -q "CAVITY TRANSLATED TO XYZ" w110.out || { echo "FAIL: no cavity placement lines"; fail=1; }
grep -q "^ IAT = " w110.out || { echo "FAIL: no proximity table"; fail=1; }
grep -q "SSC(V)PE FREE ENERGY CORRECTION" w110.out || { echo "FAIL: no IEX=1 diagnostics"; fail=1; }
tfree='TOTAL FREE ENERGY IN SOLUTION   ='
check "turned and moved water" "a - b < 1e-7 && b - a < 1e-7" "$(final w110)" "$(final wturned)"
check "LU against conjugate gradients" "a - b < 1e-8 && b - a < 1e-8" "$(final w110)" "$(final wlu)"
check "NSTAGE 1 against 2" "a - b < 1e-8 && b - a < 1e-8" "$(final wst1)" "$(final wst2)"
check "IOPPRD 0 against 1 (590 points)" "a - b < 1e-8 && b - a < 1e-8" "$(final w590)" "$(final w590p1)"
check "IOPPRD 0 against 2 (590 points)" "a - b < 1e-8 && b - a < 1e-8" "$(final w590)" "$(final w590p2)"
check "one matrix in core against two (590 points)" "a - b < 1e-8 && b - a < 1e-8" "$(final w590)" "$(final w590one)"
grep -q "MORE WORDS OF MEMORY TO HOLD A SECOND NCAV\*NCAV MATRIX IN CORE" w590one.out ||
  { echo "FAIL: the small pool still held two matrices"; fail=1; }
check "point dipoles within 0.2 kcal/mol of charges" "(a - b) * 627.509541 < 0.2 && (b - a) * 627.509541 < 0.2" \
  "$(final w110)" "$(final wdip)"
grep -q "USE NSTAGE=2 STRATEGY IN SVPQ0" w590p1.out || { echo "FAIL: IOPPRD=1 chose no NSTAGE"; fail=1; }

check "volume polarisation: free = surface + volume" "a + b - c < 2e-8 && c - a - b < 2e-8" \
  "$(field wvpl '[SURFACE POLARIZATION ENERGY] =')" "$(field wvpl '[VOLUME  POLARIZATION ENERGY] =')" \
  "$(field wvpl "$efree")"
grep -q "\[VOL POL  OUTER LAYER ENERGY\] =" wvpl.out || { echo "FAIL: no outer-layer line"; fail=1; }
check "penetration discrepancy small beside the penetration" "a < 0 && c * c * 1e4 < a * a" \
  "$(field wvpl 'CHARGE PENETRATION BY GAUSS LAW =')" "$(field wvpl 'CHARGE PENETRATION FROM BETABAR =')" \
  "$(field wvpl 'CHARGE PENETRATION DISCREPANCY  =')"

grep -q " NUMBER OF SEGMENTS PER ATOM =         32" wcav.out || { echo "FAIL: \$CAVITY segment count"; fail=1; }
grep -q " NUMBER OF   POINTS PER ATOM =        128" wcav.out || { echo "FAIL: \$CAVITY point count"; fail=1; }
grep -q " LAYER =   2 # OF LAYER POINTS =" wcav.out || { echo "FAIL: \$CAVITY second layer"; fail=1; }
for d in wcav cation_uhf cation_rohf oh_uhf oh_rohf ch2_gvb; do
  grep -q "SS(V)PE  SOLVATION METHOD ENERGIES" $d.out || { echo "FAIL: $d printed no SS(V)PE report"; fail=1; }
  check "$d: solvation lowers the energy" "a < 0" "$(field $d "$efree")"
done
check "OH radical: UHF below ROHF in solvent" "a < b" "$(final oh_uhf)" "$(final oh_rohf)"
iters() { awk '/ FINAL .* ENERGY IS/ { print $(NF-1); exit }' "$1.out"; }
check "\$SVPIRF restart: the same energy" "a - b < 1e-8 && b - a < 1e-8" "$(final punch)" "$(final rdirf)"
check "\$SVPIRF restart: fewer iterations" "b < a" "$(iters punch)" "$(iters rdirf)"
grep -q "INITIAL GUESS SVP REACTION FIELD READ FROM CARDS WITH NCAV =   110 NVLPL=     0" rdirf.out ||
  { echo "FAIL: \$SVPIRF not read"; fail=1; }
check "\$SVPXYZ cavity: the same energy" "a - b < 1e-7 && b - a < 1e-7" "$(final punch)" "$(final rdxyz)"
# Against the run of the same schedule (w110; the punching run updates every other iteration).
check "\$SVPXYZ cavity: fewer iterations" "b < a" "$(iters w110)" "$(iters rdxyz)"
check "\$SVPXYZ cavity: the same area" "a == b" "$(field punch "$area")" "$(field rdxyz "$area")"
check "\$SVPXYZ sphere: the same energy" "a - b < 1e-8 && b - a < 1e-8" "$(final sphpun)" "$(final rdsph)"
check "\$SVPXYZ sphere: the same area" "a == b" "$(field sphpun "$area")" "$(field rdsph "$area")"
grep -q " NUMBER OF CAVITY SURFACE POINTS =        110" rdxyz.out || { echo "FAIL: \$SVPXYZ not read"; fail=1; }
grep -q "SVP DENSITY-RELATED PROPERTIES READ FROM CARDS" rdidn.out || { echo "FAIL: \$SVPIDN not read"; fail=1; }
grep -q "REACTION FIELD POLARIZATION CHARGES WITH NCAV =   110  NVLPL=     0" punch.out ||
  { echo "FAIL: no field table"; fail=1; }
# Every surface point lies on the contour, so the density column is RHOISO throughout.
check "density on the contour" "a == 0.001 && b == 0.001" "$(awk '/^ MIN / { print $4; exit }' punch.out)" \
  "$(awk '/^ MAX / { print $4; exit }' punch.out)"
exit $fail
