#!/usr/bin/env bash
# fmo_pair_modes.sh ROOT BUILD: two variants of the FMO2-RHF pair step against plain runs (6-31G,
# bohr, $SCF CONV=1.0E-09). The pair-potential mode (MODESP=4: each SCF pair's embedding potential
# made of its two monomers' last ones, each less its partner's part, on the diagonal blocks only):
# - the water dimer: the partners' parts are the whole monomer potentials, the pair potential is
#   zero, and E(2) is the RHF energy of the dimer (1e-8), as in the plain run;
# - the water trimer: E(2) within 2.5 mEh of the plain FMO2 (found 1.8: the potential of the third
#   water between the two monomers' functions is left out; its diagonal blocks equal those of the
#   pair's own potential to 6e-8); every SCF pair prints its two potentials ("VI", "VJ"); 4
#   processes give the same E(1) and E(2) (1e-9).
# The dimer-charge mode (NBODY=-2: the Coulomb interaction of every two SCF pairs' density changes
# added to the pair energies): on the water trimer E(2) is -227.978537963 (1e-8), the plain
# -227.978467423 plus the term -0.000070541 of fmo_dimer_charge_water3.py (numpy on psi4 1.3.2
# integrals, which also gives the plain E(2) to 1e-9); each SCF pair is run again ("Running
# dimer"); 4 processes give the same E(2) (1e-9), and so do 4 processes in two groups ($GPXJ
# NGROUP=2 BALTYP=LOOP: the pairs dealt to the groups in turn, so each group runs some, and their
# density changes go to every process before they meet). In two layers (three H2, STO-3G in both):
# every fragment in layer 2 gives the one-layer E(2) (2e-8, the monomers converge again in layer
# 2); a fragment left in layer 1 would leave its pairs without terms to the layer-2 pair, and the
# run stops with a message instead.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch fmopp
fail=0

deck() {  # deck NAME NFRAG FMO-WORDS ATOMS [PLAIN]
  local indat
  indat=$(for f in $(seq 1 "$2"); do printf '%s,%s,%s,' "$f" "$f" "$f"; done)
  indat=${indat%,}
  {
    echo " \$CONTRL RUNTYP=ENERGY UNITS=BOHR NPRINT=-5 \$END"
    echo " \$SCF CONV=1.0E-09 \$END"
    echo " \$BASIS GBASIS=N31 NGAUSS=6 \$END"
    if [ -n "${5:-}" ]; then
      echo " \$DATA"; echo "$1"; echo "C1"; echo "$4"; echo " \$END"
    else
      echo " \$FMO    NFRAG=$2 INDAT(1)=$indat $3 \$END"
      echo " \$FMOXYZ"; echo "$4"; echo " \$END"
      echo " \$DATA"; echo "$1"; echo "C1"; printf 'H 1\nO 8\n'; echo " \$END"
    fi
  } >"$1.inp"
}
run() {
  "$root/korvid-run" "$1.inp" "$2" >"$1.out" 2>"$1.err" || { echo "FAIL: $1 ended with status $?"; tail -20 "$1.out"; fail=1; }
}
efmo() { awk -v n="$2" 'index($0, "Euncorr(" n ")=") {sub(/.*=/, ""); print $1}' "$1.out" | tail -1; }
rhf() { awk '/FINAL RHF ENERGY IS/ {print $5}' "$1.out" | tail -1; }
same() {
  if ! python3 -c "import sys; a, b, t = map(float, sys.argv[1:4]); sys.exit(0 if abs(a - b) <= t else 1)" \
       "${2:-nan}" "${3:-nan}" "$4" 2>/dev/null; then
    echo "FAIL: $1: $2 against $3 (tolerance $4)"; fail=1
  fi
}
w="O 8 0.0 0.0 0.0
H 1 1.430 1.107 0.0
H 1 -1.430 1.107 0.0
O 8 0.0 -5.45 0.3
H 1 0.0 -3.62 0.15
H 1 0.0 -5.95 2.05"
w3="O 8 5.2 -2.6 -0.4
H 1 3.85 -3.85 -0.2
H 1 5.9 -2.7 -2.1"
deck dimer 2 "" "$w" plain
deck dimer_pp 2 "MODESP=4" "$w"
deck tri 3 "" "$w
$w3"
deck tri_pp 3 "MODESP=4" "$w
$w3"
cp tri_pp.inp tri_pp4.inp
deck tri_dc 3 "NBODY=-2" "$w
$w3"
cp tri_dc.inp tri_dc4.inp
sed 's/^ \$SCF/ $GPXJ NGROUP=2 BALTYP=LOOP $END\n $SCF/' tri_dc.inp >tri_dc_groups.inp
for d in dimer dimer_pp tri tri_pp tri_dc; do run $d 1; done
run tri_pp4 4
run tri_dc4 4
run tri_dc_groups 4
h2deck() {  # h2deck NAME FMO-WORDS [LAYER2]: the dimer-charge mode on three H2
  { printf ' $CONTRL RUNTYP=ENERGY UNITS=BOHR NPRINT=-5 $END\n $SCF CONV=1.0E-09 $END\n'
    printf ' $FMO NFRAG=3 NBODY=-2 INDAT(1)=1,1,2,2,3,3 RESDIM=0\n   %s $END\n $FMOXYZ\n' "$2"
    printf 'H 1 0.0 0.0 0.0\nH 1 1.4 0.0 0.0\nH 1 0.2 0.0 5.5\nH 1 0.2 1.4 5.5\nH 1 3.5 0.5 2.5\nH 1 3.5 0.5 3.9\n $END\n'
    printf ' $DATA\n%s\nC1\nH 1\n STO 3\n\n' "$1"
    [ -n "${3:-}" ] && printf 'H-2 1\n STO 3\n\n'
    echo " \$END"; } >"$1.inp"
}
h2deck dc_one ""
h2deck dc_top "NLAYER=2 LAYER(1)=2,2,2" 2
h2deck dc_mixed "NLAYER=2 LAYER(1)=2,2,1" 2
run dc_one 1
run dc_top 1
"$root/korvid-run" dc_mixed.inp 1 >dc_mixed.out 2>&1
same "three H2, dimer-charge mode, all in layer 2, E(2)" "$(efmo dc_top 2)" "$(efmo dc_one 2)" 2e-8
[ "$(grep -c 'Running dimer    ' dc_top.out)" = 3 ] || { echo "FAIL: dc_top does not run each of its 3 pairs again"; fail=1; }
grep -qF "The dimer-charge mode (NBODY=-2) needs all fragments in one layer: pairs of different layers have no term between them." dc_mixed.out &&
  ! grep -q "Euncorr(2)=" dc_mixed.out || { echo "FAIL: dc_mixed does not stop with its message"; fail=1; }
same "water dimer, pair potential, E(2)" "$(efmo dimer_pp 2)" "$(rhf dimer)" 1e-8
same "water trimer, pair potential against plain, E(2)" "$(efmo tri_pp 2)" "$(efmo tri 2)" 2.5e-3
same "water trimer, pair potential, E(1)" "$(efmo tri_pp 1)" "$(efmo tri 1)" 1e-9
for n in 1 2; do same "tri_pp on 4 processes E($n)" "$(efmo tri_pp4 $n)" "$(efmo tri_pp $n)" 1e-9; done
[ "$(grep -c '^ VI ' tri_pp.out)" = 3 ] && [ "$(grep -c '^ VJ ' tri_pp.out)" = 3 ] ||
  { echo "FAIL: tri_pp does not print VI and VJ once for each of its 3 pairs"; fail=1; }
python3 -c "import sys; sys.exit(0 if abs(float(sys.argv[1]) - float(sys.argv[2])) > 1e-4 else 1)" \
  "$(efmo tri_pp 2)" "$(efmo tri 2)" 2>/dev/null || { echo "FAIL: the pair potential changes nothing in the trimer"; fail=1; }
same "water trimer, dimer-charge mode, E(2)" "$(efmo tri_dc 2)" -227.978537963 1e-8
same "water trimer, plain E(2) against numpy" "$(efmo tri 2)" -227.978467423 1e-8
same "tri_dc on 4 processes E(2)" "$(efmo tri_dc4 2)" "$(efmo tri_dc 2)" 1e-9
[ "$(grep -c 'Running dimer    ' tri_dc.out)" = 3 ] || { echo "FAIL: tri_dc does not run each of its 3 pairs again"; fail=1; }
# Every group master prints the totals: each of them must hold every pair's change.
for n in 1 2; do
  for x in $(awk -v n="$n" 'index($0, "Euncorr(" n ")=") {sub(/.*=/, ""); print $1}' tri_dc_groups.out) missing; do
    [ "$x" = missing ] && [ -n "$(efmo tri_dc_groups $n)" ] && continue
    same "tri_dc in two groups E($n)" "$x" "$(efmo tri_dc $n)" 1e-9
  done
done
exit $fail
