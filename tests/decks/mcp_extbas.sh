#!/usr/bin/env bash
# mcp_extbas.sh ROOT BUILD CHECKER: the deck mcp_neh_extbas with EXTBAS naming the external basis
# file beside it, which holds the valence basis and the $MCP block.
root=$1
export EXTBAS=$root/tests/decks/mcp_neh.extbas
exec "$root/tests/decks/run-deck.sh" "$@" "$root/tests/decks/mcp_neh_extbas"
