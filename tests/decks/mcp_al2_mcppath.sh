#!/usr/bin/env bash
# The mcp_al2_mcppath deck with MCPPATH naming a directory that holds MCP-DZP as converted from
# Debian's openmolcas-data library (the conversion fails, and so the test, without it).
set -euo pipefail
root=$1
dir=$(mktemp -d); trap 'rm -rf "$dir"' EXIT
python3 "$root/mcp/data/molcas/molcas_mcp.py" --extfile /usr/share/openmolcas/basis_library/MCP-DZP MCP-DZP \
  > "$dir/MCP-DZP"
export MCPPATH=$dir
unset EXTBAS
"$root/tests/decks/run-deck.sh" "$1" "$2" "$3" "$root/tests/decks/mcp_al2_mcppath" ${4:+"$4"}
