#!/usr/bin/env bash
# cis_records.sh ROOT BUILD: the CIS densities a run leaves in its dictionary file. An energy run
# (cis_water_c2v) writes records 307, 308 and 16 and never record 309, the energy-weighted
# density; a relaxed-property run (cis_water_cisprp) writes all four. The directory is read from
# the first physical record of the kept dictionary file: the next free record, then the 950
# record addresses (-1 for a record never written), as 4-byte integers.
set -uo pipefail
root=$1 build=$2
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch cisrec
export KORVID_SCRATCH=$work/scr
rc=0
check() {  # deck, records that must be written, records that must not
  local deck=$1 want=$2 absent=$3
  "$root/korvid-run" "$decks/$deck.inp" 1 >"$deck.out" 2>&1 || { echo "$deck: the run failed"; tail -20 "$deck.out"; rc=1; return; }
  python3 - "scr/$deck.F10" "$deck" "$want" "$absent" <<'PY' || rc=1
import struct, sys
path, deck, want, absent = sys.argv[1:5]
with open(path, 'rb') as f:
    head = struct.unpack('<951i', f.read(4 * 951))
addr = lambda n: head[n]
bad = [n for n in map(int, want.split()) if addr(n) < 0] + [n for n in map(int, absent.split()) if addr(n) >= 0]
for n in map(int, (want + ' ' + absent).split()):
    print('%s record %d at %d' % (deck, n, addr(n)))
if bad:
    sys.exit('%s: records %s wrongly written or missing' % (deck, bad))
PY
}
check cis_water_c2v "16 307 308" "309"
check cis_water_cisprp "16 307 308 309" ""
exit $rc
