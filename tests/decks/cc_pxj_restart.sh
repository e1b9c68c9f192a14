#!/usr/bin/env bash
# cc_pxj_restart.sh ROOT BUILD CHECKER NPROC: runs cc_water_ccsd_pxj on NPROC processes, gives the
# restart file CCREST it leaves to cc_water_ccsd_pxj_restart (IREST=3) on as many processes, and
# checks each run against its expect file and the restart against the energy of the first (1e-9).
set -uo pipefail
root=$1 build=$2 checker=$3 np=$4
decks=$root/tests/decks
work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-ccpxjrest.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
export KORVID_NO_BUILD=1 KORVID_BUILD=$build KORVID_SCRATCH=$work/scr
"$root/korvid-run" "$decks/cc_water_ccsd_pxj.inp" "$np" >first.out 2>&1
status=$?
if ! "$checker" "$decks/cc_water_ccsd_pxj.expect" first.out first.dat "$status"; then
  echo "---- cc_water_ccsd_pxj ----"; cat first.out; exit 1
fi
energy=$(awk '/COUPLED-CLUSTER ENERGY E\(CCSD\) =/ {print $NF; exit}' first.out)
if [ ! -s scr/cc_water_ccsd_pxj.F70 ] || [ -z "$energy" ]; then
  echo "the first run left no restart file or no energy"; exit 1
fi
cp scr/cc_water_ccsd_pxj.F70 scr/cc_water_ccsd_pxj_restart.F70
"$root/korvid-run" "$decks/cc_water_ccsd_pxj_restart.inp" "$np" >restart.out 2>&1
status=$?
{ cat "$decks/cc_water_ccsd_pxj_restart.expect"; echo "value energy|COUPLED-CLUSTER ENERGY E(CCSD) =|$energy|1e-9"; } >restart.expect
if ! "$checker" restart.expect restart.out restart.dat "$status"; then
  echo "---- cc_water_ccsd_pxj_restart ----"; cat restart.out; exit 1
fi
