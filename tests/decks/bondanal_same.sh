#!/usr/bin/env bash
# bondanal_same.sh ROOT BUILD: two identities of the bonding analysis of water.
# - DENS=CISDTQ with two valence virtual orbitals is the full CI of the valence space: its energy
#   equals a one-space ORMAS CI over the same orbitals (CITYP=ORMAS, DENS=ORMAS) to 1e-9, and the
#   two analyses print the same bonding table.
# - Every density traces to the eight valence electrons: the per-atom populations before the
#   bonding table add up to 8 within their print (F10.4, three atoms).
set -uo pipefail
root=$1 build=$2
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch bondanal
bad=0
for d in bondanal_water_cisdtq bondanal_water_ormas bondanal_water_scf; do
  "$root/korvid-run" "$decks/$d.inp" 1 >"$d.out" 2>"$d.err" || { echo "$d failed"; cat "$d.out" "$d.err"; exit 1; }
  sum=$(awk '/ATOM   POPULATION/ {on = 1; next} on && NF == 3 {s += $3; next} on {exit} END {printf "%.4f", s}' "$d.out")
  awk -v s="$sum" 'BEGIN { d = s - 8; if (d < 0) d = -d; exit !(d <= 3e-4) }' || { echo "$d: populations add up to $sum"; bad=1; }
done
e() { awk '/STATE   1  ENERGY=/ {print $4; exit}' "$1.out"; }
e1=$(e bondanal_water_cisdtq) e2=$(e bondanal_water_ormas)
[ -n "$e1" ] && [ -n "$e2" ] || { echo "no CI energy: '$e1' '$e2'"; exit 1; }
awk -v a="$e1" -v b="$e2" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= 1e-9) }' ||
  { echo "CISDTQ $e1 but one-space ORMAS $e2"; bad=1; }
grep -q "THE CUSTOMIZED CI COMPUTATION IS ALREADY FINISHED, AFTER THE SCF CONVERGED." bondanal_water_ormas.out ||
  { echo "DENS=ORMAS does not say its CI is finished"; bad=1; }
grep -q "PERFORMING THE CI CALCULATION" bondanal_water_ormas.out && { echo "DENS=ORMAS set up a CI of its own"; bad=1; }
table() { sed -n '/ORBITAL  OLMO/,/^ *$/p' "$1.out" | awk 'NF > 1 {NF = NF - 1; print}'; }
diff <(table bondanal_water_cisdtq) <(table bondanal_water_ormas) || { echo "the bonding tables differ"; bad=1; }
[ "$(table bondanal_water_cisdtq | wc -l)" -ge 7 ] || { echo "no bonding table"; bad=1; }
exit $bad
