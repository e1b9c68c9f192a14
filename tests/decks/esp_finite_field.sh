#!/usr/bin/env bash
# esp_finite_field.sh ROOT BUILD: runs water in fields of +5e-4 and -5e-4 a.u. along z and without a
# field, and checks that the central difference (E(+F) - E(-F))/(-2F), in Debye, equals the z dipole
# of the field-free moment step within 1e-5 Debye.
set -uo pipefail
root=$1 build=$2
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch ffield
export KORVID_SCRATCH=$work/scr
for d in esp_water_efield_zp esp_water_efield_zm esp_water_points; do
  "$root/korvid-run" "$decks/$d.inp" 1 >"$d.txt" 2>&1 || { echo "$d failed"; cat "$d.txt"; exit 1; }
done
energy() { awk '/FINAL RHF ENERGY IS/ { print $5 }' "$1.txt"; }
ep=$(energy esp_water_efield_zp) em=$(energy esp_water_efield_zm)
dz=$(awk '/DX          DY          DZ/ { getline; print $3; exit }' esp_water_points.txt)
[ -n "$ep" ] && [ -n "$em" ] && [ -n "$dz" ] || { echo "missing energies or dipole"; exit 1; }
awk -v ep="$ep" -v em="$em" -v dz="$dz" 'BEGIN {
  fd = (ep - em) / (-2 * 5e-4) * 2.541766
  printf "E(+F)=%s E(-F)=%s difference dipole %.7f D, moment step %s D\n", ep, em, fd, dz
  d = fd - dz; if (d < 0) d = -d
  exit (d <= 1e-5 ? 0 : 1)
}'
