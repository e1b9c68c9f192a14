#!/usr/bin/env bash
# numgrd_check.sh ROOT BUILD DECK: runs numgrd_check.py on tests/decks/DECK.inp in a scratch directory.
set -uo pipefail
root=$1 build=$2 deck=$3
. "$root/tests/decks/lib/deck.sh"
deck_scratch numgrd
export KORVID_SCRATCH=$work/scr
python3 "$root/tests/decks/numgrd_check.py" "$root" "$build" "$work" "$root/tests/decks/$deck.inp"
