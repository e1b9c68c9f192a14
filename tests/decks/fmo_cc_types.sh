#!/usr/bin/env bash
# fmo_cc_types.sh ROOT BUILD: FMO2 with the quadruples, CR-CCL and equation-of-motion coupled-cluster
# types against korvid's plain runs of the same atoms (6-31G, bohr, $SCF CONV=1.0E-09, default
# frozen core). No packaged program runs FMO; the references are the plain dimer decks. Two waters
# in two fragments with RESDIM=0 (the pair has no environment), so the FMO2 totals are the dimer's:
# - CCTYP=CR-CCL: Ecorr(2) is the dimer's energy (its CCSD(2)_T total), the FMO2-CCSD(2)_T and
#   FMO2-CR-CCSD(T)_L lines its CCSD(2)_T and CR-CCSD(T)_L totals, FMO2-CCSD its CCSD (1e-8);
# - CCTYP=CCSD(TQ): Ecorr(2) is the dimer's CCSD(TQ),B energy and the five quadruples lines its
#   five quadruples totals (1e-8); no CR-CCSD lines (the triples of the quadruples run leave
#   them out);
# - CCTYP=CR-CC(Q): Ecorr(2) and FMO2-CR-CCSD(TQ),B are the dimer's CR-CC(Q) energy,
#   FMO2-CR-CCSD(T) its CR-CCSD(T) (1e-8);
# - CCTYP=EOM-CCSD: Ecorr(2) is the dimer's CCSD ground state (1e-8);
# - CCTYP=CR-EOM: Ecorr(2) is the dimer's ground-state CR-CCSD(T)ID total (1e-8). The monomers
#   and the pair run one after another in one process: a state count kept from the n-mer before
#   had the second monomer correct a state it did not have (a failed read of its work file);
# - two layers, layer 1 CCSD(TQ) and layer 2 CCSD, both fragments in layer 2: the totals and
#   the coupled-cluster lines of the one-layer CCSD run (1e-9), without quadruples lines (the
#   fragments' layer-1 quadruples energies were left in their rows).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch fmocctypes
fail=0

water_a="O 8 0.0 0.0 0.0
H 1 1.430 1.107 0.0
H 1 -1.430 1.107 0.0"
water_b="O 8 0.0 -5.45 0.3
H 1 0.0 -3.62 0.15
H 1 0.0 -5.95 2.05"

top() {  # top CONTRL-WORDS
  echo " \$CONTRL RUNTYP=ENERGY UNITS=BOHR NPRINT=-5 $1 \$END"
  echo " \$SYSTEM MWORDS=20 \$END"
  echo " \$SCF CONV=1.0E-09 \$END"
  echo " \$BASIS GBASIS=N31 NGAUSS=6 \$END"
}
plain() {  # plain NAME CONTRL-WORDS
  { top "$2"; echo " \$DATA"; echo "$1"; echo "C1"; printf '%s\n' "$water_a" "$water_b"; echo " \$END"; } >"$1.inp"
}
fmo() {  # fmo NAME CONTRL-WORDS
  {
    top "$2"
    echo " \$FMO    NFRAG=2 INDAT(1)=1,1,1,2,2,2 RESDIM=0 \$END"
    echo " \$FMOXYZ"; printf '%s\n' "$water_a" "$water_b"; echo " \$END"
    echo " \$DATA"; echo "$1"; echo "C1"; printf 'H 1\nO 8\n'; echo " \$END"
  } >"$1.inp"
}
run() { deck_run "$1" 1 "NOT AVAILABLE" "NOT AVAILABLE|FAILED|ERROR" "ended with an error"; }
total() { awk '/Total energy of the molecule: Ecorr  \(2\)=/ {v = $NF} END {print v}' "$1.out"; }
ccline() { awk -v t="FMO2-$2" 'index($0, t) {v = $NF} END {print v}' "$1.out"; }
# The total of a plain run's line holding TEXT: the number after "ENERGY:" or "TOTAL E=" or "=".
plainline() {
  awk -v t="$2" 'index($0, t) {s = $0; sub(/.*(ENERGY:|TOTAL E=|\) =)/, "", s); split(s, f, " "); v = f[1]}
                 END {print v}' "$1.out"
}
same() {
  if ! python3 -c "import sys; a, b, t = map(float, sys.argv[1:4]); sys.exit(0 if abs(a - b) <= t else 1)" \
       "${2:-nan}" "${3:-nan}" "$4" 2>/dev/null; then
    echo "FAIL: $1: $2 against $3 (tolerance $4)"; fail=1
  fi
}

names=()
for t in CR-CCL "CCSD(TQ)" "CR-CC(Q)" EOM-CCSD CR-EOM; do
  n=$(tr -d '()' <<<"$t" | tr 'A-Z-' 'a-z_')
  plain "p_$n" "CCTYP=$t"
  fmo "f_$n" "CCTYP=$t"
  names+=("p_$n" "f_$n")
done
fmo f_ccsd "CCTYP=CCSD"
fmo f_layers "CCTYP=CCSD"
sed -i 's/RESDIM=0/&\n   NLAYER=2 LAYER(1)=2,2 CCTYP(1)=CCSD(TQ),CCSD/; s/^O 8$/O 8\nH-2 1\nO-2 8/' f_layers.inp
runs "${names[@]}" f_ccsd f_layers

same "CR-CCL Ecorr(2)" "$(total f_cr_ccl)" "$(plainline p_cr_ccl 'OR CCSD(2)_T  ENERGY:')" 1e-8
same "CR-CCL FMO2-CCSD(2)_T" "$(ccline f_cr_ccl 'CCSD(2)_T,')" "$(plainline p_cr_ccl 'OR CCSD(2)_T  ENERGY:')" 1e-8
same "CR-CCL FMO2-CR-CCSD(T)_L" "$(ccline f_cr_ccl 'CR-CCSD(T)_L,')" \
  "$(plainline p_cr_ccl 'CR-CC(2,3) OR CR-CCSD(T)_L ENERGY:')" 1e-8
same "CR-CCL FMO2-CCSD" "$(ccline f_cr_ccl 'CCSD, ')" "$(plainline p_cr_ccl '    CCSD    ENERGY:')" 1e-8

same "CCSD(TQ) Ecorr(2)" "$(total f_ccsdtq)" "$(plainline p_ccsdtq 'COUPLED-CLUSTER ENERGY E(')" 1e-8
for q in "CCSD(TQ),B" "R1-CCSD(TQ),A" "R1-CCSD(TQ),B" "R2-CCSD(TQ),A" "R2-CCSD(TQ),B"; do
  same "CCSD(TQ) FMO2-$q" "$(ccline f_ccsdtq "$q ")" "$(plainline p_ccsdtq " $q  ENERGY:")" 1e-8
done
if grep -q "FMO2-CR-CCSD" f_ccsdtq.out; then echo "FAIL: the CCSD(TQ) run prints CR-CCSD lines"; fail=1; fi

same "CR-CC(Q) Ecorr(2)" "$(total f_cr_ccq)" "$(plainline p_cr_ccq 'COUPLED-CLUSTER ENERGY E(')" 1e-8
same "CR-CC(Q) FMO2-CR-CCSD(TQ),B" "$(ccline f_cr_ccq 'CR-CCSD(TQ),B')" "$(plainline p_cr_ccq 'CR-CCSD(TQ),B  ENERGY:')" 1e-8
same "CR-CC(Q) FMO2-CR-CCSD(T)" "$(ccline f_cr_ccq 'CR-CCSD(T),')" "$(plainline p_cr_ccq 'CR-CCSD(T) ENERGY:')" 1e-8

same "EOM-CCSD Ecorr(2)" "$(total f_eom_ccsd)" "$(plainline p_eom_ccsd '    CCSD    ENERGY:')" 1e-8
same "CR-EOM Ecorr(2)" "$(total f_cr_eom)" "$(plainline p_cr_eom 'GROUND STATE CR-CCSD(T)ID  CORRECTION')" 1e-8

same "layers Ecorr(2)" "$(total f_layers)" "$(total f_ccsd)" 1e-9
for q in "MP2, " "CCSD, "; do
  same "layers FMO2-$q" "$(ccline f_layers "$q")" "$(ccline f_ccsd "$q")" 1e-9
done
if grep -q "FMO[12]-CCSD(TQ)" f_layers.out; then echo "FAIL: the layers run prints quadruples lines"; fail=1; fi

[ $fail -eq 0 ] && echo "fmo_cc_types: all checks passed"
exit $fail
