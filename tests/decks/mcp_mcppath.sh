#!/usr/bin/env bash
# mcp_mcppath.sh ROOT BUILD CHECKER [NPROC]: the deck mcp_neh_mcppath, whose GBASIS=MCP-DZP names a
# file of the MCPPATH directory: a directory made here holding the basis sets and the $MCP block
# of mcp_neh.extbas under that basis name.
root=$1
dir=$(mktemp -d); trap 'rm -rf "$dir"' EXIT
sed 's/MCPNEH/MCP-DZP/' "$root/tests/decks/mcp_neh.extbas" > "$dir/MCP-DZP"
export MCPPATH=$dir
unset EXTBAS
"$root/tests/decks/run-deck.sh" "$1" "$2" "$3" "$root/tests/decks/mcp_neh_mcppath" ${4:+"$4"}
