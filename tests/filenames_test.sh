#!/usr/bin/env bash
# filenames_test.sh ROOT: every logical name bound by scripts/filenames.sh gets a path of its own
# (two names on one path overwrite each other's records), and the spin-orbit integral files of
# units 31-34 are bound next to MIGUESS.
set -uo pipefail
root=$1
source "$root/scripts/filenames.sh"
korvid_bind_files /scr job
dups=$(for n in $KORVID_BOUND_NAMES; do printenv "$n"; done | sort | uniq -d)
[ -z "$dups" ] || { echo "paths bound to more than one name: $dups"; exit 1; }
for n in MIGUESS SOINTX SOINTY SOINTZ SORESC; do
  [ -n "$(printenv "$n")" ] || { echo "$n is not bound"; exit 1; }
done
[ "$SOINTX" != "$MIGUESS" ] || { echo "SOINTX shares MIGUESS's file"; exit 1; }
exit 0
