#!/usr/bin/env bash
# cosmo_identities.sh ROOT BUILD: the limits and identities of the COSMO model, which no peer
# program shares (its surface, radii and multipole potential are its own):
#  - EPSI=1 (no screening) gives the gas-phase RHF energy of water to 1e-9;
#  - a lithium cation (radius 1.80 A + RSOLV 1.2 - DELSC 1.0: segments on a 2.0 A sphere): the
#    scaled charges sum to -f within 2 %, the dielectric energy is the Born value -f/(2R) within
#    3 %, and at EPSI 78.39 and 2.0 the dielectric energies are in the ratio of the factors f to 1e-5;
#    the solvation energy E(COSMO) - E(gas) is within 1 % of nwchem's for the same sphere and factor
#    (nwchem 7.0.2 cosmo: STO-3G library basis, dielec 78.39, radius 2.0, rsolv 0.0, do_cosmo_ks, one
#    process: gas phase -7.1354476290, solvation energy 0.1297915703, the Born value to 1e-4; korvid's
#    92-segment surface gives 0.8 % more);
#  - the check energy of dielen is 0.2646 times the potential-weighted charge sum;
#  - water and ammonia (6-31G(d), Cartesian d) lie lower in solvent than in the gas phase, by an
#    amount within 15 % of the printed dielectric energy;
#  - RHF water in COSMO on 1 and 2 processes gives the same energy (1e-9);
#  - COSMO-MP2 (the SCF and MP2 again with the charges of the relaxed MP2 density until two MP2
#    energies agree within 1e-5): EPSI=1 gives the gas-phase MP2 energy of water (1e-9), and at
#    EPSI 78.39 water lies below its gas-phase MP2 energy by about the MP2 dielectric energy;
#  - the outlying-charge correction of COSMO-MP2: none at EPSI=1, for water close to the RHF one,
#    and the run's energy carries it;
#  - the numerical COSMO-MP2 gradient: EPSI=1 gives the gas-phase numerical MP2 gradient (1e-8),
#    and each displaced geometry builds its own surface;
#  - the COSMO Hessian: semi-numerical by default, a new surface at every displaced geometry.
# Geometries in bohr.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch cosid

water='O 8.0 0.0 0.0 0.0
H 1.0 0.0 1.430522676972 1.109269235644
H 1.0 0.0 -1.430522676972 1.109269235644'
ammonia='N 7.0 0.0 0.0 0.127000000000
H 1.0 0.0 1.771754000000 -0.588000000000
H 1.0 1.534383000000 -0.885877000000 -0.588000000000
H 1.0 -1.534383000000 -0.885877000000 -0.588000000000'
lithium='LI 3.0 0.0 0.0 0.0'

# deck NAME MOLECULE BASIS CHARGE [COSYRV words] [CONTRL words]: writes NAME.inp (no $COSYRV
# without words).
deck() {
  local name=$1 mol=$2 basis=$3 charge=$4 cos=${5:-} contrl=${6:-}
  {
    echo " \$CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR ICHARG=$charge"
    echo "   $contrl \$END"
    echo " \$BASIS $basis \$END"
    echo " \$SCF CONV=1.0E-9 \$END"
    [ -n "$cos" ] && echo " \$COSYRV $cos \$END"
    echo " \$DATA"
    echo "COSMO IDENTITY $name"
    echo "C1"
    echo "${!mol}"
    echo " \$END"
  } >"$name.inp"
}
run() {
  "$root/korvid-run" "$1.inp" "${2:-1}" >"$1.out" 2>"$1.err" || { echo "run $1 failed"; tail -20 "$1.out"; exit 1; }
}
# num FILE LABEL: the first number after LABEL on the last line holding it.
num() { grep -F -- "$2" "$1" | tail -1 | awk -v l="$2" '{ i = index($0, l); s = substr($0, i + length(l)); split(s, a, " "); print a[1] }'; }
failed=0
check() {  # check DESCRIPTION AWK-CONDITION
  if awk "BEGIN { exit !($2) }"; then echo "ok: $1"; else echo "FAILED: $1 ($2)"; failed=1; fi
}

sto='GBASIS=STO NGAUSS=3'
d631='GBASIS=N31 NGAUSS=6 NDFUNC=1'
deck wgas water "$sto" 0
deck weps1 water "$sto" 0 "EPSI=1.0"
deck li78 lithium "$sto" 1 "EPSI=78.39"
deck li2 lithium "$sto" 1 "EPSI=2.0"
deck wgas6 water "$d631" 0
deck wsol6 water "$d631" 0 "EPSI=78.39"
deck ngas6 ammonia "$d631" 0
deck nsol6 ammonia "$d631" 0 "EPSI=78.39"
deck mgas water "$sto" 0 "" MPLEVL=2
deck meps1 water "$sto" 0 "EPSI=1.0" MPLEVL=2
deck msol water "$sto" 0 "EPSI=78.39" MPLEVL=2
deck wsol water "$sto" 0 "EPSI=78.39"
for n in wgas weps1 li78 li2 wgas6 wsol6 ngas6 nsol6 mgas meps1 msol wsol; do run $n; done
cp wsol6.inp wsol6p.inp
run wsol6p 2

egas=$(num wgas.out "FINAL RHF ENERGY IS")
eeps1=$(num weps1.out "FINAL TOTAL ENERGY =")
check "EPSI=1 gives the gas-phase energy ($eeps1 vs $egas)" "($eeps1) - ($egas) < 1e-9 && ($egas) - ($eeps1) < 1e-9"

f78=$(awk 'BEGIN { print (78.39 - 1) / (78.39 + 0.5) }')
f2=$(awk 'BEGIN { print (2.0 - 1) / (2.0 + 0.5) }')
q78=$(num li78.out "SUM OF SCALED SCREENING CHARGES:")
e78=$(num li78.out "SCREENING ENERGY,SE2 IN A.U. (-.5*QBQ(=QV)):")
e2=$(num li2.out "SCREENING ENERGY,SE2 IN A.U. (-.5*QBQ(=QV)):")
born=$(awk -v f="$f78" 'BEGIN { printf "%.12f", -f / (2 * 2.0 * 1.8897259877218677) }')
check "Li+ scaled charges $q78 within 2 % of -f" "(($q78) + $f78) / $f78 < 0.02 && (($q78) + $f78) / $f78 > -0.02"
check "Li+ dielectric energy $e78 within 3 % of the Born value $born" "(($e78) - ($born)) / ($born) < 0.03 && (($e78) - ($born)) / ($born) > -0.03"
check "Li+ dielectric energies $e78 / $e2 in the ratio f(78.39)/f(2.0)" "(($e78) / ($e2)) / ($f78 / $f2) - 1 < 1e-5 && (($e78) / ($e2)) / ($f78 / $f2) - 1 > -1e-5"

deck ligas lithium "$sto" 1
run ligas
eli=$(num li78.out "FINAL TOTAL ENERGY =")
eligas=$(num ligas.out "FINAL RHF ENERGY IS")
check "Li+ solvation energy $eli - $eligas within 1 % of nwchem's -0.1297915703" \
      "(($eli) - ($eligas)) / -0.1297915703 - 1 < 0.01 && (($eli) - ($eligas)) / -0.1297915703 - 1 > -0.01"

qv=$(num wsol6.out "QBQ=QV (SE, SHOULD BE NEGATIVE)  = ")
edie=$(num wsol6.out "EDIE (HARTREE) FROM DIELEN:")
check "EDIE $edie = 0.2646 QV ($qv)" "($edie) / (0.2646 * ($qv)) - 1 < 1e-9 && ($edie) / (0.2646 * ($qv)) - 1 > -1e-9"

for m in w n; do
  eg=$(num ${m}gas6.out "FINAL RHF ENERGY IS")
  es=$(num ${m}sol6.out "FINAL TOTAL ENERGY =")
  ed=$(num ${m}sol6.out "SCREENING ENERGY,SE2 IN A.U. (-.5*QBQ(=QV)):")
  check "$m: solvent energy $es below the gas-phase $eg by about the dielectric energy $ed" \
        "($es) < ($eg) && (($es) - ($eg)) / ($ed) > 0.85 && (($es) - ($eg)) / ($ed) < 1.15"
done

e1=$(num wsol6.out "FINAL TOTAL ENERGY =")
ep=$(num wsol6p.out "FINAL TOTAL ENERGY =")
check "1 and 2 processes: $e1 and $ep" "($e1) - ($ep) < 1e-9 && ($ep) - ($e1) < 1e-9"
emg=$(num mgas.out "E(MP2)=")
eme=$(num meps1.out "E(COSMO-MP2)                     =")
check "COSMO-MP2 at EPSI=1 gives the gas-phase MP2 energy ($eme vs $emg)" "($eme) - ($emg) < 1e-9 && ($emg) - ($eme) < 1e-9"
ems=$(num msol.out "E(COSMO-MP2)                     =")
edm=$(num msol.out "MP2 SECORR                     =")
check "COSMO-MP2 water $ems below the gas phase $emg by about the MP2 dielectric energy $edm" \
      "($ems) < ($emg) && (($ems) - ($emg)) / ($edm) > 0.85 && (($ems) - ($emg)) / ($edm) < 1.15"
grep -q "CONVERGENCE WITHIN MP2 ACHIEVED" msol.out || { echo "FAILED: the COSMO-MP2 cycle did not converge"; failed=1; }
emo=$(num meps1.out "E(COSMO-MP2,OCE-CORRECTED)       =")
check "COSMO-MP2 at EPSI=1: the outlying-charge corrected energy is the gas-phase one ($emo vs $emg)" \
      "($emo) - ($emg) < 1e-9 && ($emg) - ($emo) < 1e-9"
ocem=$(num msol.out "OUTLYING CHARGE EFFECT (A.U.)      =")
ocer=$(num wsol.out "OUTLYING CHARGE EFFECT (A.U.)      =")
check "water: the MP2 outlying-charge effect $ocem is within 25 % of the RHF one $ocer" \
      "($ocer) != 0 && ($ocem) / ($ocer) > 0.75 && ($ocem) / ($ocer) < 1.25"

# The COSMO-MP2 gradient is the numerical one (NUMGRD): at EPSI=1 it is the gas-phase numerical
# MP2 gradient (1e-8), and every displaced geometry gets its own surface: the energy of the first
# displacement equals a separate run at the coordinates the gradient step printed (1e-8).
deck ggas water "$sto" 0 "" "MPLEVL=2 NUMGRD=.TRUE."
deck geps1 water "$sto" 0 "EPSI=1.0" "MPLEVL=2 NUMGRD=.TRUE."
deck gsol water "$sto" 0 "EPSI=78.39" "MPLEVL=2 NUMGRD=.TRUE."
for n in ggas geps1 gsol; do sed -i 's/RUNTYP=ENERGY/RUNTYP=GRADIENT/' $n.inp; run $n; done
# grad FILE: the nine components of the last gradient table.
grad() { awk '/GRADIENT OF THE ENERGY/ { n = 0; g = "" } /E.X +E.Y +E.Z/ { n = 3; next } n > 0 && NF == 5 { g = g " " $3 " " $4 " " $5; n-- } END { print g }' "$1"; }
gg=$(grad ggas.out) ge=$(grad geps1.out)
check "COSMO-MP2 numerical gradient at EPSI=1 ($ge) is the gas-phase one ($gg)" \
      "$(awk -v a="$gg" -v b="$ge" 'BEGIN { n = split(a, x, " "); m = split(b, y, " "); if (n != 9 || m != 9) { print 0; exit } d = 0; for (i = 1; i <= 9; i++) { t = x[i] - y[i]; if (t < 0) t = -t; if (t > d) d = t } print (d < 1e-8) }') == 1"
awk '/WORKING ON IMODE=   1 IVIB=1/ { f = 1; next } f && /^ -+$/ { r = 1; next } f && r && NF == 5 { print $1, $2, $3, $4, $5; if (++k == 3) exit }' gsol.out >disp.xyz
deck gdisp water "$sto" 0 "EPSI=78.39" "MPLEVL=2"
sed -i 's/UNITS=BOHR/UNITS=ANGS/' gdisp.inp
awk 'FNR == NR { xyz[++n] = $0; next } /^C1$/ { print; for (i = 1; i <= n; i++) print xyz[i]; skip = 3; next } skip > 0 { skip--; next } { print }' disp.xyz gdisp.inp >gdisp.tmp && mv gdisp.tmp gdisp.inp
run gdisp
# conv FILE LABEL K: LABEL's value in the results of the K-th converged COSMO-MP2 cycle.
conv() { awk -v l="$2" -v k="$3" '/CONVERGENCE WITHIN MP2 ACHIEVED/ { c++ } c == k && index($0, l) { print $NF; exit }' "$1"; }
ed=$(conv gsol.out "E(COSMO-MP2)                     =" 2)
es=$(num gdisp.out "E(COSMO-MP2)                     =")
check "first displaced COSMO-MP2 energy of the gradient ($ed) equals a run at its coordinates ($es)" \
      "$(wc -l <disp.xyz) == 3 && ($ed) - ($es) < 1e-8 && ($es) - ($ed) < 1e-8"
# The energy of the gradient run is the outlying-charge corrected COSMO-MP2 energy.
eg=$(grep -F "IVIB=   0 IATOM=   0 ICOORD=   0 E=" gsol.out | tail -1 | awk '{ print $NF }')
eo=$(conv gsol.out "E(COSMO-MP2,OCE-CORRECTED)       =" 1)
check "the gradient run's energy $eg is the corrected COSMO-MP2 energy $eo" \
      "($eg) - ($eo) < 1e-9 && ($eo) - ($eg) < 1e-9 && ($eo) != ($(num msol.out "E(COSMO-MP2)                     ="))"
# RUNTYP=HESSIAN in COSMO: the default method is the semi-numerical one (differences of analytic
# gradients), and every displaced geometry builds its own surface: the energy of the first
# displacement (the oxygen 0.01 bohr along x) equals a separate run at that geometry (1e-9).
deck hsol water "$sto" 0 "EPSI=78.39"
sed -i 's/RUNTYP=ENERGY/RUNTYP=HESSIAN/' hsol.inp
deck hdisp water "$sto" 0 "EPSI=78.39"
sed -i 's/^O 8.0 0.0 0.0 0.0$/O 8.0 0.01 0.0 0.0/' hdisp.inp
run hsol; run hdisp
grep -q "METHOD=SEMINUM" hsol.out || { echo "FAILED: the COSMO Hessian did not default to METHOD=SEMINUM"; failed=1; }
ed=$(grep -F "FINAL TOTAL ENERGY =" hsol.out | sed -n 2p | awk '{ print $NF }')
es=$(num hdisp.out "FINAL TOTAL ENERGY =")
check "first displaced COSMO energy of the Hessian ($ed) equals a run at its geometry ($es)" \
      "$(grep -c '^O 8.0 0.01 0.0 0.0$' hdisp.inp) == 1 && ($ed) - ($es) < 1e-9 && ($es) - ($ed) < 1e-9"
grep -q "CARTESIAN FORCE CONSTANT MATRIX" hsol.out || { echo "FAILED: no force constants"; failed=1; }
exit $failed
