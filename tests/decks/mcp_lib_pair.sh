#!/usr/bin/env bash
# mcp_lib_pair.sh ROOT BUILD LIB STEM: the deck STEM_mcppath, whose GBASIS=MCP-LIB is read from the
# converted library file mcp/data/mcppath/MCP-LIB through MCPPATH, against STEM_read, which types
# the same basis and $MCP block in the deck. Where STEM.addbas exists, its basis entries (for an
# element the library lacks) are added to the copy of the library that MCPPATH names.
# The committed file must be what molcas_mcp.py --extfile makes of openmolcas-data's library
# today; the MCPPATH run must name the library file it reads; both runs must converge and their
# RHF energies agree to 1e-10.
set -uo pipefail
root=$1 build=$2 lib=$3 stem=$4
. "$root/tests/decks/lib/deck.sh"
deck_scratch mcppair
file=$root/mcp/data/mcppath/MCP-$lib
python3 "$root/mcp/data/molcas/molcas_mcp.py" --extfile "/usr/share/openmolcas/basis_library/MCP-$lib" \
  "MCP-$lib" > converted.txt || { echo "conversion of MCP-$lib failed"; exit 1; }
cmp -s converted.txt "$file" || { echo "$file differs from the converter's output"; exit 1; }
mkdir lib
if [ -e "$root/tests/decks/$stem.addbas" ]; then
  awk -v add="$root/tests/decks/$stem.addbas" \
    '$0 == " $MCP" { while ((getline l < add) > 0) print l; print "" } { print }' "$file" > "lib/MCP-$lib"
else
  cp "$file" lib/
fi
export MCPPATH=$PWD/lib
unset EXTBAS
energy() {  # DECK: the run's final RHF energy, or a failure with its output
  "$root/korvid-run" "$root/tests/decks/$1.inp" 1 > "$1.out" 2> "$1.err"
  local st=$? e
  e=$(sed -n 's/.*FINAL RHF ENERGY IS *\([-0-9.]*\).*/\1/p' "$1.out" | tail -1)
  if [ $st -ne 0 ] || [ -z "$e" ] || grep -q "SCF IS UNCONVERGED" "$1.out"; then
    echo "---- $1 failed (exit status $st) ----"; cat "$1.out" "$1.err"; return 1
  fi
  echo "$e"
}
e1=$(energy "${stem}_mcppath") || { echo "$e1"; exit 1; }
e2=$(energy "${stem}_read") || { echo "$e2"; exit 1; }
grep -A1 "THE EXTERNAL BASIS SET FILE BEING READ IS" "${stem}_mcppath.out" | grep -q "\"$PWD/lib/MCP-$lib\"" \
  || { echo "${stem}_mcppath does not name the file it reads"; cat "${stem}_mcppath.out"; exit 1; }
echo "MCP-$lib $stem: MCPPATH $e1, typed in the deck $e2"
python3 -c "import sys; a, b = float(sys.argv[1]), float(sys.argv[2]); sys.exit(0 if abs(a - b) <= 1e-10 else 1)" "$e1" "$e2" \
  || { echo "the energies differ by more than 1e-10"; exit 1; }
