#!/usr/bin/env bash
# cc_water_quadruples.sh ROOT BUILD CHECKER: the quadruples corrections of water 6-31G(d), frozen
# core: CCTYP=CCSD(TQ), CR-CC(Q) from C1 and from C2v input, and CCSD(TQ) with the memory just
# filled by the quadruples plan, beside the CR-CC run of the triples. Each deck is held to its own
# expect file; then across the runs:
# - the CCSD(TQ) run gives the CR-CC run's CCSD[T], CCSD(T), R- energies and denominators, the
#   CR-CC(Q) run also its CR- energies (1.5e-10: one unit of the tenth printed decimal is allowed
#   for the rounding of two prints of sums made in another order);
# - the CR-CC(Q) run gives the CCSD(TQ) run's quadruples lines and denominators, the C2v input
#   and the run with the memory just filled every quadruples line of their C1 runs (1e-10);
# - R1-CCSD(TQ),B follows the printed B denominator: E(R1-CCSD(TQ),B) - E(CCSD) =
#   (E(CCSD(TQ),B) - E(CCSD)) / D(B) to 3e-9; both quadruples denominators lie between 1 and 2
#   and differ from the R-CCSD(T) denominator they extend;
# - CCSD(TQ),B and CR-CCSD(TQ),B differ from CCSD(T) and CR-CCSD(T) by a quadruples correction
#   that is neither zero nor larger than 10 millihartree.
set -uo pipefail
root=$1 build=$2 checker=$3
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch ccquad
failed=0
for deck in cc_water_crcc cc_water_ccsdtq cc_water_crccq cc_water_crccq_c2v cc_water_ccsdtq_memory; do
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
between() {  # between WHAT X LOW HIGH: LOW < |X| < HIGH
  if [ -z "$2" ] || ! awk -v x="$2" -v l="$3" -v h="$4" 'BEGIN {if (x < 0) x = -x; exit !(x > l && x < h)}'; then
    echo "$1: $2 is not between $3 and $4 in size"; failed=1
  fi
}
triples=("   CCSD[T] ENERGY:" "   CCSD(T) ENERGY:" " R-CCSD[T] ENERGY:" " R-CCSD(T) ENERGY:" "R-CCSD[T] DENOMINATOR"
  "R-CCSD(T) DENOMINATOR")
for label in "${triples[@]}"; do
  same cc_water_crcc.out cc_water_ccsdtq.out "$label" 1.5e-10
  same cc_water_crcc.out cc_water_crccq.out "$label" 1.5e-10
done
for label in "CR-CCSD[T] ENERGY:" "CR-CCSD(T) ENERGY:"; do
  same cc_water_crcc.out cc_water_crccq.out "$label" 1.5e-10
done
quads=("   CCSD(TQ),B  ENERGY:" "R1-CCSD(TQ),A  ENERGY:" "R1-CCSD(TQ),B  ENERGY:" "R2-CCSD(TQ),A  ENERGY:"
  "R2-CCSD(TQ),B  ENERGY:" "CCSD(TQ),A DENOMINATOR" "CCSD(TQ),B DENOMINATOR")
for label in "${quads[@]}"; do
  same cc_water_ccsdtq.out cc_water_crccq.out "$label" 1e-10
  same cc_water_ccsdtq.out cc_water_ccsdtq_memory.out "$label" 1e-10
done
for label in "${quads[@]}" "CR-CCSD(TQ),A  ENERGY:" "CR-CCSD(TQ),B  ENERGY:" "CR-CCSD[T] ENERGY:" "CR-CCSD(T) ENERGY:"; do
  same cc_water_crccq.out cc_water_crccq_c2v.out "$label" 1e-10
done
out=cc_water_crccq.out
e=$(num $out "CCSD    ENERGY:") p=$(num $out "   CCSD(T) ENERGY:") crp=$(num $out "CR-CCSD(T) ENERGY:")
q=$(num $out "   CCSD(TQ),B  ENERGY:") r1=$(num $out "R1-CCSD(TQ),B  ENERGY:") crq=$(num $out "CR-CCSD(TQ),B  ENERGY:")
d2=$(num $out "R-CCSD(T) DENOMINATOR") da=$(num $out "CCSD(TQ),A DENOMINATOR") db=$(num $out "CCSD(TQ),B DENOMINATOR")
near "$out: E(R1-CCSD(TQ),B) - E(CCSD) against (E(CCSD(TQ),B) - E(CCSD)) / D(B)" \
  "$(awk -v a="$r1" -v e="$e" 'BEGIN {printf "%.12f", a - e}')" \
  "$(awk -v q="$q" -v e="$e" -v d="$db" 'BEGIN {printf "%.12f", (q - e) / d}')" 3e-9
for d in "$da" "$db"; do
  if ! awk -v d="$d" -v r="$d2" 'BEGIN {x = d - r; if (x < 0) x = -x; exit !(d > 1 && d < 2 && x > 1e-8)}'; then
    echo "$out: quadruples denominator $d against the R-CCSD(T) denominator $d2"; failed=1
  fi
done
between "$out: E(CCSD(TQ),B) - E(CCSD(T))" "$(awk -v a="$q" -v b="$p" 'BEGIN {printf "%.12f", a - b}')" 1e-5 1e-2
between "$out: E(CR-CCSD(TQ),B) - E(CR-CCSD(T))" "$(awk -v a="$crq" -v b="$crp" 'BEGIN {printf "%.12f", a - b}')" 1e-5 1e-2
exit $failed
