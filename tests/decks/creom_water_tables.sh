#!/usr/bin/env bash
# creom_water_tables.sh ROOT BUILD CHECKER: CR-EOMCCSD(T) of water (creom_water_c2v, held to its
# expect file), then the identities between what the run prints:
# - every ground-state CR-CCSD(T) total is the CCSD energy plus its printed correction (5e-7, the
#   corrections are printed to six decimals);
# - the rows of the two summary tables, in the order of the per-state blocks, carry the labels of
#   those blocks, and their columns are differences of the printed totals in eV (27.2113957 eV per
#   hartree, 0.0011 eV for the three printed decimals): EOMCCSD = E(EOM-CCSD) - E(CCSD); ID/IA,
#   IID/IA, ID/IB, IID/IB = E(state ID or IID) - E(ground IA or IB); DEL(X) = E(state X) - E(CCSD).
# Then the MMCC(2,3) runs from CISD states (creom_water_mtrip2, 3 and 4, each held to its expect
# file): MTRIP=2 and 4 print the CR totals of MTRIP=1 for the ground and every excited state (2e-10,
# the printed digits), MTRIP=2, 3 and 4 the same variant III (1e-9), and the III columns of the
# MTRIP=2 tables are E(state III) - E(ground III) and E(state III) - E(CCSD).
set -uo pipefail
root=$1 build=$2 checker=$3
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch creom
for deck in creom_water_c2v creom_water_mtrip2 creom_water_mtrip3 creom_water_mtrip4; do
  "$root/korvid-run" "$decks/$deck.inp" 1 >"$deck.out" 2>&1
  status=$?
  if ! "$checker" "$decks/$deck.expect" "$deck.out" "$deck.dat" "$status"; then
    echo "---- $deck ----"; cat "$deck.out"; exit 1
  fi
done
deck=creom_water_c2v
awk -v ev=27.2113957 '
function bad(msg) { print msg; failed = 1 }
function near(what, a, b, tol) { if (a - b > tol || b - a > tol) bad(what ": " a " against " b) }
/GROUND STATE CCSD TOTAL ENERGY=/ { ecc = $NF }
/GROUND STATE CR-CCSD\(T\)/ {
  v = substr($0, index($0, "CR-CCSD(T)") + 10, 3); gsub(/ /, "", v)
  split(substr($0, index($0, "CORRECTION") + 10), f, /[ ,]+/)
  corr = f[1] + 0; if (corr == 0 && f[2] != "") corr = f[2] + 0
  tot = $NF + 0; g[v] = tot; near("ground " v " total against CCSD + correction", tot - ecc, corr, 5e-7)
}
/SYMMETRY OF THE EXCITED STATE:/ { ns++; sym[ns] = $NF }
/TOTAL EOM-CCSD ENERGY/ { eom[ns] = $(NF - 1) }
/CR-EOMCCSD\(T\).* TOTAL ENERGY/ {
  v = substr($0, index($0, "CR-EOMCCSD(T)") + 13, 3); gsub(/ /, "", v); x[ns, v] = $(NF - 1)
}
/SUMMARY OF CR-EOMCCSD\(T\) RESULTS/ { table = 1; row = 0; next }
/DELTA-CR-EOMCCSD\(T\) METHODS/ { table = 2; row = 0; next }
/IF DEGENERATE STATES/ { table = 0 }
table == 1 && NF == 7 && $1 !~ /STATE/ {
  row++; if ($1 != sym[row]) bad("direct table row " row ": " $1 " against " sym[row])
  near("EOMCCSD of row " row, $2, (eom[row] - ecc) * ev, 0.0011)
  near("ID/IA of row " row, $3, (x[row, "ID"] - g["IA"]) * ev, 0.0011)
  near("IID/IA of row " row, $4, (x[row, "IID"] - g["IA"]) * ev, 0.0011)
  near("ID/IB of row " row, $5, (x[row, "ID"] - g["IB"]) * ev, 0.0011)
  near("IID/IB of row " row, $6, (x[row, "IID"] - g["IB"]) * ev, 0.0011)
  rows1 = row
}
table == 2 && NF == 8 && $1 !~ /STATE/ {
  row++; if ($1 != sym[row]) bad("delta table row " row ": " $1 " against " sym[row])
  near("EOMCCSD of delta row " row, $2, (eom[row] - ecc) * ev, 0.0011)
  split("IA IB IC ID IIA IIB", vs, " ")
  for (c = 1; c <= 6; c++) near("DEL(" vs[c] ") of row " row, $(c + 2), (x[row, vs[c]] - ecc) * ev, 0.0011)
  getline
  near("DEL(IIC) of row " row, $1, (x[row, "IIC"] - ecc) * ev, 0.0011)
  near("DEL(IID) of row " row, $2, (x[row, "IID"] - ecc) * ev, 0.0011)
  rows2 = row
}
END {
  if (ns != 4) bad("expected the blocks of 4 excited states, found " ns)
  if (rows1 != ns || rows2 != ns) bad("table rows " rows1 " and " rows2 " for " ns " states")
  exit failed
}' "$deck.out" || exit 1
# Every corrected total of a run as "state variant value", the ground state as state 0.
totals() {
  awk '/GROUND STATE CR-CCSD\(T\)/ {v = substr($0, index($0, "CR-CCSD(T)") + 10, 3); gsub(/ /, "", v); print 0, v, $NF}
       /BEGINNING TRIPLES CORRECTION FOR STATE/ {ns = $NF}
       /CR-EOMCCSD\(T\).* TOTAL ENERGY/ {v = substr($0, index($0, "CR-EOMCCSD(T)") + 13, 3); gsub(/ /, "", v); print ns, v, $(NF - 1)}' "$1"
}
compare() {  # compare A B TOL VARIANTS: the totals of the variants in A against those in B
  join <(totals "$1" | awk -v w="$4" 'index(w, " " $2 " ") {print $1 "-" $2, $3}' | sort) \
       <(totals "$2" | awk -v w="$4" 'index(w, " " $2 " ") {print $1 "-" $2, $3}' | sort) |
    awk -v a="$1" -v b="$2" -v t="$3" -v want="$5" '{n++; d = $2 - $3; if (d < 0) d = -d; if (d > t) {print a " against " b ", " $1 ": " $2 " and " $3; bad = 1}}
      END {if (n != want) {print a " against " b ": " n " totals compared, expected " want; bad = 1} exit bad}'
}
cr=" IA IB IC ID IIA IIB IIC IID "
compare creom_water_c2v.out creom_water_mtrip2.out 2e-10 "$cr" 40 || exit 1
compare creom_water_c2v.out creom_water_mtrip4.out 2e-10 "$cr" 40 || exit 1
compare creom_water_mtrip2.out creom_water_mtrip3.out 1e-9 " III " 5 || exit 1
compare creom_water_mtrip2.out creom_water_mtrip4.out 1e-9 " III " 5 || exit 1
awk -v ev=27.2113957 '
function near(what, a, b) { if (a - b > 0.0011 || b - a > 0.0011) {print what ": " a " against " b; failed = 1} }
/GROUND STATE CCSD TOTAL ENERGY=/ { ecc = $NF }
/GROUND STATE CR-CCSD\(T\)III/ { g = $NF }
/SYMMETRY OF THE EXCITED STATE:/ { ns++ }
/CR-EOMCCSD\(T\)III TOTAL ENERGY/ { x[ns] = $(NF - 1) }
/SUMMARY OF CR-EOMCCSD\(T\) RESULTS/ { table = 1; row = 0; next }
/DELTA-CR-EOMCCSD\(T\) METHODS/ { table = 2; row = 0; next }
/IF DEGENERATE STATES/ { table = 0 }
table == 1 && NF == 8 && $1 !~ /STATE/ { row++; near("III of row " row, $7, (x[row] - g) * ev); n1++ }
table == 2 && NF == 9 && $1 !~ /STATE/ { row++; near("DEL(III) of row " row, $9, (x[row] - ecc) * ev); n2++ }
END { if (n1 != 4 || n2 != 4) {print "III columns of " n1 " and " n2 " rows, expected 4"; failed = 1} exit failed }' creom_water_mtrip2.out
