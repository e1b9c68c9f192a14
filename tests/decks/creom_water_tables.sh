#!/usr/bin/env bash
# creom_water_tables.sh ROOT BUILD CHECKER: CR-EOMCCSD(T) of water (creom_water_c2v, held to its
# expect file), then the identities between what the run prints:
# - every ground-state CR-CCSD(T) total is the CCSD energy plus its printed correction (5e-7, the
#   corrections are printed to six decimals);
# - the rows of the two summary tables, in the order of the per-state blocks, carry the labels of
#   those blocks, and their columns are differences of the printed totals in eV (27.2113957 eV per
#   hartree, 0.0011 eV for the three printed decimals): EOMCCSD = E(EOM-CCSD) - E(CCSD); ID/IA,
#   IID/IA, ID/IB, IID/IB = E(state ID or IID) - E(ground IA or IB); DEL(X) = E(state X) - E(CCSD).
set -uo pipefail
root=$1 build=$2 checker=$3
decks=$root/tests/decks
work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-creom.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
export KORVID_NO_BUILD=1 KORVID_BUILD=$build
deck=creom_water_c2v
"$root/korvid-run" "$decks/$deck.inp" 1 >"$deck.out" 2>&1
status=$?
if ! "$checker" "$decks/$deck.expect" "$deck.out" "$deck.dat" "$status"; then
  echo "---- $deck ----"; cat "$deck.out"; exit 1
fi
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
}' "$deck.out"
