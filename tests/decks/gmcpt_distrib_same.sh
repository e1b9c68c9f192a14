#!/usr/bin/env bash
# gmcpt_distrib_same.sh ROOT BUILD: a parallel GMC-PT run whose one-external lists do not fit
# leaves the integrals in the transformation's distributed arrays; the internal sort and the term
# driver read them from there. KORVID_GMC_LISTMEM=0 makes the lists never fit. The CH2 decks, one
# state (gmcpt_ch2_cas) and two (gmcpt_ch2_qdpt), on 2 and 3 processes; the one-state deck without
# the canonical-orbital pass (whose transformation otherwise comes first); the two-state deck with
# twelve frozen virtuals on 3 processes (two externals: one process holds none). The distributed
# run takes that path, the default run does not, and every second-order energy agrees to 1e-10.
set -uo pipefail
root=$1 build=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-gmcdist.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
export KORVID_NO_BUILD=1 KORVID_BUILD=$build
energies() { awk '/E\(GMC-Q?D?PT2\)=/ && !/eV/ {for (i = 1; i < NF; ++i) if ($i ~ /^E\(GMC-Q?D?PT2\)=$/) print $(i + 1)}' "$1"; }
rc=0
# deck, processes, keywords added to $GMCPT
cases=("gmcpt_ch2_cas 2 -" "gmcpt_ch2_cas 3 -" "gmcpt_ch2_cas 2 KFORB=.F." "gmcpt_ch2_qdpt 2 -" "gmcpt_ch2_qdpt 3 -" "gmcpt_ch2_qdpt 3 NMOFZV=12")
for c in "${cases[@]}"; do
  read -r deck np extra <<<"$c"
  what="$deck np=$np"
  if [ "$extra" = - ]; then
    cp "$root/tests/decks/$deck.inp" run.inp
  else
    what="$what $extra"
    awk -v x="$extra" '/^ \$GMCPT/ && !done {sub(/\$GMCPT/, "$GMCPT " x); done = 1} {print}' \
      "$root/tests/decks/$deck.inp" >run.inp
    grep -q "GMCPT $extra" run.inp || { echo "FAIL $what: the keywords did not go into the deck"; exit 1; }
  fi
  "$root/korvid-run" run.inp "$np" >rep.out 2>&1 || { echo "FAIL $what: the default run failed"; tail -20 rep.out; exit 1; }
  KORVID_GMC_LISTMEM=0 "$root/korvid-run" run.inp "$np" >dis.out 2>&1 ||
    { echo "FAIL $what: the distributed run failed"; tail -20 dis.out; exit 1; }
  if grep -q 'DISTRIBUTED DATA TRANSFORMATION' rep.out || ! grep -q 'DISTRIBUTED DATA TRANSFORMATION' dis.out; then
    echo "FAIL $what: the runs did not take the paths asked for"; rc=1; continue
  fi
  energies rep.out >rep.e
  energies dis.out >dis.e
  if [ ! -s rep.e ] || [ "$(wc -l <rep.e)" != "$(wc -l <dis.e)" ]; then
    echo "FAIL $what: the runs printed different sets of energies"; cat rep.e dis.e; rc=1; continue
  fi
  if paste rep.e dis.e | awk '{d = $1 - $2; if (d < 0) d = -d; if (d > 1.0e-10 + 1.0e-13) bad = 1} END {exit bad}'; then
    echo "ok   $what: the distributed path's energies ($(paste -sd' ' dis.e)) agree"
  else
    echo "FAIL $what: the energies differ:"; paste rep.e dis.e; rc=1
  fi
done
exit $rc
