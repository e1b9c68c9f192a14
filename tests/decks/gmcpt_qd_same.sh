#!/usr/bin/env bash
# gmcpt_qd_same.sh ROOT BUILD: the quasi-degeneracy tables of a parallel GMC-QDPT run, whose
# processes share out the holes of the count and sum it, against the serial run's. The two-state
# CH2 deck (gmcpt_ch2_qdpt) with THRDE=2.0, so that both tables count denominators for both states,
# on 1, 3 and 4 processes: every line from the heading to the last table agrees; the counts of the
# serial run are checked against a sum over the excitations in mrpt's GmcZeroth tests.
set -uo pipefail
root=$1 build=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-gmcqd.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
export KORVID_NO_BUILD=1 KORVID_BUILD=$build
sed 's/WSTATE(1)=1,1 \$END/WSTATE(1)=1,1 THRDE=2.0 $END/' "$root/tests/decks/gmcpt_ch2_qdpt.inp" >qd.inp
grep -q 'THRDE=2.0' qd.inp || { echo "FAIL THRDE not set in the deck"; exit 1; }
rc=0
for np in 1 3 4; do
  "$root/korvid-run" qd.inp $np >"qd$np.out" 2>&1 || { echo "np=$np: the run failed"; tail -20 "qd$np.out"; exit 1; }
  awk '/\*\*\* Quasi-degeneracy checking/ {on = 1} /\*\*\* GMC-QDPT computation/ {on = 0} on && NF' "qd$np.out" >"qd$np.tab"
done
# Both tables, two states each, and a count in every one of the four rows.
rows=$(awk '$1 ~ /^[12]$/ && NF == 6' qd1.tab)
if [ "$(echo "$rows" | wc -l)" != 4 ] || echo "$rows" | awk '$3 == 0 {bad = 1} END {exit !bad}'; then
  echo "FAIL the serial run printed no counts in every row:"; cat qd1.tab; rc=1
fi
for np in 3 4; do
  if diff qd1.tab "qd$np.tab" >"qd$np.diff"; then
    echo "ok   $np processes print the serial quasi-degeneracy tables"
  else
    echo "FAIL $np processes' tables differ from the serial ones:"; cat "qd$np.diff"; rc=1
  fi
done
exit $rc
