#!/usr/bin/env bash
# mcgrad_sums.sh ROOT BUILD: the translation sum rule of the GVB and MCSCF gradients: every
# Cartesian direction of the punched gradient ($VIB, full digits; the molecules are triatomic)
# adds up to zero over the atoms within 1e-9 hartree/bohr, while the gradient itself is far from
# zero. The two-pair water and the open-shell methylene GVB decks run at a geometry without
# symmetry (each hydrogen moved off its mirror position). The water CAS(4,4) of its orbitals is a
# saddle that falls to a lower solution once symmetry is broken, so it keeps its C2v geometry
# (input in C1), where the z components still have to cancel between O and the hydrogens.
set -uo pipefail
root=$1 build=$2
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch mcgradsums
rc=0
# deck | hydrogen lines as they stand | the same hydrogens moved (- keeps the deck's geometry)
while IFS='|' read -r deck h1 h2 n1 n2; do
  [ -z "$deck" ] && continue
  if [ "$h1" = - ]; then
    cp "$decks/$deck.inp" "$deck.inp"
  else
    sed -e "s/^$h1\$/$n1/" -e "s/^$h2\$/$n2/" "$decks/$deck.inp" >"$deck.inp"
    if cmp -s "$deck.inp" "$decks/$deck.inp"; then echo "$deck: the geometry was not moved"; rc=1; continue; fi
  fi
  "$root/korvid-run" "$deck.inp" 1 >"$deck.out" 2>&1 || { echo "$deck: the run failed"; tail -20 "$deck.out"; rc=1; continue; }
  awk -v nat=3 '/^ \$VIB/ {on = 1; next} on && /IVIB=/ {next} on && /^ *\$/ {exit}
       on { t = $0; while (match(t, /-?[0-9]+\.[0-9]+E[-+][0-9]+/)) { v[n++] = substr(t, RSTART, RLENGTH) + 0; t = substr(t, RSTART + RLENGTH) } }
       END {
         # The group holds the 3 NAT gradient components, then the dipole.
         if (n < 3 * nat) { print "no gradient in the punch (" n " values)"; exit 1 }
         n = 3 * nat
         big = 0
         for (i = 0; i < n; i++) { a = v[i] < 0 ? -v[i] : v[i]; if (a > big) big = a }
         for (c = 0; c < 3; c++) { s = 0; for (i = c; i < n; i += 3) s += v[i]
           if (s > 1e-9 || s < -1e-9) { printf "direction %d sums to %.3e\n", c + 1, s; bad = 1 } }
         if (big < 1e-3) { printf "the gradient is only %.3e\n", big; bad = 1 }
         exit bad }' "$deck.dat" || { echo "$deck: sum rule broken"; rc=1; }
done <<'CASES'
mcgrad_water_cas44_c1|-|-|-|-
gvbgrad_water_pairs|H 1.0 0.0 1.417294490791 0.944862993861|H 1.0 0.0 -1.417294490791 0.944862993861|H 1.0 0.02 1.40 0.97|H 1.0 -0.01 -1.43 0.93
gvbgrad_ch2_triplet|H 1.0 0.0 1.870828728 1.039349293|H 1.0 0.0 -1.870828728 1.039349293|H 1.0 0.02 1.85 1.06|H 1.0 -0.01 -1.89 1.02
CASES
exit $rc
