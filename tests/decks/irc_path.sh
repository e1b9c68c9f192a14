#!/usr/bin/env bash
# irc_path.sh ROOT BUILD CHECKER DECK NPROC: runs the IRC deck DECK.inp on NPROC processes, checks
# it against DECK.expect, and compares its path with DECK.ref (psi4 1.3.2 optking IRC, see
# irc_path_compare.py): every korvid point's energy against the psi4 energy interpolated at the
# same path length, a monotonic descent, and the imaginary frequency of the jump-off.
set -uo pipefail
root=$1 build=$2 checker=$3 deck=$4 nproc=$5
decks=$(dirname "$deck")
work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-irc.XXXXXX")
trap 'rm -rf "$work"' EXIT
name=$(basename "$deck")
cd "$work" || exit 2
export KORVID_NO_BUILD=1 KORVID_BUILD=$build
"$root/korvid-run" "$deck.inp" "$nproc" >output.txt 2>stderr.txt
status=$?
"$checker" "$deck.expect" output.txt "$name.dat" "$status" || { cat output.txt stderr.txt; exit 1; }
python3 "$decks/irc_path_compare.py" "$deck.ref" output.txt || exit 1
