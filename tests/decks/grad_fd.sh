#!/usr/bin/env bash
# Central-difference gradients of korvid's own energies for the water and methylene gradient decks: five-point
# differences (h = 0.005 bohr) of the deck run as RUNTYP=ENERGY (GVB or MCSCF, its own
# convergence settings), displacements that keep C2v (the heavy atom along z; both hydrogens along z; the
# hydrogens along +-y mirrored), each difference divided by the number of symmetric components it
# moves. Used for gvbgrad_water_pairs, mcgrad_sa_wtsok and the geometry mcgrad_water_opt ends at.
#   grad_fd.sh ROOT DECK     prints REF G Xz Hy(+y) Hz
set -euo pipefail
root=$1 build=${KORVID_BUILD:-$1/build}
deck=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
. "$root/tests/decks/lib/deck.sh"
deck_scratch gradfd
energy() {  # dOz dHy dHz
  awk -v a="$1" -v b="$2" -v c="$3" '
    /^(O 8.0|C 6.0) / { printf "%s %s 0.0 0.0 %.12f\n", $1, $2, $5 + a; next }
    /^H 1.0/ { y = $4; s = (y > 0) ? 1 : -1; printf "H 1.0 0.0 %.12f %.12f\n", y + s * b, $5 + c; next }
    { sub(/RUNTYP=[A-Z]*/, "RUNTYP=ENERGY"); print }' "$deck" > e.inp
  "$root/korvid-run" e.inp | awk '/FINAL (GVB|MCSCF) ENERGY IS/ { print $5 }'
}
d5() {  # which: 1 Oz, 2 Hy, 3 Hz
  local h=0.005 v=() s
  for s in 2 1 -1 -2; do
    local x=$(awk -v s=$s -v h=$h 'BEGIN { printf "%.6f", s * h }')
    case $1 in 1) v+=("$(energy "$x" 0 0)");; 2) v+=("$(energy 0 "$x" 0)");; 3) v+=("$(energy 0 0 "$x")");; esac
  done
  awk -v a="${v[0]}" -v b="${v[1]}" -v c="${v[2]}" -v d="${v[3]}" -v h=$h -v n=$2 \
    'BEGIN { printf "%.10f", (-a + 8 * b - 8 * c + d) / (12 * h) / n }'
}
echo "REF G $(d5 1 1) $(d5 2 2) $(d5 3 2)"
