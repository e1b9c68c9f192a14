#!/usr/bin/env bash
# pcm_nonel_identities.sh ROOT BUILD: the cavitation (ICAV=1) and dispersion-repulsion (IDISP=1)
# free energies have no peer program here; their runs are checked against the printed lines:
#  - water RHF/STO-3G in water with both terms and the default solvent description: negative
#    dispersion, positive repulsion; the results block's hartree lines are the kcal/mol lines of
#    the two reports over 627.509541 (1e-8); the free energy is the SCF energy in solvent minus
#    (CAV + DISP + REP)/627.509541 and the total free energy is the SCF energy (1e-8); the three
#    gas-to-solvent numbers differ by CAV and by DISP + REP;
#  - the same run on 4 processes gives the same energies (1e-8), and with ICAV=1 alone the
#    cavitation energy is that of the combined run while the dispersion and repulsion lines are 0;
#  - the repulsion operator (IREP=1, stored C-PCM): the escaped-charge surface encloses the
#    nuclear charge of water (10, within 0.01 on its 60-triangle nets); the repulsion energy is
#    positive, leaves the internal energy and stays in the free energy (internal + electrostatic +
#    repulsion = free energy = total free energy, 1e-9); the operator is in the Hamiltonian: the SCF
#    energy rises over the run without it by the repulsion energy to first order (5e-6: the
#    relaxation and the enclosed charge per electron, 1.0003, make up the rest); 2 processes give
#    the same energies (1e-8);
#  - the escaped-charge correction (ICOMP=3, D-PCM): the electrons outside the surface are a small
#    negative escaped charge, the theoretical electronic charge is (NE + ESCAPED)(EPS - 1)/EPS and
#    the final charges add up to it (printed digits); the free energy stays within 1 mEh of the
#    Gauss-law scaling (ICOMP=2).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
. "$root/tests/decks/lib/pcm.sh"
deck_scratch pcmnel
fail=0

deck() {  # deck NAME "PCM WORDS"
  cat >"$1.inp" <<DECK
 \$CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR \$END
 \$BASIS GBASIS=STO NGAUSS=3 \$END
 \$SCF NCONV=10 \$END
 \$PCM $2 \$END
 \$DATA
PCM NON-ELECTROSTATIC $1
C1
O 8.0 0.0 0.0 -0.188972598772
H 1.0 0.0 1.417294490791 0.944862993861
H 1.0 0.0 -1.417294490791 0.944862993861
 \$END
DECK
}
au() {  # au NAME LABEL: the number before A.U. on the first line holding LABEL
  awk -v l="$2" 'index($0, l) { print $(NF-1); exit }' "$1.out"
}
kcal() {  # kcal NAME LABEL: the number after LABEL on the last line holding it
  awk -v l="$2" 'index($0, l) { s = substr($0, index($0, l) + length(l)); split(s, f, " "); v = f[1] } END { print v }' "$1.out"
}
final() { awk -v k="$2" '/FINAL .* ENERGY IS/ { if (++n == k) { print $5; exit } }' "$1.out"; }
same() {  # same A B TOL WHAT
  local a=$1 b=$2
  if [ -z "$a" ] || [ -z "$b" ]; then echo "FAIL: $4: missing value"; fail=1; return; fi
  awk -v a="$a" -v b="$b" -v t="$3" -v w="$4" 'BEGIN {
    d = a - b; if (d < 0) d = -d
    printf "%-62s %s %s diff %.1e\n", w, a, b, d
    exit (d <= t ? 0 : 1) }' || { echo "FAIL: $4"; fail=1; }
}
calc() { awk "BEGIN { printf \"%.10f\", $1 }"; }

deck both "SOLVNT=WATER ICAV=1 IDISP=1"
deck cav "SOLVNT=WATER ICAV=1"
run both
cp both.inp both4.inp
run both4 4
run cav

k=627.509541
free=$(au both "H(0)+V/2 |PSI>") total=$(au both "TOTAL FREE ENERGY IN SOLVENT    ")
cav=$(au both "PIEROTTI CAVITATION ENERGY    ") disp=$(au both "DISPERSION FREE ENERGY     ")
rep=$(au both "REPULSION FREE ENERGY      ")
gcav=$(kcal both "CLAVERIE-PIEROTTI (SPHERE BY SPHERE, SURFACE):") gdisp=$(kcal both "GDISP =")
grep=$(kcal both "GREP  =")
awk -v d="$disp" -v r="$rep" 'BEGIN { exit !(d < 0 && r > 0) }' || { echo "FAIL: dispersion $disp is not negative or repulsion $rep not positive"; fail=1; }
same "$cav" "$(calc "$gcav / $k")" 1e-8 "cavitation: hartree line = kcal/mol report / 627.509541"
same "$disp" "$(calc "$gdisp / $k")" 1e-9 "dispersion: hartree line = GDISP / 627.509541"
same "$rep" "$(calc "$grep / $k")" 1e-9 "repulsion: hartree line = GREP / 627.509541"
same "$free" "$(calc "$(final both 2) - ($gcav + $gdisp + $grep) / $k")" 1e-8 "free energy = SCF energy - (CAV + DISP + REP)/k"
same "$total" "$(calc "$free + $cav + $disp + $rep")" 1e-8 "total free energy = free energy + CAV + DISP + REP"
same "$total" "$(final both 2)" 1e-8 "total free energy = SCF energy in solvent"
read -r g1 g2 g3 <<<"$(awk '/ENERGY CHANGE FROM GAS PHASE/ { getline; getline; print $1, $2, $3; exit }' both.out)"
same "$g2" "$(calc "$g1 + $gcav")" 0.0011 "gas to solvent: ELEC+CAV = ELEC + CAV"
same "$g3" "$(calc "$g2 + $gdisp + $grep")" 0.0011 "gas to solvent: ELEC+CAV+DIS+REP = ELEC+CAV + DISP + REP"
same "$(final both4 2)" "$(final both 2)" 1e-8 "1 and 4 processes: SCF energy in solvent"
same "$(au both4 "DISPERSION FREE ENERGY     ")" "$disp" 1e-10 "1 and 4 processes: dispersion"
same "$(au cav "PIEROTTI CAVITATION ENERGY    ")" "$cav" 1e-10 "ICAV=1 alone: the same cavitation energy"
same "$(au cav "DISPERSION FREE ENERGY     ")" 0 0 "ICAV=1 alone: no dispersion"
same "$(au cav "REPULSION FREE ENERGY      ")" 0 0 "ICAV=1 alone: no repulsion"
same "$(au cav "TOTAL FREE ENERGY IN SOLVENT    ")" "$(final cav 2)" 1e-8 "ICAV=1 alone: total free energy = SCF energy"

deck rep "SOLVNT=WATER IEF=10 IREP=1"
deck norep "SOLVNT=WATER IEF=10"
run rep
run norep
cp rep.inp rep2.inp
run rep2 2
grep -q "DONE FORMING ESCAPED CHARGE CAVITY" rep.out || { echo "FAIL: no escaped-charge surface"; fail=1; }
same "$(awk '/BEST ESTIMATE OF NUCLEAR CHARGE/ { print $NF; exit }' rep.out)" 10 0.01 "IREP=1: enclosed nuclear charge"
free=$(au rep "H(0)+V/2 |PSI>") rep=$(au rep "REPULSION FREE ENERGY      ")
awk -v r="$rep" 'BEGIN { exit !(r > 0) }' || { echo "FAIL: repulsion energy $rep is not positive"; fail=1; }
same "$(calc "$(au rep "H(0) |PSI>") + $(au rep "ELECTROSTATIC INTERACTION    ") + $rep")" "$free" 1e-9 \
  "IREP=1: internal + electrostatic + repulsion = free energy"
same "$(au rep "TOTAL FREE ENERGY IN SOLVENT    ")" "$free" 1e-9 "IREP=1: total free energy = free energy"
same "$(calc "$(final rep 2) - $(final norep 2)")" "$rep" 5e-6 "IREP=1: the SCF energy rises by the repulsion energy"
same "$(final rep2 2)" "$(final rep 2)" 1e-8 "IREP=1, 1 and 2 processes: SCF energy in solvent"
same "$(au rep2 "REPULSION FREE ENERGY      ")" "$rep" 1e-10 "IREP=1, 1 and 2 processes: repulsion energy"

deck escaped "SOLVNT=WATER IEF=0 ICOMP=3"
deck scaled "SOLVNT=WATER IEF=0 ICOMP=2"
run escaped
run scaled
read -r calc theor esc fin <<<"$(awk '/CALCULATED .*THEOR=.*ESCAPED/ { gsub(/[()=]/, " "); print $2, $4, $6, $8 }' escaped.out | tail -1)"
awk -v e="$esc" 'BEGIN { exit !(e < 0 && e > -0.1) }' || { echo "FAIL: escaped charge $esc"; fail=1; }
same "$fin" "$theor" 0 "ICOMP=3: final electronic charge = theoretical"
same "$theor" "$(calc "(10 + $esc) * (1 - 1 / 78.39)")" 1.1e-5 "ICOMP=3: theoretical = (NE + escaped)(eps - 1)/eps"
same "$(au escaped "H(0)+V/2 |PSI>")" "$(au scaled "H(0)+V/2 |PSI>")" 1e-3 "ICOMP=3 and ICOMP=2: free energies"
exit $fail
