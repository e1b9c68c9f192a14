#!/usr/bin/env bash
# neo_nucbas.sh ROOT BUILD CHECKER DECK [NPROC]: the deck DECK with NUCBAS naming the nuclear basis
# file DECK.nucbas beside it (BASNUC=READIN).
export NUCBAS=$4.nucbas
exec "$1/tests/decks/run-deck.sh" "$@"
