#!/usr/bin/env bash
# cc_water_triples.sh ROOT BUILD CHECKER: the triples corrections of water 6-31G(d) by CCTYP=CR-CC
# (one pass, the default), CR-CC with CCDISK=.TRUE. (two passes), R-CC and CCSD(T). Each deck is
# held to its own expect file (psi4 and nwchem values); then across the runs:
# - the renormalised energies follow the printed denominators: E(R-CCSD[T]) - E(CCSD) =
#   (E(CCSD[T]) - E(CCSD)) / D1 and E(R-CCSD(T)) - E(CCSD) = (E(CCSD(T)) - E(CCSD)) / D2 to 3e-9
#   (every value printed to 10 decimals), with 1 < D1 <= D2, in the CR-CC and the R-CC run;
# - the CCSD(T) run gives the CR-CC run's CCSD[T] and CCSD(T), the R-CC run its R- energies and
#   denominators (1.5e-10: one unit of the tenth printed decimal is allowed for the rounding of two
#   prints of sums made in another order);
# - the two-pass run gives every triples energy of the one-pass run to 1e-9.
set -uo pipefail
root=$1 build=$2 checker=$3
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch cctrip
failed=0
for deck in cc_water_crcc cc_water_crcc_ccdisk cc_water_rcc cc_water_ccsdt; do
  "$root/korvid-run" "$decks/$deck.inp" 1 >"$deck.out" 2>&1
  status=$?
  if ! "$checker" "$decks/$deck.expect" "$deck.out" "$deck.dat" "$status"; then
    echo "---- $deck ----"; cat "$deck.out"; failed=1
  fi
done
[ $failed -ne 0 ] && exit 1
# The number after a label on its first line.
num() { awk -v l="$2" 'index($0, l) {s = substr($0, index($0, l) + length(l)); split(s, f, " "); print f[1]; exit}' "$1"; }
near() {  # near WHAT A B TOL
  if [ -z "$2" ] || [ -z "$3" ] || ! awk -v a="$2" -v b="$3" -v t="$4" 'BEGIN {d = a - b; if (d < 0) d = -d; exit !(d <= t)}'; then
    echo "$1: $2 and $3 differ by more than $4"; failed=1
  fi
}
same() {  # same FILE1 FILE2 LABEL TOL
  near "$2 against $1 [$3]" "$(num "$1" "$3")" "$(num "$2" "$3")" "$4"
}
for out in cc_water_crcc.out cc_water_rcc.out; do
  e=$(num $out "CCSD    ENERGY:") t=$(num $out "   CCSD[T] ENERGY:") p=$(num $out "   CCSD(T) ENERGY:")
  rt=$(num $out " R-CCSD[T] ENERGY:") rp=$(num $out " R-CCSD(T) ENERGY:")
  d1=$(num $out "R-CCSD[T] DENOMINATOR") d2=$(num $out "R-CCSD(T) DENOMINATOR")
  near "$out: E(R-CCSD[T]) - E(CCSD) against (E(CCSD[T]) - E(CCSD)) / D1" \
    "$(awk -v a="$rt" -v e="$e" 'BEGIN {printf "%.12f", a - e}')" \
    "$(awk -v t="$t" -v e="$e" -v d="$d1" 'BEGIN {printf "%.12f", (t - e) / d}')" 3e-9
  near "$out: E(R-CCSD(T)) - E(CCSD) against (E(CCSD(T)) - E(CCSD)) / D2" \
    "$(awk -v a="$rp" -v e="$e" 'BEGIN {printf "%.12f", a - e}')" \
    "$(awk -v t="$p" -v e="$e" -v d="$d2" 'BEGIN {printf "%.12f", (t - e) / d}')" 3e-9
  if ! awk -v a="$d1" -v b="$d2" 'BEGIN {exit !(a > 1 && a <= b)}'; then
    echo "$out: denominators D1 = $d1, D2 = $d2: expected 1 < D1 <= D2"; failed=1
  fi
done
for label in "   CCSD[T] ENERGY:" "   CCSD(T) ENERGY:"; do
  same cc_water_crcc.out cc_water_ccsdt.out "$label" 1.5e-10
done
for label in " R-CCSD[T] ENERGY:" " R-CCSD(T) ENERGY:" "R-CCSD[T] DENOMINATOR" "R-CCSD(T) DENOMINATOR"; do
  same cc_water_crcc.out cc_water_rcc.out "$label" 1.5e-10
done
for label in "   CCSD[T] ENERGY:" "   CCSD(T) ENERGY:" " R-CCSD[T] ENERGY:" " R-CCSD(T) ENERGY:" "CR-CCSD[T] ENERGY:" \
  "CR-CCSD(T) ENERGY:" "R-CCSD[T] DENOMINATOR" "R-CCSD(T) DENOMINATOR"; do
  same cc_water_crcc.out cc_water_crcc_ccdisk.out "$label" 1e-9
done
exit $failed
