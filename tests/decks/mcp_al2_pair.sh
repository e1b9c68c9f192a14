#!/usr/bin/env bash
# mcp_al2_pair.sh ROOT BUILD LIB (TZP or QZP): Al2 with GBASIS=MCP-LIB read from the converted library
# file mcp/data/mcppath/MCP-LIB through MCPPATH (deck mcp_al2_LIB_mcppath) against the same basis
# and $MCP block typed in the deck (mcp_al2_LIB_read). The committed file must be what
# molcas_mcp.py --extfile makes of openmolcas-data's library today, and the two RHF energies must
# agree to 1e-10; both runs must converge.
set -uo pipefail
root=$1 build=$2 lib=$3
low=$(echo "$lib" | tr 'A-Z' 'a-z')
. "$root/tests/decks/lib/deck.sh"
deck_scratch al2pair
file=$root/mcp/data/mcppath/MCP-$lib
python3 "$root/mcp/data/molcas/molcas_mcp.py" --extfile "/usr/share/openmolcas/basis_library/MCP-$lib" \
  "MCP-$lib" > converted.txt || { echo "conversion of MCP-$lib failed"; exit 1; }
cmp -s converted.txt "$file" || { echo "$file differs from the converter's output"; exit 1; }
energy() {  # DECK: the run's final RHF energy, or a failure with its output
  "$root/korvid-run" "$root/tests/decks/$1.inp" 1 > "$1.out" 2> "$1.err"
  local st=$? e
  e=$(sed -n 's/.*FINAL RHF ENERGY IS *\([-0-9.]*\).*/\1/p' "$1.out" | tail -1)
  if [ $st -ne 0 ] || [ -z "$e" ] || grep -q "SCF IS UNCONVERGED" "$1.out"; then
    echo "---- $1 failed (exit status $st) ----"; cat "$1.out" "$1.err" >&2; return 1
  fi
  echo "$e"
}
mkdir lib && cp "$file" lib/
export MCPPATH=$PWD/lib
unset EXTBAS
e1=$(energy "mcp_al2_${low}_mcppath") || { echo "$e1"; exit 1; }
e2=$(energy "mcp_al2_${low}_read") || { echo "$e2"; exit 1; }
for d in "mcp_al2_${low}_mcppath" "mcp_al2_${low}_read"; do
  grep -q "THE MCP RUN REMOVES   20 CORE ELECTRONS" "$d.out" || { echo "$d: no 20-electron core removal"; exit 1; }
done
echo "MCP-$lib Al2: MCPPATH $e1, typed in the deck $e2"
python3 -c "import sys; a, b = float(sys.argv[1]), float(sys.argv[2]); sys.exit(0 if abs(a - b) <= 1e-10 else 1)" "$e1" "$e2" \
  || { echo "the energies differ by more than 1e-10"; exit 1; }
