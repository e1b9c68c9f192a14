#!/usr/bin/env bash
# cc_water_restart.sh ROOT BUILD CHECKER: runs cc_water_ccsd, gives its amplitude restart file
# CCREST to cc_water_restart (IREST=3) and to cc_water_restart_amptsh (IREST=3, AMPTSH=1.0E-3),
# and checks each against its expect file and against the energy of the first run (1e-9).
set -uo pipefail
root=$1 build=$2 checker=$3
decks=$root/tests/decks
work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-ccrest.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
export KORVID_NO_BUILD=1 KORVID_BUILD=$build KORVID_SCRATCH=$work/scr
"$root/korvid-run" "$decks/cc_water_ccsd.inp" 1 >first.txt 2>&1
energy=$(awk '/COUPLED-CLUSTER ENERGY E\(CCSD\) =/ {print $NF; exit}' first.txt)
if [ ! -s scr/cc_water_ccsd.F70 ] || [ -z "$energy" ]; then
  echo "the first run left no restart file or no energy"; cat first.txt; exit 1
fi
failed=0
for deck in cc_water_restart cc_water_restart_amptsh; do
  cp scr/cc_water_ccsd.F70 "scr/$deck.F70"
  "$root/korvid-run" "$decks/$deck.inp" 1 >"$deck.out" 2>"$deck.err"
  status=$?
  { cat "$decks/$deck.expect"; echo "value energy|COUPLED-CLUSTER ENERGY E(CCSD) =|$energy|1e-9"; } >"$deck.expect"
  if ! "$checker" "$deck.expect" "$deck.out" "$deck.dat" "$status"; then
    echo "---- $deck ----"; cat "$deck.out" "$deck.err"; failed=1
  fi
done
exit $failed
