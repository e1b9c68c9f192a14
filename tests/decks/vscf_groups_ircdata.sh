#!/usr/bin/env bash
# vscf_groups_ircdata.sh ROOT BUILD: runs vscf_water_groups ($GPXJ NGROUP=2) at 2 processes and the
# same deck without $GPXJ at one process, and compares their IRCDATA: the group run's master must
# have copied every point of both groups from the point table, each once, with the same header,
# the same records (as a set) and the closing $END.
set -uo pipefail
root=$1 build=$2
decks=$root/tests/decks
work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-vscfg.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
export KORVID_NO_BUILD=1 KORVID_BUILD=$build
cp "$decks/vscf_water_groups.inp" groups.inp
grep -v '\$GPXJ' groups.inp >single.inp
KORVID_SCRATCH=$work/g "$root/korvid-run" groups.inp 2 >groups.txt 2>&1 || { echo "group run failed"; tail -30 groups.txt; exit 1; }
KORVID_SCRATCH=$work/s "$root/korvid-run" single.inp 1 >single.txt 2>&1 || { echo "single run failed"; tail -30 single.txt; exit 1; }
gi=$(ls g/groups.irc* 2>/dev/null | head -1) si=s/single.irc
[ -s "$gi" ] && [ -s "$si" ] || { echo "missing IRCDATA"; ls g s; exit 1; }
records() { sed -n '3,$p' "$1" | grep -v '^ \$END' | paste -d'|' - - - | sort; }
rc=0
n=$(records "$gi" | wc -l)
[ "$n" -eq 216 ] || { echo "group run wrote $n records, not 216"; rc=1; }
[ "$(records "$gi" | uniq | wc -l)" -eq "$n" ] || { echo "group run wrote a record twice"; rc=1; }
diff <(records "$gi") <(records "$si") >/dev/null || { echo "records differ:"; diff <(records "$gi") <(records "$si") | head; rc=1; }
diff <(sed -n 1,2p "$gi") <(sed -n 1,2p "$si") >/dev/null || { echo "headers differ"; rc=1; }
[ "$(tail -n 1 "$gi")" = " \$END" ] || { echo "group run's IRCDATA does not end with \$END"; rc=1; }
[ $rc -eq 0 ] && echo "IRCDATA of the group run: $n records, same set as one process"
exit $rc
