#!/usr/bin/env bash
# vscf_groups_ircdata.sh ROOT BUILD: runs vscf_water_groups (grid points) and vscf_water_qff_groups
# (force-field points), both with $GPXJ NGROUP=2, at 2 processes and the same decks without $GPXJ
# at one process, and compares their IRCDATA: the group run's master must have copied every point
# of both groups from the point table, each once, with the same header, the same records (as a
# set, values and dipoles to the SCF convergence: vscf_records.awk) and the closing $END.
set -uo pipefail
root=$1 build=$2
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch vscfg
rc=0
records() { sed -n '3,$p' "$1" | grep -v '^ \$END' | paste -d'|' - - - | sort; }
for item in vscf_water_groups:216 vscf_water_qff_groups:54; do
  deck=${item%%:*} want=${item##*:}
  cp "$decks/$deck.inp" g_$deck.inp
  grep -v '\$GPXJ' g_$deck.inp >s_$deck.inp
  KORVID_SCRATCH=$work/g_$deck "$root/korvid-run" g_$deck.inp 2 >g_$deck.txt 2>&1 ||
    { echo "$deck: group run failed"; tail -30 g_$deck.txt; exit 1; }
  KORVID_SCRATCH=$work/s_$deck "$root/korvid-run" s_$deck.inp 1 >s_$deck.txt 2>&1 ||
    { echo "$deck: single run failed"; tail -30 s_$deck.txt; exit 1; }
  gi=$(ls g_$deck/g_$deck.irc* 2>/dev/null | head -1) si=s_$deck/s_$deck.irc
  [ -s "$gi" ] && [ -s "$si" ] || { echo "$deck: missing IRCDATA"; ls g_$deck s_$deck; exit 1; }
  n=$(records "$gi" | wc -l)
  [ "$n" -eq "$want" ] || { echo "$deck: group run wrote $n records, not $want"; rc=1; }
  [ "$(records "$gi" | uniq | wc -l)" -eq "$n" ] || { echo "$deck: group run wrote a record twice"; rc=1; }
  [ "$(records "$gi" | cut -d'|' -f1,2)" = "$(records "$si" | cut -d'|' -f1,2)" ] &&
    paste -d'#' <(records "$gi") <(records "$si") | awk -f "$decks/vscf_records.awk" ||
    { echo "$deck: records differ:"; diff <(records "$gi") <(records "$si") | head; rc=1; }
  diff <(sed -n 1,2p "$gi") <(sed -n 1,2p "$si") >/dev/null || { echo "$deck: headers differ"; rc=1; }
  [ "$(tail -n 1 "$gi")" = " \$END" ] || { echo "$deck: IRCDATA does not end with \$END"; rc=1; }
  echo "$deck: $n records in the group run's IRCDATA"
done
exit $rc
