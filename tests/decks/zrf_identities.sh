#!/usr/bin/env bash
# zrf_identities.sh ROOT BUILD: no peer program here runs the Onsager model, so its runs are checked
# against closed forms, bounds and each other (6-31G(d), Cartesian d, bohr, NCONV=10):
#  - Li+ at the origin in a cavity of 2.0 A, DIELEC=78.39: the solvent lowers the energy by the
#    Born term (1 - eps)/(2 eps a) (1e-8), the echo shows G = 2(eps - 1)/((2 eps + 1) a^3) and the
#    induced dipole is zero;
#  - water and formaldehyde (RHF), the OH radical (UHF) and water (RKS B3LYP): the solvation energy
#    lies between the Kirkwood bounds -G mu^2/2 of the solvated and of the gas-phase dipole, and the
#    printed induced dipole is G mu of the solvated dipole (to its printed digits);
#  - DIELEC=1 keeps the model on (echo printed) and gives the gas-phase energy (1e-10); G alone
#    warns that the Born term cannot be computed; RADIUS alone switches the model off silently;
#  - DIRSCF with FDIFF gives the conventional energy for RHF, UHF, ROHF and B3LYP (1e-9; Kohn-Sham
#    builds its Fock matrices whole, so the field goes in whole too); GVB of the OH radical
#    (one open shell, no pairs) gives the ROHF energy in the field (1e-8); SCF-MI of two waters 40
#    bohr apart gives the RHF energy of the pair in the field (1e-9); CASSCF(2,2) of singlet
#    methylene gives its one-pair GVB energy in the field (1e-8), below the gas-phase energy
#    (-38.881096343854, psi4 1.3.2 CASSCF(2,2) of tests/decks/svp_ch2_gvb_eps1), and the configuration
#    (CISTEP=GUGA) and general determinant (CISTEP=GENCI) CI steps give the determinant CASSCF energy
#    in the field (1e-9); two processes give the one-process energy (1e-10).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
. "$root/tests/decks/lib/zrf.sh"
deck_scratch zrf
fail=0

water='O 8.0 0.0 0.0 -0.1294
H 1.0 0.0 -1.4941 1.0274
H 1.0 0.0 1.4941 1.0274'
h2co='C 6.0 0.0 0.0 -1.1405
O 8.0 0.0 0.0 1.1429
H 1.0 0.0 1.7690 -2.2389
H 1.0 0.0 -1.7690 -2.2389'
oh='O 8.0 0.0 0.0 0.0
H 1.0 0.0 0.0 1.83'
li='LI 3.0 0.0 0.0 0.0'
scrf=' $SCRF DIELEC=78.39 RADIUS=2.0 $END'

# deck NAME "CONTRL WORDS" "OTHER GROUPS" ATOMS [GROUP]
deck() {
  cat >"$1.inp" <<DECK
 \$CONTRL RUNTYP=ENERGY UNITS=BOHR $2 \$END
 \$BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 \$END
 \$SCF NCONV=10 \$END
$3
 \$DATA
ONSAGER IDENTITY $1
${5:-C1}
$4
 \$END
DECK
}
# run NAME [NPROC]
run() {
  deck_run "$1" "${2:-1}" "UNCONVERGED\|NaN" "ERROR|NOT AVAILABLE|UNCONVERGED|STOP" "did not run to convergence"
}
final() { awk '/ FINAL .* ENERGY IS/ { print $(NF-3); exit }' "$1.out"; }
# The total dipole (debye) of the property print.
dipole() { awk '/DX          DY          DZ         \/D\/  \(DEBYE\)/ { getline; print $4; exit }' "$1.out"; }
# The length of the induced dipole (atomic units).
induced() {
  awk '/X\(IND\)|Y\(IND\)|Z\(IND\)/ { s += $2 * $2; n++ } END { if (n == 3) printf "%.8f\n", sqrt(s) }' "$1.out"
}
has() {  # has NAME TEXT: the output holds the line
  if ! grep -qF -- "$2" "$1.out"; then
    echo "FAIL: $1 lacks the line '$2'"
    fail=1
  fi
}
lacks() {
  if grep -qF -- "$2" "$1.out"; then
    echo "FAIL: $1 holds the line '$2'"
    fail=1
  fi
}

deck li_gas "SCFTYP=RHF ICHARG=1" "" "$li"
deck li "SCFTYP=RHF ICHARG=1" "$scrf" "$li"
deck w_gas "SCFTYP=RHF" "" "$water"
deck w "SCFTYP=RHF" "$scrf" "$water"
deck f_gas "SCFTYP=RHF" "" "$h2co"
deck f "SCFTYP=RHF" "$scrf" "$h2co"
deck oh_gas "SCFTYP=UHF MULT=2" "" "$oh" "CNV 2
"
deck oh "SCFTYP=UHF MULT=2" "$scrf" "$oh" "CNV 2
"
deck b3_gas "SCFTYP=RHF DFTTYP=B3LYP" "" "$water"
deck b3 "SCFTYP=RHF DFTTYP=B3LYP" "$scrf" "$water"
deck w_eps1 "SCFTYP=RHF" " \$SCRF DIELEC=1.0 \$END" "$water"
deck w_g "SCFTYP=RHF" " \$SCRF G=0.02 \$END" "$water"
deck w_radius "SCFTYP=RHF" " \$SCRF RADIUS=2.5 \$END" "$water"
deck w_dir "SCFTYP=RHF" "$scrf
 \$SCF DIRSCF=.TRUE. FDIFF=.TRUE. \$END" "$water"
deck oh_dir "SCFTYP=UHF MULT=2" "$scrf
 \$SCF DIRSCF=.TRUE. FDIFF=.TRUE. \$END" "$oh" "CNV 2
"
deck oh_rohf "SCFTYP=ROHF MULT=2" "$scrf" "$oh" "CNV 2
"
deck oh_rohf_dir "SCFTYP=ROHF MULT=2" "$scrf
 \$SCF DIRSCF=.TRUE. FDIFF=.TRUE. \$END" "$oh" "CNV 2
"
# Kohn-Sham builds its Fock matrices whole even when FDIFF is asked for.
deck b3_dir "SCFTYP=RHF DFTTYP=B3LYP" "$scrf
 \$SCF DIRSCF=.TRUE. FDIFF=.TRUE. \$END" "$water"
deck oh_gvb "SCFTYP=GVB MULT=2" "$scrf
 \$SCF NCO=4 NSETO=1 NO(1)=1 NPAIR=0 \$END" "$oh" "CNV 2
"
# Two waters 40 bohr apart: SCF-MI with a fragment each is RHF of the pair, in the field as well
# (a cavity of 30 A, whose small G cannot pull an electron from one water to the other).
pair='O 8.0  0.0  0.0  -0.12
H 1.0  0.0  1.43  0.98
H 1.0  0.0 -1.43  0.98
O 8.0 40.0  0.3  -0.10
H 1.0 40.0  1.40  1.00
H 1.0 40.0 -1.45  0.95'
wide=' $SCRF DIELEC=78.39 RADIUS=30.0 $END'
deck pair_rhf "SCFTYP=RHF" "$wide" "$pair"
deck pair_mi "SCFTYP=RHF" "$wide
 \$SCFMI NFRAGS=2 NF(1)=5,5 MF(1)=19,19 DTOL=1.0E-9 \$END" "$pair"
deck pair_gas "SCFTYP=RHF" "" "$pair"
# Singlet methylene: CASSCF(2,2) is the one-pair GVB wave function, in the field too.
ch2='C 6.0 0.0 0.0 -0.188972598772
H 1.0 0.0 1.870828728 1.039349293
H 1.0 0.0 -1.870828728 1.039349293'
deck ch2_gvb "SCFTYP=GVB MAXIT=60" "$scrf
 \$GUESS GUESS=HUCKEL \$END
 \$SCF NCO=3 NPAIR=1 \$END" "$ch2"
deck ch2_cas "SCFTYP=MCSCF MAXIT=60" "$scrf
 \$GUESS GUESS=HUCKEL \$END
 \$DET NCORE=3 NACT=2 NELS=2 \$END
 \$MCSCF ACURCY=1.0E-7 \$END" "$ch2"
# The same active space through the configuration and the general determinant CI steps.
deck ch2_guga "SCFTYP=MCSCF MAXIT=60" "$scrf
 \$GUESS GUESS=HUCKEL \$END
 \$DRT GROUP=C1 FORS=.TRUE. NMCC=3 NDOC=1 NVAL=1 \$END
 \$MCSCF CISTEP=GUGA ACURCY=1.0E-7 \$END" "$ch2"
deck ch2_genci "SCFTYP=MCSCF MAXIT=60" "$scrf
 \$GUESS GUESS=HUCKEL \$END
 \$GEN NCORE=3 NACT=2 NELS=2 GLIST=SACAS IRREPS(1)=1 \$END
 \$MCSCF CISTEP=GENCI ACURCY=1.0E-7 \$END" "$ch2"
cp w.inp w_np2.inp
runs li_gas li w_gas w f_gas f oh_gas oh b3_gas b3 w_eps1 w_g w_radius w_dir oh_dir oh_rohf oh_rohf_dir oh_gvb b3_dir pair_rhf\
  pair_mi pair_gas ch2_gvb ch2_cas ch2_guga ch2_genci
run w_np2 2

# Li+: the Born term and nothing else.
born=$(awk 'BEGIN { e = 78.39; a = 2.0 * 1.8897259877218677; printf "%.12f", (1 - e) / (2 * e * a) }')
check "Li+ solvent minus gas is the Born term" "(a - b - c) < 1e-8 && (a - b - c) > -1e-8" "$(final li)" \
  "$(final li_gas)" "$born"
check "Li+ induced dipole is zero" "a == 0" "$(induced li)"
has li "     G     =   0.018     DIELEC=   78.39     RADIUS=    2.00"

# Kirkwood bounds and the induced dipole of the neutral molecules.
g=$(awk 'BEGIN { e = 78.39; a = 2.0 * 1.8897259877218677; printf "%.12f", 2 * (e - 1) / ((2 * e + 1) * a^3) }')
for m in w f oh b3; do
  de=$(awk -v s="$(final $m)" -v v="$(final ${m}_gas)" 'BEGIN { printf "%.10f", s - v }')
  mus=$(awk -v d="$(dipole $m)" 'BEGIN { printf "%.10f", d / 2.541766 }')
  mug=$(awk -v d="$(dipole ${m}_gas)" 'BEGIN { printf "%.10f", d / 2.541766 }')
  check "$m solvation energy within the Kirkwood bounds" "-0.5 * d * b * b <= a && a <= -0.5 * d * c * c && a < 0" \
    "$de" "$mus" "$mug" "$g"
  check "$m induced dipole is G mu of the solvated density" "(a - b * c) < 1e-5 && (a - b * c) > -1e-5" \
    "$(induced $m)" "$g" "$mus"
done

# Limits and echoes.
check "DIELEC=1 gives the gas-phase energy" "a == b" "$(final w_eps1)" "$(final w_gas)"
has w_eps1 "     \$SCRF OPTIONS"
check "RADIUS alone leaves the gas phase" "a == b" "$(final w_radius)" "$(final w_gas)"
lacks w_radius "\$SCRF OPTIONS"
lacks w_radius "INDUCED DIPOLE"
has w_g "WARNING - BORN ENERGY CAN NOT BE COMPUTED FROM G"
has w_g "     G     =   0.020     DIELEC=    0.00     RADIUS=    0.00"
check "G alone lowers the energy" "a < b" "$(final w_g)" "$(final w_gas)"

# The same field by different roads.
check "RHF: DIRSCF with FDIFF gives the conventional energy" "(a - b) < 1e-9 && (a - b) > -1e-9" \
  "$(final w_dir)" "$(final w)"
check "UHF: DIRSCF with FDIFF gives the conventional energy" "(a - b) < 1e-9 && (a - b) > -1e-9" \
  "$(final oh_dir)" "$(final oh)"
check "ROHF: DIRSCF with FDIFF gives the conventional energy" "(a - b) < 1e-9 && (a - b) > -1e-9" \
  "$(final oh_rohf_dir)" "$(final oh_rohf)"
check "B3LYP: DIRSCF with FDIFF gives the conventional energy" "(a - b) < 1e-9 && (a - b) > -1e-9" \
  "$(final b3_dir)" "$(final b3)"
check "GVB with one open shell gives ROHF in the field" "(a - b) < 1e-8 && (a - b) > -1e-8" \
  "$(final oh_gvb)" "$(final oh_rohf)"
check "ROHF lies above UHF in the field" "a > b" "$(final oh_rohf)" "$(final oh)"
mi=$(awk '/FINAL SCF-MI ENERGY=/ { print $NF }' pair_mi.out)
check "SCF-MI of far fragments gives RHF of the pair in the field" "(a - b) < 1e-9 && (a - b) > -1e-9" \
  "$mi" "$(final pair_rhf)"
check "the wide cavity still lowers the pair's energy" "a < b - 1e-6" "$(final pair_rhf)" "$(final pair_gas)"
check "CASSCF(2,2) gives one-pair GVB in the field" "(a - b) < 1e-8 && (a - b) > -1e-8" \
  "$(final ch2_cas)" "$(final ch2_gvb)"
check "the field lowers the methylene energy" "a < b" "$(final ch2_cas)" "-38.881096343854"
for m in guga genci; do
  check "CISTEP=${m^^} gives the determinant CASSCF energy in the field" "(a - b) < 1e-9 && (a - b) > -1e-9" \
    "$(final ch2_$m)" "$(final ch2_cas)"
done
check "two processes give the one-process energy" "(a - b) < 1e-10 && (a - b) > -1e-10" \
  "$(final w_np2)" "$(final w)"

exit $fail
